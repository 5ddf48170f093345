#include <gtest/gtest.h>

#include "tests/support/AllocationCounter.h"
#include "tests/support/RecordingDraw.h"
#include "viewer/draw/TexturedParts.h"

using namespace skm;

namespace {

// One bone at the origin; two parts over six vertices: a square showing a
// region of a 200 x 100 texture, then a triangle showing all of another.
struct Fixture {
    BoneSetup bones[1] = {{-1, 0.0f, 0.0f, 0.0f}};
    CSkeleton skeleton{bones};
    std::vector<MeshVertex> vertices;
    std::vector<MeshTriangle> triangles = {{{0, 1, 2}}, {{0, 2, 3}}, {{4, 5, 6}}};
    std::vector<MeshPart> parts;
    // The engine's two textures: the square's 200 x 100, the glow's 64 x 64.
    const CTexturedParts::Texture textures[2] = {{7, 200, 100}, {9, 64, 64}};

    Fixture() {
        for (const auto& [x, y] : {std::pair{-1.0f, 1.0f},
                                   {1.0f, 1.0f},
                                   {1.0f, -1.0f},
                                   {-1.0f, -1.0f},
                                   {2.0f, 0.0f},
                                   {3.0f, 0.0f},
                                   {2.0f, 1.0f}}) {
            MeshVertex v{};
            v.x = x;
            v.y = y;
            v.influenceCount = 1;
            v.weight[0] = 1.0f;
            vertices.push_back(v);
        }
        MeshPart square;
        square.name = "square";
        square.image = 0;
        square.hasRegion = true;
        square.region = {50, 20, 100, 40};
        square.tint = 0x80FF8040;
        square.firstVertex = 0;
        square.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        square.firstTriangle = 0;
        square.triangleCount = 2;
        MeshPart glow;
        glow.name = "glow";
        glow.image = 1;
        glow.blend = DrawBlend::Additive;
        glow.firstVertex = 4;
        glow.uv = {{0, 1}, {1, 1}, {0.5f, 0}};
        glow.firstTriangle = 2;
        glow.triangleCount = 1;
        parts = {square, glow};
        skeleton.Init();
    }
};

TEST(TexturedPartsTest, PartsAreDrawnInOrderWithTheirRegionsTintsAndBlends) {
    Fixture f;
    CSkinnedMesh mesh(f.skeleton, f.vertices, f.triangles);
    mesh.Update();
    CTexturedParts parts;
    parts.Bind(f.parts, f.textures, f.vertices.size(), f.triangles);
    RecordingDraw draw;
    const View view{1.0, 0.0, 100.0};
    parts.Render(draw, view, mesh);

    ASSERT_EQ(draw.calls.size(), 3u);  // the screen size, then a call a part
    const DrawCall& square = draw.calls[1];
    EXPECT_EQ(square.texture, 7u);
    EXPECT_EQ(square.blend, DrawBlend::Normal);
    EXPECT_EQ(square.indices, (std::vector<std::int32_t>{0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(square.vertices.size(), 4u);
    // (-1, 1) through the view: 400 + 100 x (-1 - 1), 300 - 100 x 1.
    EXPECT_EQ(square.vertices[0].x, 200.0f);
    EXPECT_EQ(square.vertices[0].y, 200.0f);
    EXPECT_EQ(square.vertices[0].colour, 0x80FF8040u);
    // The region's corners across the texture: (50, 20) and (150, 60) of 200 x 100.
    EXPECT_EQ(square.vertices[0].u, 0.25f);
    EXPECT_EQ(square.vertices[0].v, 0.2f);
    EXPECT_EQ(square.vertices[2].u, 0.75f);
    EXPECT_EQ(square.vertices[2].v, 0.6f);
    const DrawCall& glow = draw.calls[2];
    EXPECT_EQ(glow.texture, 9u);
    EXPECT_EQ(glow.blend, DrawBlend::Additive);
    EXPECT_EQ(glow.indices, (std::vector<std::int32_t>{0, 1, 2}))
        << "counted from the part's first";
    ASSERT_EQ(glow.vertices.size(), 3u);
    EXPECT_EQ(glow.vertices[2].u, 0.5f) << "a part without a region spans its whole texture";
    EXPECT_EQ(glow.vertices[2].v, 0.0f);
    EXPECT_EQ(glow.vertices[2].x, 500.0f);
    EXPECT_EQ(glow.vertices[2].y, 200.0f);
    EXPECT_EQ(glow.vertices[2].colour, 0xFFFFFFFFu);
}

TEST(TexturedPartsTest, PartsFollowTheSkinAndDrawingAllocatesNothing) {
    Fixture f;
    CSkinnedMesh mesh(f.skeleton, f.vertices, f.triangles);
    CTexturedParts parts;
    parts.Bind(f.parts, f.textures, f.vertices.size(), f.triangles);
    // A drawer that keeps the one vertex it is asked to, in room it already has.
    struct Probe final : IDraw {
        DrawVertex seen{};
        void DrawLine(float, float, float, float, std::uint32_t) override {}
        void DrawRect(float, float, float, float, std::uint32_t) override {}
        void GetScreenSize(float& w, float& h) override {
            w = 800.0f;
            h = 600.0f;
        }
        void DrawTriangles(std::span<const DrawVertex> v, std::span<const std::int32_t>,
                           std::uint32_t texture, DrawBlend) override {
            if (texture == 9u) seen = v[1];
        }
    } probe;
    f.skeleton.Angle(0) = 1.5707964f;
    f.skeleton.UpdateTransforms();
    mesh.Update();
    parts.Render(probe, View{}, mesh);  // the first may make room
    const std::size_t before = CurrentAllocations().allocations;
    parts.Render(probe, View{}, mesh);
    EXPECT_EQ(CurrentAllocations().allocations, before);
    // (3, 0) turned a quarter turn about the origin is (0, 3).
    EXPECT_NEAR(probe.seen.x, 400.0f, 1e-3f);
    EXPECT_NEAR(probe.seen.y, 150.0f, 1e-3f);
}

// A triangle naming a vertex outside its part, or a mesh of another size
// than the parts were bound for, draws nothing rather than reading past it.
TEST(TexturedPartsTest, TrianglesOutsideTheirPartAreNotDrawn) {
    Fixture f;
    f.triangles[2] = {{4, 5, 1}};  // vertex 1 is the square's
    CSkinnedMesh mesh(f.skeleton, f.vertices, f.triangles);
    mesh.Update();
    CTexturedParts parts;
    parts.Bind(f.parts, f.textures, f.vertices.size(), f.triangles);
    RecordingDraw draw;
    parts.Render(draw, View{}, mesh);
    ASSERT_EQ(draw.calls.size(), 2u) << "the square's call alone";
    EXPECT_EQ(draw.calls[1].texture, 7u);
    parts.Bind(f.parts, f.textures, f.vertices.size() + 1, f.triangles);
    draw.calls.clear();
    parts.Render(draw, View{}, mesh);
    EXPECT_TRUE(draw.calls.empty());
}

}  // namespace

// A clip's look: a tint and an image changed on the parts that change, a
// part shown no image left out of the drawing, and the look given back.
TEST(TexturedPartsTest, ALookChangesTintsImagesAndWhichPartsAreDrawn) {
    Fixture f;
    f.parts[1].hidden = true;  // the glow, shown by a clip only
    CSkinnedMesh mesh(f.skeleton, f.vertices, f.triangles);
    mesh.Update();
    CTexturedParts parts;
    parts.Bind(f.parts, f.textures, f.vertices.size(), f.triangles);
    const auto drawn = [&] {
        RecordingDraw draw;
        parts.Render(draw, View{1.0, 0.0, 100.0}, mesh);
        return std::vector<DrawCall>(draw.calls.begin() + 1, draw.calls.end());
    };
    ASSERT_EQ(drawn().size(), 1u) << "a hidden part is not drawn";

    // The square shows the glow's 64 x 64 image through its own region, in a
    // new tint; the glow is shown.
    const std::uint32_t tints[] = {0xFF102030, 0xFFFFFFFF};
    const std::int32_t images[] = {1, 1};
    parts.Look(tints, images);
    auto calls = drawn();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].texture, 9u);
    EXPECT_EQ(calls[0].vertices[0].colour, 0xFF102030u);
    // The region (50, 20) to (150, 60) across 64 x 64.
    EXPECT_EQ(calls[0].vertices[2].u, static_cast<float>(150.0 / 64.0));
    EXPECT_EQ(calls[0].vertices[2].v, static_cast<float>(60.0 / 64.0));
    EXPECT_EQ(calls[1].texture, 9u);
    EXPECT_EQ(calls[1].vertices[2].u, 0.5f);

    // Back to the rest look: everything as Bind left it.
    const std::uint32_t restTints[] = {0x80FF8040, 0xFFFFFFFF};
    const std::int32_t restImages[] = {0, -1};
    parts.Look(restTints, restImages);
    calls = drawn();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].texture, 7u);
    EXPECT_EQ(calls[0].vertices[0].colour, 0x80FF8040u);
    EXPECT_EQ(calls[0].vertices[2].u, 0.75f);
    EXPECT_EQ(calls[0].vertices[2].v, 0.6f);

    // The glove drawn first, then the square; an order naming a part that
    // is not there draws what it names.
    const std::int32_t shown[] = {0, 1};
    const std::int32_t glowFirst[] = {1, 0};
    parts.Look(restTints, shown, glowFirst);
    calls = drawn();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].texture, 9u);
    EXPECT_EQ(calls[1].texture, 7u);
    const std::int32_t unknown[] = {5, 0};
    parts.Look(restTints, shown, unknown);
    calls = drawn();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].texture, 7u);
    parts.Look(restTints, shown);
    calls = drawn();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].texture, 7u) << "no order: the parts' own";
    parts.Look(restTints, restImages);

    // A look for another number of parts changes nothing.
    const std::int32_t three[] = {1, 1, 1};
    const std::uint32_t threeTints[] = {0, 0, 0};
    parts.Look(threeTints, three);
    EXPECT_EQ(drawn().size(), 1u);
}
