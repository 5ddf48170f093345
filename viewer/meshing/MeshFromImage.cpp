/*
 * Turns a picture into a textured triangle mesh in stages: the options and pixels are checked, the
 * opaque region is traced, simplified and triangulated, and each point gets its place on the
 * picture. Each stage that can fail writes its reason to `error` and returns early. The result
 * grows in a local mesh, so the caller's is replaced only on success.
 */
#include "viewer/meshing/MeshFromImage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "viewer/meshing/SimplifyOutline.h"

namespace skm {

namespace {

// Stream formatting drops trailing zeros, so a limit reads "16" where std::to_string would give
// "16.000000".
std::string Number(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

}  // namespace

std::string BadMeshOptions(const MeshFromImageOptions& options) {
    // The range tests on doubles are written as a negated "in range", so that NaN, which fails
    // every comparison, is refused too.
    if (!(options.threshold > 0.0 && options.threshold <= 1.0)) {
        return "the alpha threshold " + Number(options.threshold) + " is not in (0, 1]";
    }
    if (!(options.tolerance >= 0.0 && options.tolerance <= kMaxOutlineTolerance)) {
        return "the outline tolerance " + Number(options.tolerance) + " is not 0 to " +
               Number(kMaxOutlineTolerance) + " pixels";
    }
    if (!(options.spacing == 0.0 ||
          (options.spacing >= kMinMeshSpacing && options.spacing <= kMaxMeshSpacing))) {
        return "the mesh spacing " + Number(options.spacing) + " is not 0 or " +
               Number(kMinMeshSpacing) + " to " + Number(kMaxMeshSpacing) + " pixels";
    }
    if (!(options.minAngleDegrees >= 0.0 && options.minAngleDegrees <= 30.0)) {
        return "the smallest angle " + Number(options.minAngleDegrees) + " is not 0 to 30 degrees";
    }
    if (options.maxVertices < 3 || options.maxVertices > kMaxVertices) {
        return "the most vertices " + std::to_string(options.maxVertices) + " is not 3 to the " +
               std::to_string(kMaxVertices) + " a rig takes";
    }
    return "";
}

bool MeshFromImage(const Image& image, const MeshFromImageOptions& options, ImageMesh& mesh,
                   std::string& error) {
    if (std::string bad = BadMeshOptions(options); !bad.empty()) {
        error = bad;
        return false;
    }
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() !=
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
        error = "the picture has no pixels";
        return false;
    }
    // Alpha is the pixel's top byte. At a threshold of 0.5, 127 (0.498) is out and 128 (0.502) is
    // in.
    const auto opaque = [&](std::uint32_t pixel) {
        return static_cast<double>(pixel >> 24) / 255.0 >= options.threshold;
    };
    const std::size_t count =
        static_cast<std::size_t>(std::count_if(image.pixels.begin(), image.pixels.end(), opaque));
    if (count == 0) {
        error = "no pixel has an alpha of " + Number(options.threshold) + " or more";
        return false;
    }
    if (count == image.pixels.size()) {
        error = "every pixel has an alpha of " + Number(options.threshold) +
                " or more, so there is no outline to follow";
        return false;
    }

    ImageMesh made;
    std::vector<Ring> traced = TraceOutline(image, options.threshold);
    // Holes have negative areas, hence the absolute value. A lone opaque pixel among clear ones,
    // at threshold 0.5, traces to a diamond of area 0.5 and is dropped.
    std::erase_if(traced, [](const Ring& ring) { return std::abs(RingArea(ring)) < kMinRingArea; });
    if (traced.empty()) {
        error = "the opaque pixels are specks of less than " + Number(kMinRingArea) +
                " square pixels each";
        return false;
    }
    made.outline = SimplifyOutline(traced, options.tolerance);

    Refinement refinement;
    refinement.minAngleDegrees = options.minAngleDegrees;
    // With spacing 0, a 300 x 200 picture gets 30 and a 20 x 20 one gets the minimum of 4 rather
    // than 2.
    refinement.longestEdge =
        options.spacing > 0.0
            ? options.spacing
            : std::max(kMinMeshSpacing, std::max(image.width, image.height) / 10.0);
    // The triangulation's three far corners count among its points.
    refinement.maxPoints = options.maxVertices + 4;
    made.mesh = TriangulateRings(made.outline, refinement);
    // The cap leaves room for one vertex too many, so running over the limit can be seen here: for
    // 100 vertices it is 104, which less the three corners is 101.
    if (made.mesh.points.size() > options.maxVertices) {
        error = "the mesh would have more than " + std::to_string(options.maxVertices) +
                " vertices: a larger spacing makes fewer";
        return false;
    }
    if (made.mesh.triangles.empty()) {
        error = "the outline gave no triangles";
        return false;
    }
    // The uv entries must stay in the order of the points, as they are matched by index.
    made.uv.reserve(made.mesh.points.size());
    for (const PlanePoint& p : made.mesh.points) {
        made.uv.push_back(
            {static_cast<float>(p.x / image.width), static_cast<float>(p.y / image.height)});
    }
    mesh = std::move(made);
    return true;
}

}  // namespace skm
