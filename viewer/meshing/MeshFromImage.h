#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "skm/image/Image.h"
#include "skm/mesh/MeshPart.h"
#include "skm/rig/RigFile.h"
#include "viewer/meshing/Outline.h"
#include "viewer/meshing/Triangulation.h"

namespace skm {

// How a picture is meshed, each setting with its range.
struct MeshFromImageOptions {
    double threshold = 0.5;  // the alpha (0 to 1) a pixel needs to be meshed: (0, 1]
    double tolerance = 0.5;  // how far the outline may stray from the traced one, pixels: 0 to 16
    // The longest edge, pixels: 4 to 8192, or 0 for a tenth of the picture's
    // larger side (at least 4).
    double spacing = 0.0;
    double minAngleDegrees = 20.0;           // 0 to 30
    std::size_t maxVertices = kMaxVertices;  // 3 to a rig's kMaxVertices
};

// The ranges, for the messages and the command line.
inline constexpr double kMaxOutlineTolerance = 16.0;
inline constexpr double kMinMeshSpacing = 4.0;
inline constexpr double kMaxMeshSpacing = 8192.0;
// Islands and holes smaller than this (square pixels) are left out: specks
// and pinholes a mesh would only make tiny triangles of.
inline constexpr double kMinRingArea = 4.0;

// A picture's mesh: the outline it was made from (islands and holes, in
// the picture's pixels) and its triangles, with each point's place on the
// picture.
struct ImageMesh {
    std::vector<Ring> outline;
    PlanarMesh mesh;
    std::vector<TexCoord> uv;  // one per point: its pixel position over the picture's size
};

// Why `options` cannot mesh a picture, or empty when they can.
std::string BadMeshOptions(const MeshFromImageOptions& options);

// The picture's opaque pixels meshed: traced, simplified, triangulated and
// refined. On false `error` says why in a few words (no pixel opaque enough,
// every pixel opaque, an option out of range, more vertices than
// `maxVertices`) and `mesh` is left as it was.
bool MeshFromImage(const Image& image, const MeshFromImageOptions& options, ImageMesh& mesh,
                   std::string& error);

}  // namespace skm
