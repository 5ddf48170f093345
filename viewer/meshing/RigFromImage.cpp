/*
 * Wraps a picture's mesh in a rig with one bone and one part, either from pixels already in memory
 * or from a PNG read through stdio. The file version decodes, hands the picture to the other, and
 * puts the path before whatever reason comes back. In both, `rig` is assigned only once everything
 * has succeeded.
 */
#include "viewer/meshing/RigFromImage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "skm/image/PngDecode.h"

namespace skm {

bool RigFromImage(const std::string& path, const Image& picture,
                  const MeshFromImageOptions& options, Rig& rig, std::string& error) {
    ImageMesh mesh;
    if (!MeshFromImage(picture, options, mesh, error)) return false;

    Rig made;
    made.bones.push_back(BoneSetup{-1, 0.0f, 0.0f, 0.0f});
    made.boneNames.push_back("root");
    // "art/cat.png" gives "cat"; a path ending in a slash gives nothing, hence the fallback.
    std::string name = std::filesystem::path(path).stem().string();
    if (name.empty()) name = "picture";
    made.images.push_back(RigImage{name, path, path, picture});

    // Halved as doubles, so an odd width keeps its half pixel: 101 gives 50.5.
    const double halfWidth = picture.width / 2.0;
    const double halfHeight = picture.height / 2.0;
    made.vertices.reserve(mesh.mesh.points.size());
    for (const PlanePoint& p : mesh.mesh.points) {
        MeshVertex vertex{};
        // The picture's centre becomes the origin. In a 200 x 100 picture the top left corner (0,
        // 0) lands at (-1, 0.5).
        vertex.x = static_cast<float>((p.x - halfWidth) / kPixelsPerUnit);
        vertex.y = static_cast<float>((halfHeight - p.y) / kPixelsPerUnit);
        vertex.boneIndex[0] = 0;
        vertex.weight[0] = 1.0f;
        vertex.influenceCount = 1;
        made.vertices.push_back(vertex);
    }
    // Turning y up turns the picture's counterclockwise triangles clockwise:
    // two corners swapped keep them counterclockwise in the world.
    made.triangles.reserve(mesh.mesh.triangles.size());
    for (const auto& t : mesh.mesh.triangles)
        made.triangles.push_back(MeshTriangle{{t[0], t[2], t[1]}});

    MeshPart part;
    part.name = name;
    part.image = 0;
    part.firstVertex = 0;
    // Matches the vertices index for index, since both follow the mesh's points.
    part.uv = std::move(mesh.uv);
    part.firstTriangle = 0;
    part.triangleCount = static_cast<std::uint32_t>(made.triangles.size());
    made.parts.push_back(std::move(part));
    rig = std::move(made);
    return true;
}

bool RigFromImageFile(const std::string& path, const MeshFromImageOptions& options, Rig& rig,
                      std::string& error) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                               &std::fclose);
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::string failed;
    const PngSource source = [&](unsigned char* into, std::size_t size) -> std::size_t {
        const std::size_t got = std::fread(into, 1, size, file.get());
        // A short read means either the end of the file or an error, and only ferror tells them
        // apart. The message is taken at once, before a later call can change errno.
        if (got < size && std::ferror(file.get())) failed = std::strerror(errno);
        return got;
    };
    Image picture;
    std::string reason;
    if (!DecodePngFrom(source, picture, reason)) {
        // A read error is the real cause, so it goes ahead of the decoder's own reason.
        error = path + ": " + (failed.empty() ? reason : failed);
        return false;
    }
    if (!RigFromImage(path, picture, options, rig, reason)) {
        error = path + ": " + reason;
        return false;
    }
    return true;
}

}  // namespace skm
