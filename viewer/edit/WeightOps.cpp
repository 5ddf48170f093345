/*
 * Applies and undoes three edits of a part's binding: a new mesh laid over its picture, weights
 * computed from the bones, and weights painted in a stroke of dabs. Each Apply checks its input,
 * finds where the part's vertices show at rest, works out new geometry or weights in that shown
 * space, and binds the vertices so that the picture stays in place. What it replaces is kept in
 * the edit, so Revert needs the rig's parts and vertices arranged as its own Apply left them.
 */
#include "viewer/edit/WeightOps.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "skm/rig/RigFile.h"
#include "viewer/edit/PartOps.h"
#include "viewer/meshing/MeshFromImage.h"
#include "viewer/weights/MeshNeighbours.h"

namespace skm {

namespace {

std::string At(std::int32_t part) {
    std::string at = "parts[";
    at += std::to_string(part);
    at += ']';
    return at;
}

// Empty means the bone exists. Callers assign the result straight to `error`, so a passed check
// also clears an older message.
std::string NoSuchBone(const Rig& rig, std::int32_t bone, const char* field) {
    if (bone >= 0 && static_cast<std::size_t>(bone) < rig.bones.size()) return {};
    std::string error = field;
    error += ": " + std::to_string(bone) + " names no bone; the rig has ";
    error += std::to_string(rig.bones.size());
    return error;
}

// Where each of the part's vertices shows at rest.
std::vector<Point2D> ShownPart(const Rig& rig, const MeshPart& part,
                               const std::vector<Matrix2D>& skinning) {
    std::vector<Point2D> shown;
    shown.reserve(part.uv.size());
    // The size of `uv` is the part's vertex count, here and throughout: entry k belongs to the
    // rig's vertex firstVertex + k.
    for (std::size_t k = 0; k < part.uv.size(); ++k) {
        const MeshVertex& v = rig.vertices[part.firstVertex + k];
        shown.push_back(rig.bind == BindFrame::World ? Point2D{v.x, v.y}
                                                     : ShownAtRest(v, skinning, rig.skinning));
    }
    return shown;
}

// The part's triangles, their corners counted from its first vertex.
std::vector<MeshTriangle> PartTriangles(const Rig& rig, const MeshPart& part) {
    std::vector<MeshTriangle> triangles;
    triangles.reserve(part.triangleCount);
    for (std::uint32_t t = 0; t < part.triangleCount; ++t) {
        MeshTriangle triangle = rig.triangles[part.firstTriangle + t];
        // With firstVertex 10, corner 12 becomes 2. ReplaceRun adds the offset back, so lists kept
        // for undo and redo do not depend on where the run starts.
        for (std::int32_t& v : triangle.v) v -= static_cast<std::int32_t>(part.firstVertex);
        triangles.push_back(triangle);
    }
    return triangles;
}

// The vertex bound so that it shows at `shown` at rest with the influences
// it has.
void BindAt(const Rig& rig, const std::vector<Matrix2D>& skinning, MeshVertex& vertex,
            Point2D shown) {
    // The fallback when the blend cannot be inverted. The influences must already be final and
    // name the rig's bones, since the blend looks them up in `skinning`.
    Point2D bind = shown;
    if (rig.bind == BindFrame::Joint && !BindShowing(vertex, skinning, rig.skinning, shown, bind)) {
        bind = shown;
    }
    vertex.x = bind.x;
    vertex.y = bind.y;
}

// The part's run of vertices and triangles put in place of the one it has:
// the later parts' runs move along, their corners with them.
void ReplaceRun(Rig& rig, std::int32_t index, const std::vector<MeshVertex>& vertices,
                const std::vector<MeshTriangle>& triangles, const std::vector<TexCoord>& uv) {
    // The reference stays good because only the vertex and triangle lists change size, not the
    // list of parts. All offsets and counts are taken before anything moves, as they describe the
    // old run.
    MeshPart& part = rig.parts[static_cast<std::size_t>(index)];
    const auto first = static_cast<std::ptrdiff_t>(part.firstVertex);
    const auto firstTriangle = static_cast<std::ptrdiff_t>(part.firstTriangle);
    const auto oldCount = static_cast<std::ptrdiff_t>(part.uv.size());
    const auto oldTriangles = static_cast<std::ptrdiff_t>(part.triangleCount);
    // Negative when the run shrinks, hence the signed type. Putting 10 vertices in place of 4
    // gives 6: a later part that began at vertex 4 begins at 10, and its corner 5 becomes 11.
    const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(vertices.size()) - oldCount;
    const std::ptrdiff_t shiftTriangles =
        static_cast<std::ptrdiff_t>(triangles.size()) - oldTriangles;

    rig.vertices.erase(rig.vertices.begin() + first, rig.vertices.begin() + first + oldCount);
    rig.vertices.insert(rig.vertices.begin() + first, vertices.begin(), vertices.end());
    rig.triangles.erase(rig.triangles.begin() + firstTriangle,
                        rig.triangles.begin() + firstTriangle + oldTriangles);
    // A copy is offset, so the caller's list keeps its local corners and can be placed again on a
    // redo.
    std::vector<MeshTriangle> placed = triangles;
    for (MeshTriangle& t : placed) {
        for (std::int32_t& v : t.v) v += static_cast<std::int32_t>(first);
    }
    rig.triangles.insert(rig.triangles.begin() + firstTriangle, placed.begin(), placed.end());
    // Relies on the runs lying in the order of the parts: triangles after this run use only
    // vertices after it, and those before it need no change.
    for (std::size_t t = static_cast<std::size_t>(firstTriangle) + placed.size();
         t < rig.triangles.size(); ++t) {
        for (std::int32_t& v : rig.triangles[t].v) v += static_cast<std::int32_t>(shift);
    }
    // Has to change together with the vertices, because its size is what the next call takes as
    // the run's vertex count.
    part.uv = uv;
    part.triangleCount = static_cast<std::uint32_t>(triangles.size());
    for (std::size_t p = static_cast<std::size_t>(index) + 1; p < rig.parts.size(); ++p) {
        rig.parts[p].firstVertex = static_cast<std::uint32_t>(
            static_cast<std::ptrdiff_t>(rig.parts[p].firstVertex) + shift);
        rig.parts[p].firstTriangle = static_cast<std::uint32_t>(
            static_cast<std::ptrdiff_t>(rig.parts[p].firstTriangle) + shiftTriangles);
    }
}

// The affine map that takes a vertex's place on the picture (u, v) to where
// it shows, fitted over the part's vertices by least squares: exact for a
// quad or a mesh not yet bent. False where the vertices span no area of
// the picture.
bool FitPictureToWorld(const std::vector<TexCoord>& uv, const std::vector<Point2D>& shown,
                       Matrix2D& map) {
    // Normal equations of [u v 1] against x and against y.
    double s[3][3] = {};
    double bx[3] = {};
    double by[3] = {};
    // Summed in double, since the determinant below subtracts products of these sums and would
    // lose much of a float's precision.
    for (std::size_t k = 0; k < uv.size(); ++k) {
        const double r[3] = {uv[k].u, uv[k].v, 1.0};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) s[i][j] += r[i] * r[j];
            bx[i] += r[i] * shown[k].x;
            by[i] += r[i] * shown[k].y;
        }
    }
    const auto det3 = [](const double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double d = det3(s);
    // s[2][2] is the number of vertices, so the limit grows with the sums. For a quad with u and v
    // at 0 and 1, the determinant is 4 against a limit of 64e-12. Vertices on one line of the
    // picture give about 0. The negated test also refuses NaN.
    const double scale = s[2][2] * s[2][2] * s[2][2];
    if (!(std::abs(d) > 1e-12 * std::max(scale, 1.0))) return false;
    // Cramer's rule, a column at a time.
    const auto solve = [&](const double b[3], double out[3]) {
        for (int c = 0; c < 3; ++c) {
            double m[3][3];
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) m[i][j] = j == c ? b[i] : s[i][j];
            }
            out[c] = det3(m) / d;
        }
    };
    double ax[3];
    double ay[3];
    solve(bx, ax);
    solve(by, ay);
    map.m00 = static_cast<float>(ax[0]);
    map.m01 = static_cast<float>(ax[1]);
    map.m02 = static_cast<float>(ax[2]);
    map.m10 = static_cast<float>(ay[0]);
    map.m11 = static_cast<float>(ay[1]);
    map.m12 = static_cast<float>(ay[2]);
    // A part squeezed flat in the world can fit well and still have a zero determinant; it is
    // refused, because a flat map would leave the new triangles no area and no direction of
    // turning.
    return std::isfinite(map.m00) && std::isfinite(map.m01) && std::isfinite(map.m02) &&
           std::isfinite(map.m10) && std::isfinite(map.m11) && std::isfinite(map.m12) &&
           map.m00 * map.m11 - map.m01 * map.m10 != 0.0f;
}

// The part's picture: its region of its image, or the whole.
Image PartPicture(const Rig& rig, const MeshPart& part) {
    const Image& whole = rig.images[static_cast<std::size_t>(part.image)].image;
    if (!part.hasRegion) return whole;
    Image cut;
    const int x0 = std::clamp(part.region.x, 0, whole.width);
    const int y0 = std::clamp(part.region.y, 0, whole.height);
    // The size is limited to what is left after the corner: in an image 100 wide, a region at x 90
    // with width 20 is cut to 10.
    cut.width = std::clamp(part.region.width, 0, whole.width - x0);
    cut.height = std::clamp(part.region.height, 0, whole.height - y0);
    cut.pixels.reserve(static_cast<std::size_t>(cut.width) * static_cast<std::size_t>(cut.height));
    for (int y = 0; y < cut.height; ++y) {
        const auto row =
            whole.pixels.begin() + static_cast<std::ptrdiff_t>(y0 + y) * whole.width + x0;
        cut.pixels.insert(cut.pixels.end(), row, row + cut.width);
    }
    return cut;
}

// The bone's segment at rest: its joint to its end (its length along its x
// axis, or its first child's joint, or one unit along).
BoneSegment Segment(const Rig& rig, const std::vector<Matrix2D>& world, std::size_t bone) {
    const Matrix2D& m = world[bone];
    const Point2D head{m.m02, m.m12};
    const float length = rig.bones[bone].length;
    // A length of zero counts as given and makes a segment of a single point; only a negative one
    // falls through to the child. For a bone turned a quarter, with its joint at (1, 1) and length
    // 2, the end is (1, 3).
    if (length >= 0.0f) return {head, {m.m00 * length + m.m02, m.m10 * length + m.m12}};
    // The search starts past the bone, so it relies on children being listed after their parent;
    // of several children, the lowest index wins.
    for (std::size_t c = bone + 1; c < rig.bones.size(); ++c) {
        if (rig.bones[c].parent == static_cast<std::int32_t>(bone)) {
            return {head, {world[c].m02, world[c].m12}};
        }
    }
    return {head, {m.m00 + m.m02, m.m10 + m.m12}};
}

// The part's vertices given the weights: each influence a bone of
// `boneOf`, bound again to show where it did; every vertex changed is kept
// in `changed` as it was. With `before`, the vertices whose weights are
// those are left alone.
void WriteWeights(Rig& rig, const MeshPart& part, const VertexWeights& weights,
                  const std::vector<std::int32_t>& boneOf, const std::vector<Matrix2D>& skinning,
                  std::vector<VertexChange>& changed, const VertexWeights* before = nullptr) {
    // Taken before any weight changes: these are the places the new binding must reproduce.
    const std::vector<Point2D> shown = ShownPart(rig, part, skinning);
    // The weights go into copies, so the rig's own vertices are still intact when they are logged
    // in `changed`.
    std::vector<MeshVertex> made(
        rig.vertices.begin() + part.firstVertex,
        rig.vertices.begin() + part.firstVertex + static_cast<std::ptrdiff_t>(part.uv.size()));
    WriteInfluences(weights, made);
    for (std::size_t k = 0; k < made.size(); ++k) {
        // A vertex the edit left as it was keeps its influences' order and
        // its bind position bit for bit.
        if (before != nullptr && std::equal(weights.Vertex(k).begin(), weights.Vertex(k).end(),
                                            before->Vertex(k).begin())) {
            continue;
        }
        MeshVertex& vertex = made[k];
        for (int i = 0; i < vertex.influenceCount; ++i) {
            // WriteInfluences numbers bones by their column in the weights. With `boneOf` {2, 5},
            // column 1 becomes bone 5. This must come before BindAt, which looks bones up by the
            // rig's index.
            vertex.boneIndex[i] = boneOf[static_cast<std::size_t>(vertex.boneIndex[i])];
        }
        BindAt(rig, skinning, vertex, shown[k]);
        const auto index = static_cast<std::uint32_t>(part.firstVertex + k);
        changed.push_back({index, rig.vertices[index]});
        rig.vertices[index] = vertex;
    }
}

}  // namespace

// MeshPartFromImage

bool MeshPartFromImage::Apply(Rig& rig, std::string& error) {
    // Everything that can fail runs before ReplaceRun, so a false return leaves the rig as it was.
    // The made mesh is kept in newVertices, newTriangles and newUv.
    if (error = NoSuchPart(rig, part); !error.empty()) return false;
    const MeshPart& p = rig.parts[static_cast<std::size_t>(part)];
    if (p.image < 0 || static_cast<std::size_t>(p.image) >= rig.images.size() ||
        rig.images[static_cast<std::size_t>(p.image)].image.pixels.empty()) {
        error = At(part) + ": it shows no picture to mesh";
        return false;
    }
    for (const Clip& clip : rig.clips) {
        for (const PartTimeline& t : clip.parts) {
            if (t.part == part && t.channel == PartChannel::Deform) {
                error = At(part) + ": clip \"" + ShownName(clip.name) +
                        "\" deforms its vertices, which a new mesh would not match; delete "
                        "those keys first";
                return false;
            }
        }
    }
    // Empty only until a mesh has been made; a redo goes through the checks above, then places the
    // same mesh without reading the picture again.
    if (newVertices.empty()) {
        MeshFromImageOptions options;
        options.threshold = threshold;
        options.tolerance = tolerance;
        options.spacing = spacing;
        // The part's own vertices are given up, so they count as free room: under a limit of 1000,
        // a rig of 900 with 100 in this part allows a mesh of 200. The 3 is the least that makes a
        // triangle.
        const std::size_t others = rig.vertices.size() - p.uv.size();
        if (others + 3 > kMaxVertices) {
            error = At(part) + ": the rig has as many vertices as a rig may";
            return false;
        }
        options.maxVertices = kMaxVertices - others;
        if (const std::string bad = BadMeshOptions(options); !bad.empty()) {
            error = At(part) + ": " + bad;
            return false;
        }
        const std::vector<Matrix2D> skinning = RestSkinning(rig);
        const std::vector<Point2D> shown = ShownPart(rig, p, skinning);
        Matrix2D map{};
        // Success also means that the part has vertices, which the nearest search below relies on.
        if (!FitPictureToWorld(p.uv, shown, map)) {
            error = At(part) + ": its vertices cover no area of its picture to lay a mesh over";
            return false;
        }
        ImageMesh mesh;
        if (!MeshFromImage(PartPicture(rig, p), options, mesh, error)) {
            error = At(part) + ": " + error;
            return false;
        }
        if (rig.triangles.size() - p.triangleCount + mesh.mesh.triangles.size() > kMaxTriangles) {
            error = At(part) + ": the mesh has " + std::to_string(mesh.mesh.triangles.size()) +
                    " triangles, more than the rig's limit leaves room for";
            return false;
        }
        newUv = mesh.uv;
        newVertices.clear();
        newVertices.reserve(newUv.size());
        for (const TexCoord& at : newUv) {
            MeshVertex vertex{};
            // A part bound whole to one bone stays so: each new vertex gets that bone at full
            // weight, and p.bone is left as it is, so Revert has no bone to restore.
            if (p.bone >= 0) {
                vertex.boneIndex[0] = p.bone;
                vertex.weight[0] = 1.0f;
                vertex.influenceCount = 1;
            } else {
                // The weights of the old vertex nearest on the picture.
                std::size_t nearest = 0;
                float best = std::numeric_limits<float>::infinity();
                for (std::size_t k = 0; k < p.uv.size(); ++k) {
                    const float du = p.uv[k].u - at.u;
                    const float dv = p.uv[k].v - at.v;
                    // Squared distances are enough for comparing; on a tie the earlier vertex is
                    // kept.
                    if (du * du + dv * dv < best) {
                        best = du * du + dv * dv;
                        nearest = k;
                    }
                }
                vertex = rig.vertices[p.firstVertex + nearest];
                // The copied vertex brings along the old one's skinned position, which does not
                // belong to the new place.
                vertex.skinnedX = 0.0f;
                vertex.skinnedY = 0.0f;
            }
            // Bound to show where the fitted map puts its point of the picture, so the picture
            // lies as before, up to the fit's error on a bent mesh.
            BindAt(rig, skinning, vertex,
                   {map.m00 * at.u + map.m01 * at.v + map.m02,
                    map.m10 * at.u + map.m11 * at.v + map.m12});
            newVertices.push_back(vertex);
        }
        // Turning as the part's triangles did (the project's rigs have
        // both ways, a mirrored part the other way to its twin), or
        // counterclockwise in the world for a part of none.
        const auto turn = [](Point2D a, Point2D b, Point2D c) {
            // Twice the signed area: (0, 0), (1, 0), (0, 1) gives 1, and swapping any two corners
            // gives -1.
            return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        };
        const auto at = [&](const TexCoord& t) {
            return Point2D{map.m00 * t.u + map.m01 * t.v + map.m02,
                           map.m10 * t.u + map.m11 * t.v + map.m12};
        };
        float wanted = 1.0f;
        if (p.triangleCount > 0) {
            // The first triangle speaks for the whole part. Its corners count from the rig's first
            // vertex while `shown` counts from the part's, hence the subtraction.
            const MeshTriangle& t = rig.triangles[p.firstTriangle];
            const auto corner = [&](int c) {
                return shown[static_cast<std::size_t>(t.v[c]) - p.firstVertex];
            };
            wanted = turn(corner(0), corner(1), corner(2));
        }
        // Relies on a mesh that was made without error having at least one triangle. It is
        // measured through the map, since a map that mirrors the picture also reverses the turn.
        const auto& first = mesh.mesh.triangles.front();
        const float made = turn(at(newUv[static_cast<std::size_t>(first[0])]),
                                at(newUv[static_cast<std::size_t>(first[1])]),
                                at(newUv[static_cast<std::size_t>(first[2])]));
        // Only the signs matter; a triangle of no area counts as counterclockwise.
        const bool swap = (made < 0.0f) != (wanted < 0.0f);
        newTriangles.clear();
        newTriangles.reserve(mesh.mesh.triangles.size());
        for (const auto& t : mesh.mesh.triangles) {
            newTriangles.push_back(swap ? MeshTriangle{{t[0], t[2], t[1]}}
                                        : MeshTriangle{{t[0], t[1], t[2]}});
        }
    }
    // Must be copied before ReplaceRun, which overwrites the run and, through `p`, its uv and
    // triangle count. A redo takes these copies afresh.
    oldVertices.assign(
        rig.vertices.begin() + p.firstVertex,
        rig.vertices.begin() + p.firstVertex + static_cast<std::ptrdiff_t>(p.uv.size()));
    oldTriangles = PartTriangles(rig, p);
    oldUv = p.uv;
    ReplaceRun(rig, part, newVertices, newTriangles, newUv);
    return true;
}

void MeshPartFromImage::Revert(Rig& rig) const {
    // The run's current size is read from the part itself, so the same routine undoes the edit
    // whether the mesh grew or shrank.
    ReplaceRun(rig, part, oldVertices, oldTriangles, oldUv);
}

std::size_t MeshPartFromImage::Bytes() const {
    // Capacity, not size, since that is the memory the lists hold on to.
    return (oldVertices.capacity() + newVertices.capacity()) * sizeof(MeshVertex) +
           (oldTriangles.capacity() + newTriangles.capacity()) * sizeof(MeshTriangle) +
           (oldUv.capacity() + newUv.capacity()) * sizeof(TexCoord);
}

// AutoWeights

bool AutoWeights::Apply(Rig& rig, std::string& error) {
    // An enum can hold a number that none of its names has, so the value is checked before use.
    if (method != WeightMethod::Heat && method != WeightMethod::Biharmonic) {
        error = "method: " + std::to_string(static_cast<int>(method)) +
                " is no method; it is heat or biharmonic";
        return false;
    }
    for (const std::int32_t p : parts) {
        if (error = NoSuchPart(rig, p); !error.empty()) return false;
    }
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const std::string field = "bones[" + std::to_string(i) + "]";
        if (error = NoSuchBone(rig, bones[i], field.c_str()); !error.empty()) return false;
    }
    // An empty list of parts or bones stands for all of them.
    std::vector<std::int32_t> weighed = parts;
    if (weighed.empty()) {
        for (std::size_t p = 0; p < rig.parts.size(); ++p) {
            weighed.push_back(static_cast<std::int32_t>(p));
        }
    }
    std::sort(weighed.begin(), weighed.end());
    // Without this a part named twice would be weighed twice: {3, 1, 3} becomes {1, 3}.
    weighed.erase(std::unique(weighed.begin(), weighed.end()), weighed.end());
    std::vector<std::int32_t> from = bones;
    if (from.empty()) {
        for (std::size_t b = 0; b < rig.bones.size(); ++b) {
            from.push_back(static_cast<std::int32_t>(b));
        }
    }
    std::sort(from.begin(), from.end());
    // A bone's place in this list is its column in the computed weights, so a repeated bone would
    // split its influence over two columns.
    from.erase(std::unique(from.begin(), from.end()), from.end());
    if (weighed.empty()) {
        error = "parts: the rig has no part to weigh";
        return false;
    }

    // One snapshot serves every part, as the loop changes vertices and part bindings but never the
    // bones.
    const std::vector<Matrix2D> world = RestWorld(rig);
    const std::vector<Matrix2D> skinning = RestSkinning(rig);
    std::vector<BoneSegment> segments;
    segments.reserve(from.size());
    for (const std::int32_t b : from) {
        segments.push_back(Segment(rig, world, static_cast<std::size_t>(b)));
    }
    // A redo must not add to the log of the Apply before it.
    changed.clear();
    oldPartBones.clear();
    AutoWeightOptions options;
    options.method = method;
    for (const std::int32_t index : weighed) {
        MeshPart& p = rig.parts[static_cast<std::size_t>(index)];
        WeightShape shape;
        shape.positions = ShownPart(rig, p, skinning);
        shape.triangles = PartTriangles(rig, p);
        WeightsResult weights = ComputeAutoWeights(shape, segments, options);
        if (!weights.weights) {
            error = At(index) + ": " + weights.error;
            // Parts earlier in the loop have already been written, so they are put back before
            // failing. The part that failed has been neither changed nor logged. Clearing the
            // lists afterwards leaves the edit holding no undo data.
            Revert(rig);
            changed.clear();
            oldPartBones.clear();
            return false;
        }
        WriteWeights(rig, p, *weights.weights, from, skinning, changed);
        oldPartBones.emplace_back(index, p.bone);
        // With weights of their own, the vertices no longer follow one bone. MeshPartFromImage
        // reads the -1 too: it then copies weights from the nearest old vertex instead of binding
        // the new mesh to a single bone.
        p.bone = -1;
    }
    return true;
}

void AutoWeights::Revert(Rig& rig) const {
    for (auto it = oldPartBones.rbegin(); it != oldPartBones.rend(); ++it) {
        rig.parts[static_cast<std::size_t>(it->first)].bone = it->second;
    }
    RestoreVertices(rig, changed);
}

std::size_t AutoWeights::Bytes() const {
    // sizeof does not evaluate its operand, so naming element 0 is fine even when the list is
    // empty.
    return (parts.capacity() + bones.capacity()) * sizeof(std::int32_t) +
           changed.capacity() * sizeof(VertexChange) +
           oldPartBones.capacity() * sizeof(oldPartBones[0]);
}

// PaintWeights

bool PaintWeights::Apply(Rig& rig, std::string& error) {
    // All checks, and the stroke itself, come before the first write to the rig, so unlike
    // AutoWeights a failure here has nothing to put back.
    if (error = NoSuchPart(rig, part); !error.empty()) return false;
    if (error = NoSuchBone(rig, bone, "bone"); !error.empty()) return false;
    for (std::size_t i = 0; i < locked.size(); ++i) {
        const std::string field = "locked[" + std::to_string(i) + "]";
        if (error = NoSuchBone(rig, locked[i], field.c_str()); !error.empty()) return false;
    }
    if (dabs.empty()) {
        error = "dabs: a stroke has at least one dab";
        return false;
    }
    for (std::size_t i = 0; i < dabs.size(); ++i) {
        if (!std::isfinite(dabs[i].x) || !std::isfinite(dabs[i].y)) {
            error = "dabs[" + std::to_string(i) + "]: a dab's place is finite";
            return false;
        }
    }
    MeshPart& p = rig.parts[static_cast<std::size_t>(part)];
    const std::vector<Matrix2D> skinning = RestSkinning(rig);
    const std::vector<Point2D> shown = ShownPart(rig, p, skinning);
    const std::vector<MeshTriangle> triangles = PartTriangles(rig, p);
    const MeshNeighbours neighbours = FindNeighbours(shown.size(), triangles);
    // One flag per bone of the rig, so a bone listed twice in `locked` does no harm.
    std::vector<bool> isLocked(rig.bones.size(), false);
    for (const std::int32_t b : locked) isLocked[static_cast<std::size_t>(b)] = true;
    const std::span<const MeshVertex> vertices(rig.vertices.data() + p.firstVertex, p.uv.size());
    // The weights have a column for every bone of the rig, so a column's number is the bone's own
    // index, which the stroke and `isLocked` both use.
    const VertexWeights weights = ReadInfluences(vertices, rig.bones.size());
    std::vector<BrushDab> stroke;
    stroke.reserve(dabs.size());
    // The dabs differ only in place; mode, bone, radius, strength and value hold for the whole
    // stroke.
    for (const WeightDab& d : dabs) {
        stroke.push_back(
            {mode, static_cast<std::size_t>(bone), {d.x, d.y}, radius, strength, value});
    }
    const BrushMesh mesh{shown, neighbours, isLocked};
    WeightsResult painted = ApplyStroke(weights, mesh, stroke);
    if (!painted.weights) {
        error = At(part) + ": " + painted.error;
        return false;
    }
    std::vector<std::int32_t> boneOf(rig.bones.size());
    // Each column maps to itself, because WriteWeights expects a table and here the columns are
    // already bone indices.
    for (std::size_t b = 0; b < boneOf.size(); ++b) boneOf[b] = static_cast<std::int32_t>(b);
    changed.clear();
    // Passing the weights from before the stroke keeps vertices it did not alter out of the log,
    // so undo data grows with the area painted and not with the part.
    WriteWeights(rig, p, *painted.weights, boneOf, skinning, changed, &weights);
    oldPartBone = p.bone;
    // Done even if no weight changed, so Revert restores the part's bone whatever `changed` holds.
    p.bone = -1;
    return true;
}

void PaintWeights::Revert(Rig& rig) const {
    rig.parts[static_cast<std::size_t>(part)].bone = oldPartBone;
    RestoreVertices(rig, changed);
}

std::size_t PaintWeights::Bytes() const {
    return dabs.capacity() * sizeof(WeightDab) + locked.capacity() * sizeof(std::int32_t) +
           changed.capacity() * sizeof(VertexChange);
}

}  // namespace skm
