// libFuzzer target: any bytes as a picture and the settings it is meshed
// with. Meshing ends in a mesh that fills the traced outline exactly, with
// every triangle counterclockwise and inside it, every inner edge shared by
// two triangles and none longer than the spacing; or in a few words of
// error and the mesh untouched. Never a crash, a hang, a leak or undefined
// behaviour.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/MeshChecks.h"
#include "viewer/meshing/MeshFromImage.h"

using namespace skm;

namespace {

// A failed check names its line, so that the input it leaves says which.
void Require(bool condition, int line) {
    if (condition) return;
    std::fprintf(stderr, "meshing_fuzz: the check at line %d failed\n", line);
    std::abort();
}

}  // namespace

// The first bytes: width and height (1 to 64 each), the threshold, the
// tolerance, the spacing and how the rest is read: a bit a pixel (opaque
// or clear) or a byte a pixel (its alpha), round again where it runs out.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    Image image;
    image.width = 1 + data[0] % 64;
    image.height = 1 + data[1] % 64;
    MeshFromImageOptions options;
    options.threshold = data[2] / 255.0;  // 0 is refused
    options.tolerance = (data[3] % 33) / 4.0;
    options.spacing = data[4] < 16 ? 0.0 : 4.0 + (data[4] - 16) / 4.0;
    const bool bits = (data[5] & 1) != 0;
    const std::uint8_t* rest = data + 6;
    const std::size_t count = size - 6;
    image.pixels.resize(static_cast<std::size_t>(image.width) *
                        static_cast<std::size_t>(image.height));
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        std::uint32_t alpha = 0;
        if (count > 0) {
            alpha = bits ? ((rest[(i / 8) % count] >> (i % 8)) & 1) * 255u : rest[i % count];
        }
        image.pixels[i] = (alpha << 24) | 0x808080u;
    }

    ImageMesh mesh;
    mesh.outline = {{{1, 1}, {2, 1}, {1, 2}}};
    std::string error;
    if (!MeshFromImage(image, options, mesh, error)) {
        Require(!error.empty() && error.find('\n') == std::string::npos, __LINE__);
        Require(mesh.outline.size() == 1 && mesh.mesh.points.empty(), __LINE__);
        return 0;
    }
    const double spacing = options.spacing > 0.0
                               ? options.spacing
                               : std::max(4.0, std::max(image.width, image.height) / 10.0);
    const test::MeshQuality q =
        test::MeasureMesh(image, options.threshold, mesh.outline, mesh.mesh, 0.0);
    Require(!mesh.mesh.triangles.empty(), __LINE__);
    Require(q.inverted == 0, __LINE__);
    Require(q.overSharedEdges == 0, __LINE__);
    Require(q.strayEdges == 0, __LINE__);
    Require(q.outsidePoints == 0, __LINE__);
    Require(q.strayCentroids == 0, __LINE__);
    Require(std::abs(q.meshArea - q.outlineArea) <= 1e-6 * std::max(1.0, q.outlineArea), __LINE__);
    Require(q.longestEdge <= spacing + 1e-9, __LINE__);
    Require(mesh.uv.size() == mesh.mesh.points.size(), __LINE__);
    for (const TexCoord& uv : mesh.uv)
        Require(uv.u >= 0.0f && uv.u <= 1.0f && uv.v >= 0.0f && uv.v <= 1.0f, __LINE__);
    return 0;
}
