/*
 * Turns drawn pictures into triangle meshes and measures the result, instead of comparing it with
 * stored meshes. A shape is a yes or no for a point, combined from simpler ones and drawn into an
 * image, and MeshFromImage gives that image's outline, points and texture coordinates. MeasureMesh
 * then checks the mesh against both the picture and the outline. Some pictures are hard on
 * purpose, with thin columns, a narrow slit or a sharp wedge. The last tests cover refusals: the
 * exact message, and a mesh left as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/DrawnShapes.h"
#include "tests/support/MeshChecks.h"
#include "viewer/meshing/MeshFromImage.h"

namespace skm {
namespace {

using test::Box;
using test::Disc;
using test::DrawShape;
using test::Either;
using test::Less;
using test::Stroke;

// A shape to draw, the size of its picture, and how many outer rings and holes its outline must
// have.
struct DrawnCase {
    const char* name;
    int width;
    int height;
    test::Shape shape;
    std::size_t islands;
    std::size_t holes;
};

// A letter P: a stem and a bowl round a hole.
test::Shape LetterP() {
    // The hole is the bowl drawn smaller, which leaves a band of even width: the stem is 44 - 20 =
    // 24 wide, and so is the bowl's curve, at 45 - 21.
    return Either(Box(20, 20, 44, 180), Less(Either(Box(20, 20, 90, 110), Disc(90, 65, 45)),
                                             Either(Box(44, 44, 90, 86), Disc(90, 65, 21))));
}

std::vector<DrawnCase> DrawnCases() {
    return {
        {"disc", 200, 200, Disc(100, 100, 80), 1, 0},
        {"ring", 200, 200, Less(Disc(100, 100, 80), Disc(100, 100, 40)), 1, 1},
        {"letter", 160, 200, LetterP(), 1, 1},
        {"islands", 240, 120, Either(Disc(60, 60, 45), Box(130, 20, 220, 100)), 2, 0},
        {"stroke", 220, 120, Stroke(20, 100, 200, 20, 4), 1, 0},
        // A disc cut almost in two by a slit one pixel wide.
        {"gap", 200, 200, Less(Disc(100, 100, 80), Box(99.9, 10, 101.1, 160)), 1, 0},
        // A wedge of 25 degrees: less than the 60 that refinement needs of an
        // outline to be sure of its angles, though its tip is blunt in pixels.
        {"wedge", 220, 120,
         [](double x, double y) {
             // The edges rise and fall by 0.22 for each pixel across, an angle of about 12.4
             // degrees each, which makes the 25 between them.
             return x >= 10 && x <= 210 && std::abs(y - 60) <= (x - 10) * 0.22;
         },
         1, 0},
    };
}

TEST(MeshFromImageTest, DrawnShapesMeetTheQualityBounds) {
    for (const DrawnCase& c : DrawnCases()) {
        SCOPED_TRACE(c.name);
        const Image image = DrawShape(c.width, c.height, c.shape);
        MeshFromImageOptions options;
        options.spacing = 16.0;
        ImageMesh mesh;
        std::string error;
        ASSERT_TRUE(MeshFromImage(image, options, mesh, error)) << error;
        std::size_t islands = 0, holes = 0;
        // The sign of a ring's area tells its kind: positive for the outside of an island,
        // otherwise a hole. The ring case must therefore give one of each.
        for (const Ring& ring : mesh.outline) (RingArea(ring) > 0.0 ? islands : holes) += 1;
        EXPECT_EQ(islands, c.islands);
        EXPECT_EQ(holes, c.holes);

        const test::MeshQuality q = test::MeasureMesh(image, options.threshold, mesh.outline,
                                                      mesh.mesh, 2.0 * options.spacing);
        // Not 1, because the mesh follows a simplified outline, which may cut off slivers of
        // opaque pixels.
        EXPECT_GE(q.Coverage(), 0.995);
        EXPECT_EQ(q.transparentCentroids, 0u);
        EXPECT_EQ(q.inverted, 0u);
        EXPECT_GE(q.smallestArea, 1.0);
        EXPECT_GE(q.smallestAngle, 20.0);
        // The small addition allows for rounding in the measured length, not for longer edges.
        EXPECT_LE(q.longestEdge, options.spacing + 1e-9);
        EXPECT_EQ(q.overSharedEdges, 0u);
        EXPECT_EQ(q.strayEdges, 0u);
        EXPECT_EQ(q.outsidePoints, 0u);
        EXPECT_EQ(q.strayCentroids, 0u);
        // The triangles must fill the outline with no gap or overlap. The margin grows with the
        // shape: an outline of 20000 square pixels allows a difference of 0.02.
        EXPECT_NEAR(q.meshArea, q.outlineArea, 1e-6 * q.outlineArea);
        // Stops the test on a mismatch, as the loop reads both lists by one index.
        ASSERT_EQ(mesh.uv.size(), mesh.mesh.points.size());
        for (std::size_t i = 0; i < mesh.uv.size(); ++i) {
            // A texture coordinate is the point's position divided by the picture's size, so x =
            // 100 in a picture 200 wide gives 0.5. v grows in the same direction as y, with no
            // flip.
            EXPECT_FLOAT_EQ(mesh.uv[i].u, static_cast<float>(mesh.mesh.points[i].x / c.width));
            EXPECT_FLOAT_EQ(mesh.uv[i].v, static_cast<float>(mesh.mesh.points[i].y / c.height));
        }
    }
}

TEST(MeshFromImageTest, TheSpacingBoundsEveryEdge) {
    const Image image = DrawShape(200, 200, Disc(100, 100, 80));
    std::size_t previous = 0;
    // Each spacing is half of the one before, so the number of points must rise every time.
    for (const double spacing : {40.0, 20.0, 10.0}) {
        MeshFromImageOptions options;
        options.spacing = spacing;
        ImageMesh mesh;
        std::string error;
        ASSERT_TRUE(MeshFromImage(image, options, mesh, error)) << error;
        // 0.5 is the default threshold, which these options leave as it is.
        const test::MeshQuality q = test::MeasureMesh(image, 0.5, mesh.outline, mesh.mesh, 0.0);
        EXPECT_LE(q.longestEdge, spacing + 1e-9);
        EXPECT_GE(q.smallestAngle, 20.0);
        EXPECT_GT(mesh.mesh.points.size(), previous);
        previous = mesh.mesh.points.size();
    }
}

TEST(MeshFromImageTest, TheSpacingHoldsInShapesAPixelOrTwoWide) {
    // Columns a pixel or two wide, and at a low threshold the outline half
    // way to the next pixel's centre: an edge across one joins points a
    // segment apart, so the segments must be split finer than the angle
    // asks.
    const Image image = DrawShape(32, 27, [](double x, double) {
        // The pattern repeats every 16 pixels: columns 1, 4, 5 and 8, then 17, 20, 21 and 24. That
        // gives strips one, two and one pixel wide.
        const int column = static_cast<int>(x) % 16;
        return column == 1 || column == 4 || column == 5 || column == 8;
    });
    for (const double threshold : {0.5, 0.13}) {
        MeshFromImageOptions options;
        options.threshold = threshold;
        // The smallest spacing accepted other than 0, and so the hardest to keep to.
        options.spacing = 4.0;
        ImageMesh mesh;
        std::string error;
        ASSERT_TRUE(MeshFromImage(image, options, mesh, error)) << error;
        const test::MeshQuality q =
            test::MeasureMesh(image, threshold, mesh.outline, mesh.mesh, 0.0);
        // No allowance for rounding here: the bound has to hold as it stands.
        EXPECT_LE(q.longestEdge, 4.0) << threshold;
        EXPECT_EQ(q.inverted, 0u) << threshold;
        EXPECT_NEAR(q.meshArea, q.outlineArea, 1e-6 * q.outlineArea) << threshold;
    }
}

TEST(MeshFromImageTest, AnOutlineAlongTheEdgeOfEverythingIsKept) {
    // A lattice of small holes whose tops lie a sixteenth of a pixel inside
    // the island's long top edge: that edge then crosses triangles that
    // reach out to the far corners the triangulation starts from.
    const Image image = DrawShape(37, 43, [](double x, double y) {
        // Pixels are numbered along the rows, and each group of eight takes its bits from one of
        // two bytes, lowest bit first. Pixel 3 reads bit 3 of 0x68 and is set, while pixel 9 reads
        // bit 1 of 0xFD and is not. As 37 is no multiple of 8, the pattern shifts from row to row.
        const int i = static_cast<int>(y) * 37 + static_cast<int>(x);
        const int byte = (i / 8) % 2 == 0 ? 0x68 : 0xFD;
        return ((byte >> (i % 8)) & 1) != 0;
    });
    MeshFromImageOptions options;
    // The highest threshold allowed, so only fully opaque pixels count as inside.
    options.threshold = 1.0;
    options.tolerance = 6.0;
    options.spacing = 63.75;
    ImageMesh mesh;
    std::string error;
    ASSERT_TRUE(MeshFromImage(image, options, mesh, error)) << error;
    const test::MeshQuality q = test::MeasureMesh(image, 1.0, mesh.outline, mesh.mesh, 0.0);
    EXPECT_EQ(q.strayCentroids, 0u);
    EXPECT_NEAR(q.meshArea, q.outlineArea, 1e-6 * q.outlineArea);
    EXPECT_EQ(q.strayEdges, 0u);
}

TEST(MeshFromImageTest, BadPicturesAndSettingsAreRefusedAndChangeNothing) {
    const Image disc = DrawShape(64, 64, Disc(32, 32, 20));
    // A box outside the picture, which leaves every pixel clear.
    const Image clear = DrawShape(64, 64, Box(-1, -1, -1, -1));
    const Image full = DrawShape(64, 64, Box(0, 0, 64, 64));
    // One pixel in each block of 8 by 8, so each speck covers 1 square pixel, below the 4 an
    // island needs.
    const Image specks = DrawShape(64, 64, [](double x, double y) {
        return static_cast<int>(x) % 8 == 3 && static_cast<int>(y) % 8 == 3;
    });
    // Starts from the defaults and changes one setting, so that a refusal can have only one cause.
    const auto with = [](auto change) {
        MeshFromImageOptions options;
        change(options);
        return options;
    };
    struct Bad {
        const char* name;
        // A reference, so the cases share the pictures drawn above. The empty Image written in the
        // list lives as long as the array, because the braces bind it directly.
        const Image& image;
        MeshFromImageOptions options;
        std::string error;
    };
    // The NaN case matters because every ordered comparison with NaN is false: a test for being
    // too low or too high would let it through, while a test for being in range refuses it.
    const Bad cases[] = {
        {"clear", clear, {}, "no pixel has an alpha of 0.5 or more"},
        {"full",
         full,
         {},
         "every pixel has an alpha of 0.5 or more, so there is no outline to follow"},
        {"specks", specks, {}, "the opaque pixels are specks of less than 4 square pixels each"},
        {"empty", Image{}, {}, "the picture has no pixels"},
        {"zero threshold", disc, with([](auto& o) { o.threshold = 0.0; }),
         "the alpha threshold 0 is not in (0, 1]"},
        {"high threshold", disc, with([](auto& o) { o.threshold = 1.5; }),
         "the alpha threshold 1.5 is not in (0, 1]"},
        {"nan threshold", disc, with([](auto& o) { o.threshold = std::nan(""); }),
         "the alpha threshold nan is not in (0, 1]"},
        {"tolerance", disc, with([](auto& o) { o.tolerance = -1.0; }),
         "the outline tolerance -1 is not 0 to 16 pixels"},
        {"spacing", disc, with([](auto& o) { o.spacing = 2.0; }),
         "the mesh spacing 2 is not 0 or 4 to 8192 pixels"},
        {"angle", disc, with([](auto& o) { o.minAngleDegrees = 35.0; }),
         "the smallest angle 35 is not 0 to 30 degrees"},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        ImageMesh mesh;
        // A marker outline of three points. It must still be there after the refusal, which shows
        // that the caller's mesh was not cleared or partly filled.
        mesh.outline = {{{1, 2}, {3, 4}, {5, 7}}};
        std::string error;
        EXPECT_FALSE(MeshFromImage(c.image, c.options, mesh, error));
        EXPECT_EQ(error, c.error);
        ASSERT_EQ(mesh.outline.size(), 1u);
        EXPECT_EQ(mesh.outline[0].size(), 3u);
        EXPECT_TRUE(mesh.mesh.points.empty());
    }
}

TEST(MeshFromImageTest, AMeshOfMoreVerticesThanAllowedIsRefused) {
    const Image image = DrawShape(200, 200, Disc(100, 100, 80));
    MeshFromImageOptions options;
    // The disc covers about 20100 square pixels. Even triangles with sides of 4 need about one
    // point for each 13.9 of them, near 1450 in all, so a limit of 1000 must be passed.
    options.spacing = 4.0;
    options.maxVertices = 1000;
    ImageMesh mesh;
    std::string error;
    EXPECT_FALSE(MeshFromImage(image, options, mesh, error));
    EXPECT_EQ(error, "the mesh would have more than 1000 vertices: a larger spacing makes fewer");
    EXPECT_TRUE(mesh.mesh.points.empty());

    // One above the most a rig takes. The setting itself is now refused, with a message different
    // from the one for a mesh that grew too large.
    options.maxVertices = kMaxVertices + 1;
    EXPECT_FALSE(MeshFromImage(image, options, mesh, error));
    EXPECT_EQ(error, "the most vertices 500001 is not 3 to the 500000 a rig takes");
}

}  // namespace
}  // namespace skm
