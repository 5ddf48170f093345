// The export read by a real glTF client, tinygltf, and skinned by glTF's own
// rules, written here from the format's description alone: a node's
// transform is T x R x S, a joint's matrix is its node's global transform
// times its inverse bind matrix, a vertex is its morph targets' weighted
// sum added to its position, then the weighted sum of its joints' matrices
// applied to it. Each animation is sampled at many times and every vertex
// held to where the runtime puts it, within the export's tolerance.
#include <gtest/gtest.h>
#include <tiny_gltf.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "skm/anim/PartPose.h"
#include "skm/anim/Pose.h"
#include "skm/anim/Sampler.h"
#include "skm/character/SolvePose.h"
#include "skm/ik/IkConstraints.h"
#include "skm/import/OpenRig.h"
#include "skm/mesh/SkinnedMesh.h"
#include "skm/skeleton/Skeleton.h"
#include "viewer/gltf/GltfExport.h"

using namespace skm;

namespace {

using Mat4 = std::array<double, 16>;  // column-major, as glTF stores them
using Vec4 = std::array<double, 4>;

Mat4 Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Element (row, c) sits at c * 4 + row, so the result applies b first and a second. SkinAt relies
// on this order for parent times local and for joint times inverse bind.
Mat4 Mul(const Mat4& a, const Mat4& b) {
    Mat4 r{};
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
            r[c * 4 + row] = s;
        }
    }
    return r;
}

// T x R x S from a translation, a unit quaternion (x, y, z, w) and a scale.
Mat4 Compose(const std::vector<double>& t, const Vec4& q, const std::vector<double>& s) {
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    // Written out by columns: each source row is where one axis goes. A quarter turn about z has z
    // = w = 0.7071, so the first three values are 0, 1, 0 and the x axis lands on y.
    const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                         2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                         2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
    Mat4 m = Identity();
    for (int c = 0; c < 3; ++c) {
        // The factor s[c] multiplies a whole column, which scales along the node's own axes before
        // the rotation. Multiplying rows instead would give S x R and shear a turned, unevenly
        // scaled node.
        for (int row = 0; row < 3; ++row) m[c * 4 + row] = r[c * 3 + row] * s[c];
    }
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    return m;
}

// An accessor's values as doubles, element by element.
std::vector<double> Read(const tinygltf::Model& model, int index) {
    const tinygltf::Accessor& accessor = model.accessors[static_cast<std::size_t>(index)];
    const tinygltf::BufferView& view =
        model.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
    const tinygltf::Buffer& buffer = model.buffers[static_cast<std::size_t>(view.buffer)];
    const int width = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(accessor.type));
    const int size =
        tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(accessor.componentType));
    // In glTF a view without a stride is tightly packed: three floats take 12 bytes. With a stride
    // given, other attributes may lie between the elements, so the element's own size must not be
    // used.
    const std::size_t stride =
        view.byteStride != 0 ? view.byteStride : static_cast<std::size_t>(width * size);
    std::vector<double> out;
    for (std::size_t i = 0; i < accessor.count; ++i) {
        // The view's offset counts from the buffer and the accessor's from the view, so both are
        // added.
        const unsigned char* at =
            buffer.data.data() + view.byteOffset + accessor.byteOffset + i * stride;
        for (int k = 0; k < width; ++k) {
            const unsigned char* p = at + k * size;
            switch (accessor.componentType) {
                case TINYGLTF_COMPONENT_TYPE_FLOAT: {
                    float f;
                    // Copied rather than cast, because a byte buffer promises no alignment for a
                    // float.
                    std::memcpy(&f, p, 4);
                    out.push_back(f);
                    break;
                }
                // Integers come out as their raw values, not scaled to 0..1, which is what joint
                // indices need.
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                    std::uint16_t u;
                    std::memcpy(&u, p, 2);
                    out.push_back(u);
                    break;
                }
                case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                    out.push_back(*p);
                    break;
                default:
                    // ADD_FAILURE marks the test failed without leaving the function, which ASSERT
                    // could not do here because it returns a value. The caller gets the values
                    // read so far.
                    ADD_FAILURE() << "accessor " << index << ": component type "
                                  << accessor.componentType;
                    return out;
            }
        }
    }
    return out;
}

// Turns from a to b at a steady rate, for t in 0..1. Both quaternions are expected to have unit
// length, since their dot product is taken as the cosine of the angle between them.
Vec4 Slerp(Vec4 a, const Vec4& b, double t) {
    double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // q and -q are the same rotation. Negating one end when the dot product is negative takes the
    // shorter way round.
    if (dot < 0) {
        for (double& x : a) x = -x;
        dot = -dot;
    }
    Vec4 r;
    // Near equality the sine of the angle goes to 0 and the weights below would divide by it. The
    // limit is an angle of about 0.00045 radians, where a straight line differs negligibly from
    // the arc.
    if (dot > 0.9999999) {
        for (int i = 0; i < 4; ++i) r[i] = a[i] + (b[i] - a[i]) * t;
    } else {
        const double angle = std::acos(dot);
        const double wa = std::sin((1 - t) * angle) / std::sin(angle);
        const double wb = std::sin(t * angle) / std::sin(angle);
        for (int i = 0; i < 4; ++i) r[i] = wa * a[i] + wb * b[i];
    }
    // The straight line cuts slightly inside the unit sphere, so the result is brought back to
    // unit length for Compose.
    const double n = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
    for (double& x : r) x /= n;
    return r;
}

// A sampler's value at `time`, `width` values wide, by its interpolation.
std::vector<double> SampleAt(const tinygltf::Model& model,
                             const tinygltf::AnimationSampler& sampler, double time,
                             std::size_t width, bool rotation) {
    const std::vector<double> input = Read(model, sampler.input);
    const std::vector<double> output = Read(model, sampler.output);
    const bool spline = sampler.interpolation == "CUBICSPLINE";
    // A cubic spline stores three groups per key: in-tangent, value, out-tangent, numbered 0, 1, 2
    // by `part`. With width 3, the value of key 2 starts at 2 * 9 + 3 = 21. The other
    // interpolations store the value alone, and `part` is ignored.
    const std::size_t each = spline ? 3 * width : width;
    const auto value = [&](std::size_t k, std::size_t part) {
        const std::size_t at = k * each + (spline ? part * width : 0);
        return std::vector<double>(output.begin() + static_cast<long>(at),
                                   output.begin() + static_cast<long>(at + width));
    };
    // Times outside the keys hold the first or last value, as glTF asks. These returns also cover
    // a sampler with a single key and guarantee that the search below has a key after `time` to
    // stop at.
    if (time <= input.front()) return value(0, 1);
    if (time >= input.back()) return value(input.size() - 1, 1);
    // Finds the last key at or before `time`. With keys at 0, 0.5 and 1, a time of 0.5 gives k = 1
    // and t = 0, so a STEP sampler takes its new value exactly on the key.
    std::size_t k = 0;
    while (input[k + 1] <= time) ++k;
    // Greater than 0, since input[k] <= time < input[k + 1] once the search has stopped.
    const double td = input[k + 1] - input[k];
    const double t = (time - input[k]) / td;
    if (sampler.interpolation == "STEP") return value(k, 1);
    std::vector<double> r(width);
    if (spline) {
        const std::vector<double> p0 = value(k, 1), b0 = value(k, 2);
        const std::vector<double> p1 = value(k + 1, 1), a1 = value(k + 1, 0);
        const double t2 = t * t, t3 = t2 * t;
        for (std::size_t i = 0; i < width; ++i) {
            // The cubic Hermite form. Tangents are per second, hence the factor td to bring them
            // to the 0..1 span. At t = 0.5 the weights are 0.5 for each value, 0.125 * td for the
            // out-tangent and -0.125 * td for the in-tangent.
            r[i] = (2 * t3 - 3 * t2 + 1) * p0[i] + (t3 - 2 * t2 + t) * td * b0[i] +
                   (-2 * t3 + 3 * t2) * p1[i] + (t3 - t2) * td * a1[i];
        }
        return r;
    }
    const std::vector<double> a = value(k, 1), b = value(k + 1, 1);
    // Linear interpolation of a rotation means slerp in glTF. Blending the four components like a
    // translation would turn at an uneven rate and miss the runtime's angle between keys.
    if (rotation) {
        const Vec4 q = Slerp({a[0], a[1], a[2], a[3]}, {b[0], b[1], b[2], b[3]}, t);
        return {q[0], q[1], q[2], q[3]};
    }
    for (std::size_t i = 0; i < width; ++i) r[i] = a[i] + (b[i] - a[i]) * t;
    return r;
}

// Every vertex of every skinned mesh, in the order of the mesh nodes, at
// `time` of `animation` (-1: the rest pose).
std::vector<std::array<double, 3>> SkinAt(const tinygltf::Model& model, int animation,
                                          double time) {
    // A node's transform is kept in parts, not as a matrix, so that a channel can replace one part
    // while those without a channel keep their rest values.
    struct Local {
        std::vector<double> t, s;
        Vec4 r;
        std::vector<double> weights;
    };
    std::vector<Local> local(model.nodes.size());
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        const tinygltf::Node& node = model.nodes[i];
        // A node given as a matrix would leave the three parts empty, and the defaults below would
        // silently stand in for it.
        EXPECT_TRUE(node.matrix.empty()) << "node " << i << " has a matrix";
        local[i].t = node.translation.empty() ? std::vector<double>{0, 0, 0} : node.translation;
        local[i].s = node.scale.empty() ? std::vector<double>{1, 1, 1} : node.scale;
        local[i].r = node.rotation.empty() ? Vec4{0, 0, 0, 1}
                                           : Vec4{node.rotation[0], node.rotation[1],
                                                  node.rotation[2], node.rotation[3]};
        if (node.mesh >= 0)
            local[i].weights = model.meshes[static_cast<std::size_t>(node.mesh)].weights;
    }
    if (animation >= 0) {
        const tinygltf::Animation& a = model.animations[static_cast<std::size_t>(animation)];
        for (const tinygltf::AnimationChannel& channel : a.channels) {
            if (channel.target_node < 0) continue;  // a pointer: not a node's transform
            const tinygltf::AnimationSampler& sampler =
                a.samplers[static_cast<std::size_t>(channel.sampler)];
            Local& l = local[static_cast<std::size_t>(channel.target_node)];
            if (channel.target_path == "translation") {
                l.t = SampleAt(model, sampler, time, 3, false);
            } else if (channel.target_path == "scale") {
                l.s = SampleAt(model, sampler, time, 3, false);
            } else if (channel.target_path == "rotation") {
                std::vector<double> q = SampleAt(model, sampler, time, 4, true);
                // A spline blends the four components separately and so leaves unit length, while
                // Compose expects a unit quaternion.
                const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
                l.r = {q[0] / n, q[1] / n, q[2] / n, q[3] / n};
            } else if (channel.target_path == "weights") {
                // The width is the number of weights already there from the mesh, one per morph
                // target, so the rest weights have to be loaded before the channels are applied.
                l.weights = SampleAt(model, sampler, time, l.weights.size(), false);
            }
        }
    }
    // Global transforms, parents first: each node's children listed on it.
    std::vector<Mat4> global(model.nodes.size(), Identity());
    // Records which nodes the default scene reaches. The others keep an identity global transform,
    // which would put a mesh's vertices in the wrong place without any error.
    std::vector<bool> done(model.nodes.size(), false);
    // A lambda cannot name itself, so it is handed itself as `self` to recurse. Passing global[i]
    // on by reference is sound because the vector is not resized during the walk.
    const auto visit = [&](auto& self, int n, const Mat4& parent) -> void {
        const auto i = static_cast<std::size_t>(n);
        global[i] = Mul(parent, Compose(local[i].t, local[i].r, local[i].s));
        done[i] = true;
        for (int child : model.nodes[i].children) self(self, child, global[i]);
    };
    for (int root : model.scenes[static_cast<std::size_t>(model.defaultScene)].nodes)
        visit(visit, root, Identity());

    std::vector<std::array<double, 3>> out;
    for (std::size_t n = 0; n < model.nodes.size(); ++n) {
        const tinygltf::Node& node = model.nodes[n];
        if (node.mesh < 0) continue;
        EXPECT_TRUE(done[n]) << "mesh node " << n << " is in no scene";
        const tinygltf::Skin& skin = model.skins[static_cast<std::size_t>(node.skin)];
        const std::vector<double> inverse = Read(model, skin.inverseBindMatrices);
        // Indexed by place in skin.joints, as JOINTS_0 counts, not by node number. The mesh node's
        // own global transform takes no part: glTF places a skinned mesh by its joints alone.
        std::vector<Mat4> joint(skin.joints.size());
        for (std::size_t j = 0; j < skin.joints.size(); ++j) {
            Mat4 ibm;
            std::copy(inverse.begin() + static_cast<long>(16 * j),
                      inverse.begin() + static_cast<long>(16 * j + 16), ibm.begin());
            joint[j] = Mul(global[static_cast<std::size_t>(skin.joints[j])], ibm);
        }
        for (const tinygltf::Primitive& primitive :
             model.meshes[static_cast<std::size_t>(node.mesh)].primitives) {
            // A working copy, since the morph offsets are added to it. They must go in before the
            // joints' matrices, being given in the mesh's unposed space.
            std::vector<double> position = Read(model, primitive.attributes.at("POSITION"));
            const std::vector<double> joints = Read(model, primitive.attributes.at("JOINTS_0"));
            const std::vector<double> weights = Read(model, primitive.attributes.at("WEIGHTS_0"));
            for (std::size_t t = 0; t < primitive.targets.size(); ++t) {
                const std::vector<double> moved = Read(model, primitive.targets[t].at("POSITION"));
                for (std::size_t i = 0; i < position.size(); ++i)
                    position[i] += local[n].weights[t] * moved[i];
            }
            for (std::size_t v = 0; v < position.size() / 3; ++v) {
                // Starts from zeros, not the identity, because the four weighted matrices are
                // summed into it. Blending the matrices and applying the sum once gives the same
                // point as blending the four moved points.
                Mat4 m{};
                for (std::size_t k = 0; k < 4; ++k) {
                    const Mat4& j = joint[static_cast<std::size_t>(joints[4 * v + k])];
                    for (std::size_t e = 0; e < 16; ++e) m[e] += weights[4 * v + k] * j[e];
                }
                const double x = position[3 * v], y = position[3 * v + 1], z = position[3 * v + 2];
                out.push_back({m[0] * x + m[4] * y + m[8] * z + m[12],
                               m[1] * x + m[5] * y + m[9] * z + m[13],
                               m[2] * x + m[6] * y + m[10] * z + m[14]});
            }
        }
    }
    return out;
}

// The runtime's skinned positions at `time` of `clip` (-1: the rest pose),
// its clip's bones and deforms, then its constraints solved from that pose
// alone, mixed as the clip keys them (as the viewer draws it). The
// runtime snaps a bone's cosine or sine below 1e-3 to 0, so that quarter
// turns are exact: `snapped` gains the most that moves a vertex (the
// largest cosine or sine so snapped, times the rig's size, down the
// deepest chain), which a glTF client, turning exactly, does not share.
std::vector<Point2D> OursAt(const Rig& rig, int clip, double time, double size, double& snapped) {
    // Skeleton, mesh and constraint state are built anew on each call, so a pose depends on `time`
    // alone and not on the times compared before it.
    CSkeleton skeleton(rig.bones, rig.bind);
    EXPECT_TRUE(skeleton.Init());
    CSkinnedMesh mesh(skeleton, rig.vertices, rig.triangles);
    // glTF skins by a weighted sum of matrices, so the runtime has to use its linear method for
    // the positions to be comparable.
    mesh.SetSkinning(SkinningMethod::Linear);
    // One entry per constraint, started as NaN, which cannot be mistaken for a keyed mix.
    // SampleClip is given them along with the pose, and SolvePose reads them afterwards.
    std::vector<float> mixes(rig.ik.size(), std::numeric_limits<float>::quiet_NaN());
    if (clip >= 0) {
        const Clip& c = rig.clips[static_cast<std::size_t>(clip)];
        std::vector<BoneLocal> rest(rig.bones.size());
        std::vector<BoneLocal> pose(rig.bones.size());
        RestPose(rig.bones, rest);
        EXPECT_TRUE(SampleClip(c, time, rest, pose, nullptr, mixes));
        EXPECT_TRUE(ApplyPose(pose, skeleton));
        PartsPose parts;
        const std::vector<PartRest> partRest = PartsAtRest(rig);
        // The parts are set to rest before sampling, as the bones are above, so whatever the clip
        // leaves alone has a defined value.
        RestParts(partRest, rig.vertices.size(), parts);
        EXPECT_TRUE(SampleParts(c, time, partRest, parts));
        if (parts.deformed) mesh.Deform(parts.offsets);
    }
    CIkConstraints ik;
    ik.Reset(rig.ik);
    // Runs after ApplyPose because the solve starts from the bones as the clip left them. In the
    // rest pose no clip has keyed a mix, so an empty span is passed.
    SolvePose(rig.ik, clip >= 0 ? std::span<const float>(mixes) : std::span<const float>{}, ik,
              skeleton);
    // Snapped as the bones are drawn: posed, then solved.
    double most = 0.0;
    // Filled in one pass, which needs each parent to stand before its children in rig.bones. A
    // chain of three bones gets depths 1, 2 and 3.
    std::vector<int> depth(rig.bones.size(), 1);
    for (std::size_t i = 0; i < rig.bones.size(); ++i) {
        // In the rest pose without constraints nothing has turned the bones, so an angle of 0 is
        // used in place of the skeleton's.
        const double a = clip >= 0 || !rig.ik.empty() ? skeleton.Bones()[i].angle : 0.0;
        for (double v : {std::cos(a), std::sin(a)}) {
            most = std::max(most, std::abs(v - Matrix2D::RoundAndSnap(v)));
        }
        if (rig.bones[i].parent >= 0)
            depth[i] = depth[static_cast<std::size_t>(rig.bones[i].parent)] + 1;
    }
    // An upper estimate: each bone in the chain may add its own error over the whole size. A
    // largest snap of 0.0005 with size 200 and depth 3 allows 0.3.
    snapped = most * size * *std::max_element(depth.begin(), depth.end());
    // Comes after the pose, the deform and the solve, since the skinned positions read below must
    // reflect all three.
    mesh.Update();
    std::vector<Point2D> out;
    for (const MeshVertex& v : mesh.Vertices()) out.push_back({v.skinnedX, v.skinnedY});
    return out;
}

// One export to check: a rig's path relative to the source directory, and the form it is written
// in.
struct Case {
    const char* rig;
    GltfForm form;
};

// GoogleTest finds this by its name and argument type, and uses it to show the parameter in
// messages instead of raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.rig << (c.form == GltfForm::Binary ? " as .glb" : " as .gltf");
}

class GltfClientTest : public ::testing::TestWithParam<Case> {};

// The rig is exported in memory, parsed back by tinygltf, and then posed twice, by SkinAt from the
// parsed model and by OursAt from the rig. The checks before the comparison establish that both
// sides can be indexed alike.
TEST_P(GltfClientTest, TinygltfSkinsEveryClipWhereTheRuntimeDoes) {
    // The keyed rig reads its pictures, the squid's, from beside it.
    std::string path = std::string(SKM_SOURCE_DIR) + "/" + GetParam().rig;
    if (path.ends_with("/keyed.json")) {
        // The process id keeps apart test processes that run at the same time and would otherwise
        // overwrite each other's copies.
        const std::string folder = ::testing::TempDir() + "gltf-client-" + std::to_string(getpid());
        std::filesystem::create_directories(folder);
        for (const char* file :
             {"rigs/squid.png", "rigs/squid-glow.png", "tests/viewer/gltf/keyed.json"}) {
            const std::filesystem::path from = std::string(SKM_SOURCE_DIR) + "/" + file;
            // Just the file name is kept, so rigs/squid.png lands next to keyed.json. Overwriting
            // is allowed because the folder is not removed afterwards and may be met again.
            std::filesystem::copy_file(from, folder / from.filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        path = folder + "/keyed.json";
    }
    const RigLoad load = OpenRig(path);
    ASSERT_TRUE(load.rig) << load.error;
    const Rig& rig = *load.rig;
    GltfSettings settings;
    settings.form = GetParam().form;
    GltfExport exported;
    std::string error;
    ASSERT_TRUE(MakeGltf(rig, settings, exported, error)) << error;

    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string err;
    std::string warn;
    const bool read =
        settings.form == GltfForm::Binary
            ? loader.LoadBinaryFromMemory(
                  &model, &err, &warn,
                  reinterpret_cast<const unsigned char*>(exported.bytes.data()),
                  static_cast<unsigned>(exported.bytes.size()))
            : loader.LoadASCIIFromString(&model, &err, &warn, exported.bytes.data(),
                                         static_cast<unsigned>(exported.bytes.size()), "");
    ASSERT_TRUE(read) << err;
    // tinygltf 2.7 knows no KHR_animation_pointer: it passes over those
    // channels, each with these two lines, and reads the rest.
    const bool pointers = exported.bytes.find("KHR_animation_pointer") != std::string::npos;
    // Each of the two lines is erased as often as it occurs, but only if the export mentions the
    // extension. Without it the same messages stay in `err` and fail the check below.
    for (const char* line : {"'node' property is missing.\n",
                             "`node` field is missing in animation.channels.target\n"}) {
        for (std::size_t at; pointers && (at = err.find(line)) != std::string::npos;) {
            err.erase(at, std::strlen(line));
        }
    }
    EXPECT_EQ(err, "");
    // Holds when each mesh has one node of its own and each remaining node is a bone; an extra
    // helper node would break the equality.
    EXPECT_EQ(model.nodes.size() - model.meshes.size(), rig.bones.size());
    // Every part's picture decoded by the client as the rig has it.
    for (const MeshPart& part : rig.parts) {
        const Image& ours = rig.images[static_cast<std::size_t>(part.image)].image;
        // A picture counts as the same if its size and its first pixel's alpha and red agree. The
        // rig packs a pixel with alpha in the top byte and red next, so 0xFF804020 has alpha 255
        // and red 128; tinygltf keeps red first and alpha fourth.
        bool found = false;
        for (const tinygltf::Image& image : model.images) {
            if (image.width != ours.width || image.height != ours.height) continue;
            found = found || (image.component == 4 && image.image[3] == (ours.pixels[0] >> 24) &&
                              image.image[0] == (ours.pixels[0] >> 16 & 0xFF));
        }
        EXPECT_TRUE(found) << part.name;
    }

    // What the runtime draws from the first vertex of each mesh on: the
    // rig's own vertices, then each part's, in the meshes' order.
    std::vector<std::size_t> order;
    // Entry i is the runtime's index of the client's vertex i, which lets `compare` walk both
    // lists even where the parts are stored in another order.
    for (std::size_t v = 0; v < OwnVertices(rig); ++v) order.push_back(v);
    for (const MeshPart& part : rig.parts) {
        for (std::size_t v = 0; v < part.uv.size(); ++v) order.push_back(part.firstVertex + v);
    }
    // For a size of 300 the rounding allowance adds 0.003 to the export's tolerance.
    const double slack = exported.tolerance + 1e-5 * exported.size;  // float rounding besides
    double worst = 0.0;
    // A failed ASSERT leaves just this lambda, so the remaining times are still compared and each
    // one reports its first bad vertex at most.
    const auto compare = [&](int clip, double time) {
        const std::vector<std::array<double, 3>> theirs = SkinAt(model, clip, time);
        double snapped = 0.0;
        const std::vector<Point2D> ours = OursAt(rig, clip, time, exported.size, snapped);
        ASSERT_EQ(theirs.size(), order.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            const Point2D p = ours[order[i]];
            const double d = std::hypot(theirs[i][0] - p.x, theirs[i][1] - p.y);
            // Moments with a snapped bone are left out, so that `worst` measures the export's own
            // error and not the runtime's rounding.
            if (snapped == 0.0) worst = std::max(worst, d);
            ASSERT_LE(d, slack + snapped)
                << "clip " << clip << " at " << time << " s, vertex " << order[i];
        }
    };
    // The rest pose goes first: a failure here lies in the geometry, the skin or the bind
    // matrices, not in the animation.
    compare(-1, 0.0);
    // Must stop the test on a mismatch, because the loop uses a clip's index for the animation as
    // well.
    ASSERT_EQ(model.animations.size(), rig.clips.size());
    for (std::size_t c = 0; c < rig.clips.size(); ++c) {
        EXPECT_EQ(model.animations[c].name, rig.clips[c].name);
        const double duration = rig.clips[c].duration;
        // A solve is baked between samples: more times where one is.
        const int times = rig.ik.empty() ? 40 : 160;
        // The shift of 0, 1 or 2 ms moves samples off the even grid, where keys are likely to lie.
        // For a 2 s clip in 40 steps, i = 4 gives 0.201 s. The last step has a shift of 1 ms, so
        // the time just past the end, where SampleAt holds the last key, is compared too.
        for (int i = 0; i <= times; ++i)
            compare(static_cast<int>(c), duration * i / times + (i % 3) * 1e-3);
    }
    // Goes into GoogleTest's report file as a property of the test, so the margin left under the
    // tolerance can be seen on a passing run.
    RecordProperty("worst", std::to_string(worst));
}

// The last argument names each case, and the names must be unique within the suite. Rigs listed in
// both forms are told apart by the ending.
INSTANTIATE_TEST_SUITE_P(EveryShippedRig, GltfClientTest,
                         ::testing::Values(Case{"rigs/builtin.json", GltfForm::Binary},
                                           Case{"rigs/squid.json", GltfForm::Binary},
                                           Case{"rigs/squid.json", GltfForm::Json},
                                           Case{"rigs/tree.json", GltfForm::Binary},
                                           Case{"rigs/strip.json", GltfForm::Json},
                                           Case{"rigs/reach.json", GltfForm::Binary},
                                           Case{"rigs/dragonbones/lamp_ske.json", GltfForm::Binary},
                                           Case{"rigs/dragonbones/lamp_ske.json", GltfForm::Json},
                                           Case{"tests/viewer/gltf/keyed.json", GltfForm::Binary},
                                           Case{"tests/viewer/gltf/constrained.json",
                                                GltfForm::Binary}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // Drops the folders and everything from the first dot, since
                             // GoogleTest does not accept slashes or dots in a name:
                             // rigs/dragonbones/lamp_ske.json becomes lamp_skeGlb or lamp_skeGltf.
                             std::string name = info.param.rig;
                             name = name.substr(name.rfind('/') + 1);
                             name = name.substr(0, name.find('.'));
                             return name + (info.param.form == GltfForm::Binary ? "Glb" : "Gltf");
                         });

}  // namespace
