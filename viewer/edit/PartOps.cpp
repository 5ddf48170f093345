/*
 * Edits a rig's parts: adds one from a picture, changes its place, look or vertices, and takes
 * each change back. An Apply makes its checks before it touches the rig and stores what Revert
 * needs, be it old values, a copy of the clips or the fact that an image was added. New data is
 * appended at the ends of the rig's arrays, so Revert just cuts the ends off and has to run on the
 * rig as its Apply left it. Reordering moves vertices, triangles and the clips' part indices
 * together through one permutation, which also runs backwards.
 */
#include "viewer/edit/PartOps.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>

#include "skm/image/PngDecode.h"
#include "skm/rig/RigFile.h"
#include "skm/rig/RigSource.h"
#include "viewer/edit/ClipOps.h"
#include "viewer/edit/Rebind.h"

namespace skm {

namespace {

namespace fs = std::filesystem;

// Gives a part's name in messages by its index, such as "parts[3]".
std::string At(std::int32_t part) {
    std::string at = "parts[";
    at += std::to_string(part);
    at += ']';
    return at;
}

// Whether `path` lies inside `folder`, both as they resolve; `relative` is
// then its name from the folder.
bool Inside(const fs::path& folder, const fs::path& path, std::string& relative) {
    // Both paths are resolved first, so a link or a ".." leading out of the folder shows as
    // outside. The error code overload reports a failure here instead of throwing.
    std::error_code failed;
    const fs::path base = fs::weakly_canonical(folder, failed);
    if (failed) return false;
    const fs::path full = fs::weakly_canonical(path, failed);
    if (failed) return false;
    const fs::path rel = full.lexically_relative(base);
    // For the folder /a/rig, /a/rig/img/x.png gives img/x.png, while /a/b.png gives ../b.png and
    // is outside. An empty result means that no relative path exists, as between different roots.
    if (rel.empty() || *rel.begin() == "..") return false;
    relative = rel.generic_string();
    return UnsafeImagePath(relative).empty();
}

// Looks among images as well as parts, because a new part's name is also the first choice for its
// image's name.
bool NameTaken(const Rig& rig, const std::string& name) {
    return std::any_of(rig.parts.begin(), rig.parts.end(),
                       [&](const MeshPart& p) { return p.name == name; }) ||
           std::any_of(rig.images.begin(), rig.images.end(),
                       [&](const RigImage& i) { return i.name == name; });
}

bool FileTaken(const Rig& rig, const std::string& file) {
    return std::any_of(rig.images.begin(), rig.images.end(),
                       [&](const RigImage& i) { return i.file == file; });
}

// `stem`, or stem-2, stem-3... the first that `taken` refuses.
template <class Taken>
std::string Unique(const std::string& stem, const std::string& suffix, Taken taken) {
    // The suffix stays last, so a second images/a.png becomes images/a-2.png and keeps its
    // extension.
    std::string name = stem + suffix;
    for (int n = 2; taken(name); ++n) name = stem + "-" + std::to_string(n) + suffix;
    return name;
}

// Reads and decodes the PNG at `path` as the rig's images are read: a
// regular file, within the limit, and only as far as its picture goes.
bool ReadPng(const std::string& path, Image& image, std::string& error) {
    const fs::path p(path);
    // A bare file name has no parent, so the current folder stands in for it.
    const std::string folder = p.has_parent_path() ? p.parent_path().string() : ".";
    const RigFileData data = FileSource()({RigInput::Image, path, folder, p.filename().string()});
    if (!data.error.empty()) {
        error = path + ": " + data.error;
        return false;
    }
    // Two messages are kept apart: a failed read also makes the decoding fail, and then the read's
    // own error says more than the decoder's.
    std::string reason;
    std::string readError;
    // The source gives either a function to read piece by piece or the whole bytes at once; the
    // function is used where there is one.
    const bool decoded = data.read ? DecodePngFrom(
                                         [&](unsigned char* into, std::size_t size) {
                                             return data.read(into, size, readError);
                                         },
                                         image, reason)
                                   : DecodePng(data.bytes, image, reason);
    if (!decoded) {
        error = path + ": " + (readError.empty() ? reason : readError);
        return false;
    }
    return true;
}

// The parts put in a new order, `order[n]` the old index of the part now
// n-th: their vertices and triangles moved with them, and every index of a
// part in the clips following.
void PermuteParts(Rig& rig, const std::vector<std::int32_t>& order) {
    // The vertices and triangles in front of the parts' belong to no part, so they are copied
    // first and keep their indices.
    const std::size_t ownVertices = OwnVertices(rig);
    const std::size_t ownTriangles = OwnTriangles(rig);
    std::vector<MeshVertex> vertices(
        rig.vertices.begin(), rig.vertices.begin() + static_cast<std::ptrdiff_t>(ownVertices));
    std::vector<MeshTriangle> triangles(
        rig.triangles.begin(), rig.triangles.begin() + static_cast<std::ptrdiff_t>(ownTriangles));
    // The new arrays are built aside, since the loop still reads the old ones through each part's
    // old offsets.
    std::vector<MeshPart> parts;
    std::vector<std::int32_t> newOf(order.size());
    for (std::size_t n = 0; n < order.size(); ++n) {
        MeshPart part = rig.parts[static_cast<std::size_t>(order[n])];
        // The inverse of `order`, for renumbering: the order 1, 2, 0 gives 2, 0, 1, so old part 0
        // is now part 2.
        newOf[static_cast<std::size_t>(order[n])] = static_cast<std::int32_t>(n);
        const auto first = static_cast<std::uint32_t>(vertices.size());
        vertices.insert(
            vertices.end(), rig.vertices.begin() + part.firstVertex,
            rig.vertices.begin() + part.firstVertex + static_cast<std::ptrdiff_t>(part.uv.size()));
        const auto firstTriangle = static_cast<std::uint32_t>(triangles.size());
        for (std::uint32_t t = 0; t < part.triangleCount; ++t) {
            MeshTriangle triangle = rig.triangles[part.firstTriangle + t];
            for (std::int32_t& v : triangle.v) {
                // Triangles hold indices into the rig's whole vertex array, so they shift with
                // their part: if its first vertex goes from 10 to 4, index 12 becomes 6.
                v = v - static_cast<std::int32_t>(part.firstVertex) +
                    static_cast<std::int32_t>(first);
            }
            triangles.push_back(triangle);
        }
        part.firstVertex = first;
        part.firstTriangle = firstTriangle;
        parts.push_back(std::move(part));
    }
    rig.vertices = std::move(vertices);
    rig.triangles = std::move(triangles);
    rig.parts = std::move(parts);
    for (Clip& clip : rig.clips) {
        for (PartTimeline& t : clip.parts) t.part = newOf[static_cast<std::size_t>(t.part)];
        // Renumbering can leave the timelines out of part order, which KeyPart relies on to find a
        // place. The stable sort keeps the channels of one part in the order they had.
        std::stable_sort(
            clip.parts.begin(), clip.parts.end(),
            [](const PartTimeline& a, const PartTimeline& b) { return a.part < b.part; });
        for (DrawOrderKey& key : clip.drawOrder) {
            // Only the numbers change; the same parts are still drawn in the same sequence.
            for (std::int32_t& p : key.parts) p = newOf[static_cast<std::size_t>(p)];
        }
    }
}

// The order that moves part `from` to `to`.
std::vector<std::int32_t> Moving(std::size_t parts, std::int32_t from, std::int32_t to) {
    // `to` is the place once the part is out. Of four parts, moving 0 to 2 gives 1, 2, 0, 3.
    // Moving from 2 back to 0 undoes it, which ReorderPart's Revert uses.
    std::vector<std::int32_t> order(parts);
    std::iota(order.begin(), order.end(), 0);
    order.erase(order.begin() + from);
    order.insert(order.begin() + to, from);
    return order;
}

}  // namespace

// An empty string means the part exists. Callers assign it straight to `error`, which also clears
// an old message.
std::string NoSuchPart(const Rig& rig, std::int32_t part) {
    if (part >= 0 && static_cast<std::size_t>(part) < rig.parts.size()) return {};
    return At(part) + ": no such part; the rig has " + std::to_string(rig.parts.size());
}

// AddImagePart

bool AddImagePart::Apply(Rig& rig, std::string& error) {
    // Fills in what was left open, the picture and the name, then appends a textured quad of four
    // vertices and two triangles.
    if (bone < 0 || static_cast<std::size_t>(bone) >= rig.bones.size()) {
        error = "bone: " + std::to_string(bone) + " names no bone; the rig has " +
                std::to_string(rig.bones.size());
        return false;
    }
    // Written for what passes, so NaN is refused along with 0, negatives and infinity.
    if (!(std::isfinite(scale) && scale > 0.0f)) {
        error = "scale: " + std::to_string(scale) + " is not a scale; it is more than 0";
        return false;
    }
    const fs::path source = fs::path(path).is_absolute() || folder.empty() || folder == "."
                                ? fs::path(path)
                                : fs::path(folder) / path;
    // The picture stays in the operation once read, so a redo brings back the same pixels even if
    // the file has changed or gone since.
    if (image.image.pixels.empty()) {
        RigImage read;
        if (!ReadPng(source.string(), read.image, error)) return false;
        std::string relative;
        if (Inside(folder.empty() ? "." : folder, source, relative)) {
            read.file = relative;
            // A picture in the rig's folder is named relative to it, and its path is built from
            // the folder as given, not as resolved.
            read.path = folder.empty() || folder == "." ? relative : folder + "/" + relative;
        } else {
            // One from elsewhere gets a free name under images/ for the rig, while `path` still
            // points to where it was read.
            read.file = Unique("images/" + source.stem().string(), ".png",
                               [&](const std::string& f) { return FileTaken(rig, f); });
            read.path = source.string();
        }
        image = std::move(read);
    }
    if (name.empty()) {
        // Stored in the operation like the picture, so a redo gives the part the same name.
        name = Unique(fs::path(image.file).stem().string(), "",
                      [&](const std::string& n) { return NameTaken(rig, n); });
    }
    // A name that was asked for is refused only if a part has it; an image's having it is settled
    // below with a number.
    if (std::any_of(rig.parts.begin(), rig.parts.end(),
                    [&](const MeshPart& p) { return p.name == name; })) {
        error = "name: \"" + ShownName(name) + "\" is already the name of a part";
        return false;
    }
    if (rig.vertices.size() + 4 > kMaxVertices || rig.triangles.size() + 2 > kMaxTriangles) {
        error = "the rig has as many vertices or triangles as a rig may";
        return false;
    }

    // An image the rig already has is shared and not added again; both its file and its path must
    // match.
    const auto found = std::find_if(rig.images.begin(), rig.images.end(), [&](const RigImage& i) {
        return i.file == image.file && i.path == image.path;
    });
    addedImage = found == rig.images.end();
    // Taken before the push_back, which would invalidate `found`. For a new image it is the old
    // count, just the index the push_back gives it.
    const auto imageIndex = static_cast<std::int32_t>(found - rig.images.begin());
    if (addedImage) {
        RigImage added = image;
        added.name = Unique(name, "", [&](const std::string& n) {
            return std::any_of(rig.images.begin(), rig.images.end(),
                               [&](const RigImage& i) { return i.name == n; });
        });
        rig.images.push_back(std::move(added));
    }

    // A quad of the picture's size, upright, centred on the bone's joint at
    // rest, shown there whatever frame the vertices are bound in.
    const std::vector<Matrix2D> skinning = RestSkinning(rig);
    const std::vector<Matrix2D> world = RestWorld(rig);
    // Only the joint's position, m02 and m12, is used; leaving out the bone's rotation is what
    // keeps the quad upright.
    const Matrix2D& at = world[static_cast<std::size_t>(bone)];
    // A picture 200 pixels wide at scale 0.5 reaches 50 to each side of the joint.
    const float halfW = 0.5f * scale * static_cast<float>(image.image.width);
    const float halfH = 0.5f * scale * static_cast<float>(image.image.height);
    const Point2D corners[4] = {{at.m02 - halfW, at.m12 + halfH},
                                {at.m02 + halfW, at.m12 + halfH},
                                {at.m02 + halfW, at.m12 - halfH},
                                {at.m02 - halfW, at.m12 - halfH}};
    // Pairs with the corners in order: the picture's first row, v = 0, goes to the side of larger
    // y.
    const TexCoord uv[4] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    MeshPart part;
    part.name = name;
    part.image = imageIndex;
    part.bone = bone;
    part.firstVertex = static_cast<std::uint32_t>(rig.vertices.size());
    part.firstTriangle = static_cast<std::uint32_t>(rig.triangles.size());
    part.triangleCount = 2;
    for (int k = 0; k < 4; ++k) {
        MeshVertex vertex{};
        vertex.boneIndex[0] = bone;
        vertex.weight[0] = 1.0f;
        vertex.influenceCount = 1;
        Point2D bind = corners[k];
        // In this frame the stored position is not where the vertex shows, so the one that shows
        // at the corner is worked out. Where that fails, the corner itself is stored.
        if (rig.bind == BindFrame::Joint &&
            !BindShowing(vertex, skinning, rig.skinning, corners[k], bind)) {
            bind = corners[k];
        }
        vertex.x = bind.x;
        vertex.y = bind.y;
        rig.vertices.push_back(vertex);
        part.uv.push_back(uv[k]);
    }
    // The triangles share the diagonal from the first corner to the third: with a first vertex of
    // 100 they are 100, 101, 102 and 100, 102, 103.
    const auto v = static_cast<std::int32_t>(part.firstVertex);
    rig.triangles.push_back({{v, v + 1, v + 2}});
    rig.triangles.push_back({{v, v + 2, v + 3}});
    rig.parts.push_back(std::move(part));
    return true;
}

// Cuts off just what Apply appended. A shared image was there before and stays.
void AddImagePart::Revert(Rig& rig) const {
    rig.vertices.resize(rig.vertices.size() - 4);
    rig.triangles.resize(rig.triangles.size() - 2);
    rig.parts.pop_back();
    if (addedImage) rig.images.pop_back();
}

// Counts only memory outside the object. The pixels weigh most: a picture of 200 by 100 takes
// 80,000 bytes.
std::size_t AddImagePart::Bytes() const {
    return path.capacity() + name.capacity() + folder.capacity() + image.name.capacity() +
           image.file.capacity() + image.path.capacity() +
           image.image.pixels.capacity() * sizeof(std::uint32_t);
}

// ReorderPart

bool ReorderPart::Apply(Rig& rig, std::string& error) {
    if (error = NoSuchPart(rig, part); !error.empty()) return false;
    if (to < 0 || static_cast<std::size_t>(to) >= rig.parts.size()) {
        error = At(part) + ": " + std::to_string(to) + " is no place in the draw order of " +
                std::to_string(rig.parts.size()) + " parts";
        return false;
    }
    // Cleared first, as a redo runs Apply again. The clips are copied only when one of them refers
    // to parts; otherwise the reorder does not change them.
    clips.clear();
    if (std::any_of(rig.clips.begin(), rig.clips.end(), [](const Clip& clip) {
            return !clip.parts.empty() || !clip.drawOrder.empty();
        })) {
        clips = rig.clips;
    }
    if (part != to) PermuteParts(rig, Moving(rig.parts.size(), part, to));
    return true;
}

// The clips are put back after the permutation, which would otherwise renumber the restored ones.
// The copy also returns their timelines in the very order they had before the sort.
void ReorderPart::Revert(Rig& rig) const {
    if (part != to) PermuteParts(rig, Moving(rig.parts.size(), to, part));
    if (!clips.empty()) rig.clips = clips;
}

std::size_t ReorderPart::Bytes() const {
    std::size_t bytes = 0;
    for (const Clip& clip : clips) bytes += ClipBytes(clip);
    return bytes;
}

// SetPartHidden, SetPartTint, SetPartBlend

bool SetPartHidden::Apply(Rig& rig, std::string& error) {
    if (error = NoSuchPart(rig, part); !error.empty()) return false;
    // The old value is read through this reference before it is overwritten, and on a redo it is
    // stored anew.
    bool& now = rig.parts[static_cast<std::size_t>(part)].hidden;
    oldHidden = now;
    now = hidden;
    return true;
}

void SetPartHidden::Revert(Rig& rig) const {
    rig.parts[static_cast<std::size_t>(part)].hidden = oldHidden;
}

std::size_t SetPartHidden::Bytes() const { return 0; }

bool SetPartTint::Apply(Rig& rig, std::string& error) {
    if (error = NoSuchPart(rig, part); !error.empty()) return false;
    std::uint32_t& now = rig.parts[static_cast<std::size_t>(part)].tint;
    oldTint = now;
    now = tint;
    return true;
}

void SetPartTint::Revert(Rig& rig) const {
    rig.parts[static_cast<std::size_t>(part)].tint = oldTint;
}

std::size_t SetPartTint::Bytes() const { return 0; }

bool SetPartBlend::Apply(Rig& rig, std::string& error) {
    if (error = NoSuchPart(rig, part); !error.empty()) return false;
    // An enum can hold a number cast from elsewhere, so the value is checked and not taken on its
    // type.
    if (blend != DrawBlend::Normal && blend != DrawBlend::Additive) {
        error = At(part) + ".blend: " + std::to_string(static_cast<int>(blend)) +
                " is no blend; it is normal or additive";
        return false;
    }
    DrawBlend& now = rig.parts[static_cast<std::size_t>(part)].blend;
    oldBlend = now;
    now = blend;
    return true;
}

void SetPartBlend::Revert(Rig& rig) const {
    rig.parts[static_cast<std::size_t>(part)].blend = oldBlend;
}

std::size_t SetPartBlend::Bytes() const { return 0; }

// MovePartVertices

bool MovePartVertices::Apply(Rig& rig, std::string& error) {
    if (error = NoSuchPart(rig, part); !error.empty()) return false;
    if (!std::isfinite(dx) || !std::isfinite(dy)) {
        error = At(part) + ": a move of " + std::to_string(dx) + ", " + std::to_string(dy) +
                " is not finite";
        return false;
    }
    const MeshPart& p = rig.parts[static_cast<std::size_t>(part)];
    // The indices count from the part's first vertex. They are all checked before the first move,
    // so a bad one leaves the part whole.
    for (const std::uint32_t v : vertices) {
        if (v >= p.uv.size()) {
            error = At(part) + ".vertices[" + std::to_string(v) +
                    "]: no such vertex; the part has " + std::to_string(p.uv.size());
            return false;
        }
    }
    // Only the joint frame needs the matrices; in the world frame the offset is added directly.
    const std::vector<Matrix2D> skinning =
        rig.bind == BindFrame::Joint ? RestSkinning(rig) : std::vector<Matrix2D>{};
    oldPositions.clear();
    oldPositions.reserve(vertices.size());
    // Positions are saved in a pass of their own, before anything moves. A vertex listed twice so
    // has its original position in both places, and `oldPositions` lines up with `vertices`.
    for (const std::uint32_t v : vertices) {
        MeshVertex& vertex = rig.vertices[p.firstVertex + v];
        oldPositions.push_back({vertex.x, vertex.y});
    }
    // Each moved where it shows at rest; a vertex listed twice moves once.
    std::vector<std::uint8_t> moved(p.uv.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        MeshVertex& vertex = rig.vertices[p.firstVertex + vertices[i]];
        if (moved[vertices[i]]) continue;
        moved[vertices[i]] = 1;
        if (rig.bind == BindFrame::World) {
            vertex.x += dx;
            vertex.y += dy;
            continue;
        }
        // The move is meant in shown space, so the vertex is taken there, shifted, and turned back
        // into its stored position. If no position can be found for it, it stays where it was.
        const Point2D shown = ShownAtRest(vertex, skinning, rig.skinning);
        Point2D bind;
        if (BindShowing(vertex, skinning, rig.skinning, {shown.x + dx, shown.y + dy}, bind)) {
            vertex.x = bind.x;
            vertex.y = bind.y;
        }
    }
    return true;
}

void MovePartVertices::Revert(Rig& rig) const {
    const MeshPart& p = rig.parts[static_cast<std::size_t>(part)];
    // Walks from the last to the first; the test before the decrement stops the unsigned counter
    // at 0, also for an empty list.
    for (std::size_t i = vertices.size(); i-- > 0;) {
        MeshVertex& vertex = rig.vertices[p.firstVertex + vertices[i]];
        vertex.x = oldPositions[i].x;
        vertex.y = oldPositions[i].y;
    }
}

std::size_t MovePartVertices::Bytes() const {
    return vertices.capacity() * sizeof(std::uint32_t) + oldPositions.capacity() * sizeof(Point2D);
}

}  // namespace skm
