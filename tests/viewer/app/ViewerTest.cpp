#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "skm/ik/IkSolver.h"
#include "skm/import/OpenRig.h"
#include "skm/rig/RigBounds.h"
#include "skm/rig/RigFile.h"
#include "tests/support/RecordingDraw.h"
#include "tests/support/RecordingEngine.h"
#include "viewer/app/Application.h"
#include "viewer/app/BonePicking.h"
#include "viewer/app/Camera.h"
#include "viewer/app/FrameCallbacks.h"
#include "viewer/app/Panel.h"
#include "viewer/app/Viewer.h"
#include "viewer/app/WeightColours.h"
#include "viewer/draw/EnginePointer.h"

using namespace skm;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// World to screen, as the scene maps it: 50 pixels a unit, y up, the origin
// at (400, 300).
ScreenPoint Screen(float x, float y) { return MapToScreen(ScreenCentre(800, 600), x, y); }

// The program's rig made anew for each test, in its rest pose, with the
// recording engine behind g_hge and the viewer as at start.
class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_recorder.Reset();
        g_hge = &g_recorder;
        Use(BuiltInRig());
    }
    void TearDown() override {
        MakeCrowd(1);
        UseRig(BuiltInRig());
        ResetViewer(false);
        g_hge = nullptr;
    }

    void Use(const Rig& rig) {
        UseRig(rig);
        ASSERT_TRUE(g_skeleton.Init());
        ResetViewer(false);
    }

    // One frame of the viewer's input: the pointer at `at`, the button as
    // given, `pressed` when it went down for this frame.
    void Mouse(ScreenPoint at, bool held, bool pressed = false) {
        g_recorder.mouseX = at.x;
        g_recorder.mouseY = at.y;
        g_recorder.keysDown.clear();
        g_recorder.keysWentDown.clear();
        if (held) g_recorder.keysDown.insert(HGEK_LBUTTON);
        if (pressed) g_recorder.keysWentDown.insert(HGEK_LBUTTON);
        EXPECT_FALSE(ViewerUpdate());
    }

    void Drag(ScreenPoint from, ScreenPoint to) {
        Mouse(from, true, true);
        Mouse(to, true);
        Mouse(to, false);
    }

    void Tap(int key) {
        g_recorder.keysWentDown = {key};
        g_recorder.keysDown = {key};
        ViewerUpdate();
        g_recorder.keysWentDown.clear();
        g_recorder.keysDown.clear();
    }

    std::vector<float> Angles() const {
        std::vector<float> a;
        for (const Bone& b : g_skeleton.Bones()) a.push_back(b.angle);
        return a;
    }

    std::vector<DrawCall> Scene() {
        RecordingDraw draw;
        RenderScene(draw);
        return draw.calls;
    }
};

Rig ShippedRig(const std::string& name) {
    const RigLoad load = LoadRigFile(std::string(SKM_SOURCE_DIR) + "/rigs/" + name);
    EXPECT_TRUE(load.rig.has_value()) << load.error;
    return load.rig.value_or(BuiltInRig());
}

struct DragCase {
    const char* name;
    const char* rig;  // a shipped rig, or null for the built-in one
    int bone;
    Point2D grab;      // world point on the bone's drawing, pressed
    Point2D target;    // world point it is dragged to
    float angle;       // the bone's angle afterwards, relative to its parent
    View view = {};    // the view the scene is drawn through,
    bool fit = false;  // or else the rig's framing
};

void PrintTo(const DragCase& c, std::ostream* out) { *out << c.name; }

class ViewerDragTest : public ViewerTest, public ::testing::WithParamInterface<DragCase> {};

// Pressed on the bone's line near its far end, dragged to the target: the
// line then points at the target, and no other bone's angle changed; at any
// zoom, wherever the view is.
TEST_P(ViewerDragTest, DraggingABoneFromItsTipPointsItAtTheTarget) {
    const DragCase& c = GetParam();
    if (c.rig != nullptr) Use(ShippedRig(c.rig));
    g_viewer.view = c.view;
    if (c.fit) {
        FitViewToRig();
        EXPECT_NE(g_viewer.view, View{}) << "the rig is framed by fitting";
    }
    const auto screen = [&](Point2D p) {
        return g_viewer.view.ToScreen(ScreenCentre(800, 600), p.x, p.y);
    };
    std::vector<float> expected = Angles();
    expected[static_cast<std::size_t>(c.bone)] = c.angle;

    Mouse(screen(c.grab), true, true);
    EXPECT_EQ(g_viewer.selected, c.bone);
    EXPECT_EQ(Angles()[static_cast<std::size_t>(c.bone)], 0.0f) << "a press alone turns nothing";
    Mouse(screen(c.target), true);
    Mouse(screen(c.target), false);

    const std::vector<float> after = Angles();
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_NEAR(after[i], expected[i], 1e-6f) << "bone " << i;
    }
    EXPECT_EQ(g_viewer.selected, c.bone) << "the bone stays picked";
    EXPECT_FALSE(g_viewer.dragging);
}

INSTANTIATE_TEST_SUITE_P(
    Bones, ViewerDragTest,
    ::testing::Values(
        DragCase{"root_up", nullptr, 0, {1.6f, 0.0f}, {0.0f, 2.0f}, kPi / 2},
        DragCase{"bone2_down", nullptr, 2, {5.6f, 0.0f}, {4.0f, -3.0f}, -kPi / 2},
        // Bones 3 and 4 lie on one another at rest: the one drawn last, 4, is picked.
        DragCase{"bone4_back_and_up", nullptr, 4, {6.8f, 0.0f}, {5.0f, 1.0f}, 3 * kPi / 4},
        // The tree's trunk is drawn up from its joint at (0, -3) to the fork,
        // a quarter turn from its x axis: pointing that line right is -90°.
        DragCase{"tree_trunk_right", "tree.json", 1, {0.0f, -1.4f}, {2.0f, -3.0f}, -kPi / 2},
        DragCase{"root_up_zoomed_in",
                 nullptr,
                 0,
                 {1.6f, 0.0f},
                 {0.0f, 1.0f},
                 kPi / 2,
                 View{1.0, 0.5, 200.0}},
        DragCase{"bone2_down_zoomed_out_and_panned",
                 nullptr,
                 2,
                 {5.6f, 0.0f},
                 {4.0f, -3.0f},
                 -kPi / 2,
                 View{-3.0, 2.0, 20.0}},
        // The squid is framed by fitting (it is taller than the standard
        // view); its front tentacle hangs from (-0.93, -0.15).
        DragCase{"squid_tentacle_right_fitted",
                 "squid.json",
                 20,
                 {-0.93f, -1.8f},
                 {1.5f, -0.15f},
                 kPi / 2,
                 View{},
                 true}),
    [](const ::testing::TestParamInfo<DragCase>& info) { return info.param.name; });

// A bone that does not inherit its parent's rotation is dragged as any
// other: its angle is then the world direction it points in. Bone 1 of the
// built-in rig turned up a quarter, bone 2 (not inheriting it) pointing
// along world x from (2, 2); dragged from its tip to (2, 4), straight above
// its joint, it points up: an angle of pi/2, where a bone that inherits
// rotation would have 0 under its parent's pi/2.
TEST_F(ViewerTest, ABoneThatInheritsNoRotationPointsWhereItIsDragged) {
    Rig rig = BuiltInRig();
    rig.bones[1].angle = kPi / 2;
    rig.bones[2].inheritRotation = false;
    Use(rig);
    const Bone& bone = g_skeleton.Bones()[2];
    ASSERT_NEAR(bone.world.m02, 2.0f, 1e-6f);
    ASSERT_NEAR(bone.world.m12, 2.0f, 1e-6f);
    ASSERT_NEAR(bone.world.m00, 1.0f, 1e-6f) << "along world x at rest";
    Mouse(Screen(3.6f, 2.0f), true, true);
    ASSERT_EQ(g_viewer.selected, 2);
    Mouse(Screen(2.0f, 4.0f), true);
    Mouse(Screen(2.0f, 4.0f), false);
    EXPECT_NEAR(g_skeleton.Bones()[2].angle, kPi / 2, 1e-6f);
    EXPECT_NEAR(std::atan2(bone.world.m10, bone.world.m00), kPi / 2, 1e-6f);
    EXPECT_NEAR(g_skeleton.Bones()[1].angle, kPi / 2, 0.0f) << "its parent stays";
}

// The wheel zooms about the pointer, the right or middle button drags the
// view, and Home frames the rig again.
TEST_F(ViewerTest, TheWheelZoomsAboutThePointerTheButtonsPanAndHomeFits) {
    const ScreenPoint centre = ScreenCentre(800, 600);
    const ScreenPoint pointer = {650.0f, 120.0f};
    const WorldPoint under = g_viewer.view.ToWorld(centre, pointer);
    g_recorder.mouseX = pointer.x;
    g_recorder.mouseY = pointer.y;
    g_recorder.wheel = 2;
    ViewerUpdate();
    g_recorder.wheel = 0;
    EXPECT_DOUBLE_EQ(g_viewer.view.scale, 50.0 * 1.25 * 1.25);
    const ScreenPoint still = g_viewer.view.ToScreen(centre, under.x, under.y);
    EXPECT_NEAR(still.x, pointer.x, 1e-3);
    EXPECT_NEAR(still.y, pointer.y, 1e-3);

    for (const int button : {HGEK_RBUTTON, HGEK_MBUTTON}) {
        const View before = g_viewer.view;
        const WorldPoint grabbed = before.ToWorld(centre, {300.0f, 200.0f});
        for (const ScreenPoint at :
             {ScreenPoint{300, 200}, ScreenPoint{340, 180}, ScreenPoint{380, 260}}) {
            g_recorder.mouseX = at.x;
            g_recorder.mouseY = at.y;
            g_recorder.keysDown = {button};
            ViewerUpdate();
        }
        g_recorder.keysDown.clear();
        ViewerUpdate();
        const ScreenPoint now = g_viewer.view.ToScreen(centre, grabbed.x, grabbed.y);
        EXPECT_NEAR(now.x, 380.0f, 1e-3) << "the point grabbed follows the pointer";
        EXPECT_NEAR(now.y, 260.0f, 1e-3);
        EXPECT_EQ(g_viewer.view.scale, before.scale) << "panning does not zoom";
        EXPECT_EQ(g_skeleton.Bones()[0].angle, 0.0f) << "nor pose";
    }

    Tap(HGEK_HOME);
    EXPECT_EQ(g_viewer.view, View{}) << "the built-in rig's framing is the standard view";
    Use(ShippedRig("squid.json"));
    g_viewer.view = View{};
    Tap(HGEK_HOME);
    EXPECT_EQ(g_viewer.view.scale, FitView(RigBounds(CurrentRig()), 800, 600, kFitMargin).scale);
}

// Framing poses the rig at many moments of its clips: that is done once a
// rig, and Home, the crowd and the start frame by what it found.
TEST_F(ViewerTest, HomeAndTheCrowdReuseTheRigsFraming) {
    const Rig tree = ShippedRig("tree.json");  // loading checks its poses: a framing too
    const Rig strip = ShippedRig("strip.json");
    Use(tree);
    const std::size_t before = FramingsMade();
    Tap(HGEK_HOME);
    const View framed = g_viewer.view;
    EXPECT_EQ(FramingsMade(), before + 1) << "the rig framed once, when first asked";
    for (int i = 0; i < 3; ++i) {
        g_viewer.view = View{}.Panned(100.0f * i, 0.0f);
        Tap(HGEK_HOME);
        EXPECT_EQ(g_viewer.view, framed) << "Home " << i;
    }
    MakeCrowd(4);
    FitViewToRig();
    EXPECT_EQ(FramingsMade(), before + 1) << "Home and the crowd reuse it";
    MakeCrowd(1);
    Use(strip);
    Tap(HGEK_HOME);
    EXPECT_EQ(FramingsMade(), before + 2) << "another rig is framed anew";
    EXPECT_EQ(g_viewer.view, FramingView(RigBounds(CurrentRig()), 800, 600));
}

// A rig with pictures starts with its pictures and bones alone, drawn part
// after part through the view; each toggle takes its own share away.
TEST_F(ViewerTest, ATexturedRigDrawsItsPartsInOrderThenItsBones) {
    Use(ShippedRig("squid.json"));
    const Rig& rig = CurrentRig();
    EXPECT_TRUE(g_viewer.options.textures && g_viewer.options.bones);
    EXPECT_FALSE(g_viewer.options.vertices || g_viewer.options.meshEdges);
    std::vector<CTexturedParts::Texture> textures;
    for (std::size_t i = 0; i < rig.images.size(); ++i) {
        textures.push_back({static_cast<std::uint32_t>(i + 1), rig.images[i].image.width,
                            rig.images[i].image.height});
    }
    g_parts.Bind(rig.parts, textures, rig.vertices.size(), rig.triangles);
    FitViewToRig();

    const std::vector<DrawCall> scene = Scene();
    // The parts first, a call each, in the rig's order, each with its image,
    // tint and blend, its corners where the view puts its vertices; then
    // only the white skeleton.
    ASSERT_GT(scene.size(), rig.parts.size() + 1);
    EXPECT_EQ(scene[0].kind, DrawCall::Kind::ScreenSize);
    for (std::size_t p = 0; p < rig.parts.size(); ++p) {
        const MeshPart& part = rig.parts[p];
        const DrawCall& call = scene[1 + p];
        ASSERT_EQ(call.kind, DrawCall::Kind::Triangles) << part.name;
        EXPECT_EQ(call.texture, static_cast<std::uint32_t>(part.image + 1)) << part.name;
        EXPECT_EQ(call.blend, part.blend) << part.name;
        EXPECT_EQ(call.indices.size(), 3 * std::size_t{part.triangleCount}) << part.name;
        ASSERT_EQ(call.vertices.size(), part.uv.size()) << part.name;
        const MeshVertex& v = g_mesh.Vertices()[part.firstVertex];
        const ScreenPoint at =
            g_viewer.view.ToScreen(ScreenCentre(800, 600), v.skinnedX, v.skinnedY);
        EXPECT_EQ(call.vertices[0].x, at.x) << part.name;
        EXPECT_EQ(call.vertices[0].y, at.y) << part.name;
        EXPECT_EQ(call.vertices[0].colour, part.tint) << part.name;
    }
    for (std::size_t i = 1 + rig.parts.size(); i < scene.size(); ++i) {
        EXPECT_TRUE(scene[i].kind == DrawCall::Kind::ScreenSize ||
                    (scene[i].kind != DrawCall::Kind::Triangles && scene[i].colour == 0xFFFFFFFFu))
            << "after the parts, only the white skeleton: call " << i;
    }

    g_viewer.options.textures = false;
    for (const DrawCall& call : Scene()) EXPECT_NE(call.kind, DrawCall::Kind::Triangles);
    g_viewer.options.bones = false;
    g_viewer.options.vertices = true;
    const std::vector<DrawCall> squares = Scene();
    EXPECT_EQ(std::count_if(squares.begin(), squares.end(),
                            [](const DrawCall& c) { return c.kind == DrawCall::Kind::Rect; }),
              static_cast<long>(rig.vertices.size()))
        << "vertex squares alone";
    g_parts.Bind({}, {}, 0, {});
}

// A crowd: the rig's own character heads a grid, framed whole; each other
// character is drawn as the rig's own is, through the view moved to its
// cell. The first of them runs at phase 0, so it is posed exactly as the
// rig's own character playing the same clip; the next is not.
TEST_F(ViewerTest, ACrowdIsFramedWholeAndEachPlaysTheClipInHandAtItsPhase) {
    MakeCrowd(4);
    ASSERT_EQ(g_crowd.Size(), 3u);
    FitViewToRig();
    const ScreenPoint centre = ScreenCentre(800, 600);
    const WorldBounds rig = RigBounds(CurrentRig());
    for (std::size_t i = 0; i <= g_crowd.Size(); ++i) {
        const Point2D at = i == 0 ? Point2D{0, 0} : CrowdOffset(i - 1);
        const ScreenPoint low = g_viewer.view.ToScreen(centre, rig.minX + at.x, rig.minY + at.y);
        const ScreenPoint high = g_viewer.view.ToScreen(centre, rig.maxX + at.x, rig.maxY + at.y);
        EXPECT_TRUE(low.x >= 0 && high.x <= 800 && high.y >= 0 && low.y <= 600)
            << "character " << i << " is on the screen";
    }
    // Each skeleton's five joints, each root at its cell.
    const std::vector<DrawCall> scene = Scene();
    const auto joints = std::count_if(scene.begin(), scene.end(), [](const DrawCall& c) {
        return c.kind == DrawCall::Kind::Rect && c.c == 5.0f && c.colour == 0xFFFFFFFFu;
    });
    EXPECT_EQ(joints, 4 * 5);
    for (std::size_t i = 0; i < g_crowd.Size(); ++i) {
        const Point2D at = CrowdOffset(i);
        const ScreenPoint root = g_viewer.view.ToScreen(centre, at.x, at.y);
        EXPECT_TRUE(std::any_of(scene.begin(), scene.end(),
                                [&](const DrawCall& c) {
                                    return c.kind == DrawCall::Kind::Rect && c.c == 5.0f &&
                                           std::fabs(c.a - root.x) < 1e-3f &&
                                           std::fabs(c.b - root.y) < 1e-3f;
                                }))
            << "instance " << i << "'s root";
    }

    Use(ShippedRig("squid.json"));
    g_player.Prepare(g_skeleton);
    g_player.Play(0, 0.7, g_skeleton, false);
    ApplyClipPose();
    MakeCrowd(3);
    Scene();
    const auto same = [](std::span<const Bone> a, std::span<const Bone> b) {
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (std::memcmp(&a[k].world, &b[k].world, sizeof(Matrix2D)) != 0) return false;
        }
        return a.size() == b.size();
    };
    EXPECT_TRUE(same(g_crowd.Skeleton(0).Bones(), g_skeleton.Bones()));
    EXPECT_FALSE(same(g_crowd.Skeleton(1).Bones(), g_skeleton.Bones()));
    for (std::size_t v = 0; v < g_mesh.Vertices().size(); ++v) {
        ASSERT_EQ(g_crowd.Positions(0)[v].x, g_mesh.Vertices()[v].skinnedX) << v;
        ASSERT_EQ(g_crowd.Positions(0)[v].y, g_mesh.Vertices()[v].skinnedY) << v;
    }
}

// What a clip keys of the parts shows on the lone character: the shipped
// lamp's nod lights its bulb (the lit display drawn, the dark one not),
// warms its shade's tint and flares its rim (the shade's bind positions
// moved by the clip's offsets); R gives the rest look back, bit for bit. In
// a crowd, each character plays its own.
TEST_F(ViewerTest, AClipsPartChannelsShowOnEachCharacterAndRGivesTheRestBack) {
    const RigLoad load = OpenRig(std::string(SKM_SOURCE_DIR) + "/rigs/dragonbones/lamp_ske.json");
    ASSERT_TRUE(load.rig) << load.error;
    const Rig& lamp = *load.rig;
    Use(lamp);
    const Rig& rig = CurrentRig();
    const auto partNamed = [&](const std::string& name) {
        for (std::size_t p = 0; p < rig.parts.size(); ++p) {
            if (rig.parts[p].name == name) return p;
        }
        ADD_FAILURE() << "no part " << name;
        return std::size_t{0};
    };
    const MeshPart& shade = rig.parts[partNamed("shade")];
    const MeshPart& off = rig.parts[partNamed("bulb/bulb-off")];
    const MeshPart& on = rig.parts[partNamed("bulb/bulb-on")];
    const CTexturedParts::Texture textures[] = {
        {1, rig.images[0].image.width, rig.images[0].image.height}};
    g_parts.Bind(rig.parts, textures, rig.vertices.size(), rig.triangles);
    // Which parts are drawn: a part by its vertex count and first vertex's
    // place on the atlas, which tell each of the lamp's parts apart.
    const auto drawn = [&](const MeshPart& part, const std::vector<DrawCall>& scene) {
        const double width = rig.images[0].image.width;
        const double height = rig.images[0].image.height;
        const auto u =
            static_cast<float>((part.region.x + part.uv[0].u * part.region.width) / width);
        const auto v =
            static_cast<float>((part.region.y + part.uv[0].v * part.region.height) / height);
        for (const DrawCall& call : scene) {
            if (call.kind == DrawCall::Kind::Triangles && call.vertices.size() == part.uv.size() &&
                call.vertices[0].u == u && call.vertices[0].v == v) {
                return &call;
            }
        }
        return static_cast<const DrawCall*>(nullptr);
    };
    const auto bindMoved = [&] {
        for (std::size_t k = 0; k < shade.uv.size(); ++k) {
            const MeshVertex& v = g_mesh.Vertices()[shade.firstVertex + k];
            const MeshVertex& r = rig.vertices[shade.firstVertex + k];
            if (std::memcmp(&v.x, &r.x, sizeof v.x) != 0 || std::memcmp(&v.y, &r.y, sizeof v.y)) {
                return true;
            }
        }
        return false;
    };
    std::vector<DrawCall> scene = Scene();
    EXPECT_TRUE(drawn(off, scene) && !drawn(on, scene)) << "at rest the bulb is off";

    const int nod = 0;
    ASSERT_EQ(rig.clips[nod].name, "nod");
    g_player.Play(nod, 1.5, g_skeleton, false);
    ApplyClipPose();
    scene = Scene();
    EXPECT_TRUE(!drawn(off, scene) && drawn(on, scene)) << "the nod lights it";
    const std::size_t shadeIndex = partNamed("shade");
    ASSERT_TRUE(drawn(shade, scene));
    EXPECT_EQ(drawn(shade, scene)->vertices[0].colour, g_player.Parts().tints[shadeIndex]);
    EXPECT_NE(g_player.Parts().tints[shadeIndex], shade.tint) << "warmer than at rest";
    EXPECT_TRUE(bindMoved()) << "the rim flared";
    const Point2D offset = g_player.Parts().offsets[shade.firstVertex + 2];
    EXPECT_EQ(g_mesh.Vertices()[shade.firstVertex + 2].x,
              rig.vertices[shade.firstVertex + 2].x + offset.x);

    Tap(HGEK_R);
    scene = Scene();
    EXPECT_TRUE(drawn(off, scene) && !drawn(on, scene)) << "R: the bulb off again";
    EXPECT_EQ(drawn(shade, scene)->vertices[0].colour, shade.tint);
    EXPECT_FALSE(bindMoved()) << "R: the rig's own bind positions, bit for bit";

    // In a crowd each character plays its own: the one at phase 0 lights,
    // warms and flares exactly as the rig's own character does, and the
    // rig's own character still does.
    MakeCrowd(3);
    g_player.Play(nod, 1.5, g_skeleton, false);
    ApplyClipPose();
    scene = Scene();
    EXPECT_TRUE(bindMoved()) << "the rig's own character in a crowd";
    const PartsPose& first = g_crowd.Parts(0);
    EXPECT_EQ(first.tints, g_player.Parts().tints);
    EXPECT_EQ(first.images, g_player.Parts().images);
    for (std::size_t v = 0; v < g_mesh.Vertices().size(); ++v) {
        ASSERT_EQ(g_crowd.Positions(0)[v].x, g_mesh.Vertices()[v].skinnedX) << v;
        ASSERT_EQ(g_crowd.Positions(0)[v].y, g_mesh.Vertices()[v].skinnedY) << v;
    }
    EXPECT_NE(g_crowd.Parts(1).images, g_player.Parts().images)
        << "the next, at another phase, has its bulb off";
    // Drawn: each character its own bulb; the rig's own last, lit.
    const auto lit = std::count_if(scene.begin(), scene.end(), [&](const DrawCall& call) {
        return call.kind == DrawCall::Kind::Triangles && drawn(on, {call}) != nullptr;
    });
    EXPECT_EQ(lit, 2) << "the rig's own character and the one at phase 0";
    g_parts.Bind({}, {}, 0, {});
}

TEST_F(ViewerTest, TheNearestDrawingIsPickedAndNothingFarAway) {
    const struct {
        const char* what;
        Point2D at;
        int bone;
    } cases[] = {
        {"on bone 0's line", {1.0f, 0.0f}, 0},
        {"4 pixels above bone 1's line", {3.0f, 0.08f}, 1},
        {"on joint 1, where bone 0 ends and bone 1 starts: bone 1, drawn later", {2.0f, 0.0f}, 1},
        {"9 pixels off every line", {3.0f, 0.18f}, -1},
        {"a vertex, which is no bone", {0.0f, 1.0f}, -1},
        {"past the tips", {7.3f, 0.0f}, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PickBone(g_skeleton, Screen(c.at.x, c.at.y)), c.bone) << c.what;
    }
    // With bone 1 turned up, a point nearer its line than bone 2's picks it.
    g_skeleton.Angle(1) = kPi / 2;
    g_skeleton.UpdateTransforms();
    EXPECT_EQ(PickBone(g_skeleton, Screen(2.1f, 1.0f)), 1);
    EXPECT_EQ(PickBone(g_skeleton, Screen(2.0f, 2.0f)), 2) << "bone 2's joint is now up there";
}

// A joint's square is its bone's: a press anywhere on it, even where the
// parent's line runs through, picks the bone the square belongs to; just
// outside, the line is nearest again. Squares keep their size at any zoom.
TEST_F(ViewerTest, APressAnywhereOnAJointsSquarePicksItsBone) {
    const ScreenPoint onSquare[] = {{-5, 0}, {-4.5f, 0}, {-5, -5}, {-5, 5}, {5, -5},
                                    {5, 5},  {0, -5},    {0, 5},   {2, 3}};
    for (const View& view : {View{}, View{1.0, 0.5, 200.0}, View{-3.0, 2.0, 20.0}}) {
        g_viewer.view = view;
        for (const int bone : {1, 2, 4}) {  // 4 drawn on 3, at the same joint
            const Bone& b = g_skeleton.Bones()[static_cast<std::size_t>(bone)];
            const ScreenPoint joint =
                view.ToScreen(ScreenCentre(800, 600), b.joint.m02, b.joint.m12);
            for (const ScreenPoint d : onSquare) {
                EXPECT_EQ(PickBone(g_skeleton, {joint.x + d.x, joint.y + d.y}, view), bone)
                    << "bone " << bone << ", " << d.x << "," << d.y << " pixels from its joint, at "
                    << view.scale << " pixels a unit";
            }
        }
    }
    g_viewer.view = View{};
    const ScreenPoint joint1 = Screen(2, 0);
    EXPECT_EQ(PickBone(g_skeleton, {joint1.x - 5.5f, joint1.y}), 0) << "off the square: the line";

    // The arm's target sits where the line from the root ends: pressed on
    // that line within its square, it is moved, and the root not turned.
    Use(ShippedRig("reach.json"));
    const ScreenPoint target = Screen(2, 2);
    const ScreenPoint root = Screen(-6, 0);
    const float away = std::hypot(root.x - target.x, root.y - target.y);
    const ScreenPoint pressed = {target.x + 4.9f * (root.x - target.x) / away,
                                 target.y + 4.9f * (root.y - target.y) / away};
    ASSERT_LE(std::fabs(pressed.x - target.x), JOINT_HALF_EXTENT);
    ASSERT_LE(std::fabs(pressed.y - target.y), JOINT_HALF_EXTENT);
    EXPECT_EQ(PickBone(g_skeleton, pressed), 4);
    const ScreenPoint shift = Screen(1, -3);
    Drag(pressed, {pressed.x + shift.x - target.x, pressed.y + shift.y - target.y});
    EXPECT_EQ(g_viewer.selected, 4);
    EXPECT_EQ(Angles()[0], 0.0f) << "the root not turned";
    EXPECT_NEAR(g_skeleton.Bones()[4].world.m02, 1.0f, 1e-4f) << "the target moved";
    EXPECT_NEAR(g_skeleton.Bones()[4].world.m12, -3.0f, 1e-4f);
}

TEST_F(ViewerTest, PressingOnNothingClearsThePickAndDraggingThenMovesNothing) {
    Mouse(Screen(1.0f, 0.0f), true, true);
    ASSERT_EQ(g_viewer.selected, 0);
    Mouse(Screen(1.0f, 0.0f), false);
    const std::vector<float> before = Angles();
    Drag(Screen(-5.0f, 4.0f), Screen(0.0f, 5.0f));
    EXPECT_EQ(g_viewer.selected, -1);
    EXPECT_EQ(Angles(), before);
}

TEST_F(ViewerTest, AMoveThatArrivesWithTheReleaseStillCounts) {
    Mouse(Screen(1.6f, 0.0f), true, true);
    Mouse(Screen(0.0f, -2.0f), false);
    EXPECT_NEAR(Angles()[0], -kPi / 2, 1e-6f);
    EXPECT_FALSE(g_viewer.dragging);
    Mouse(Screen(0.0f, 2.0f), false);
    EXPECT_NEAR(Angles()[0], -kPi / 2, 1e-6f) << "once released, the pointer moves nothing";
}

TEST_F(ViewerTest, KeysAndTheMouseWorkTogether) {
    Mouse(Screen(1.6f, 0.0f), true, true);  // bone 0 grabbed
    g_recorder.keysDown = {HGEK_LBUTTON, HGEK_5};
    FrameFunc();  // digit 5 turns bone 2 while bone 0 is held
    Mouse(Screen(0.0f, 2.0f), true);
    EXPECT_NEAR(Angles()[0], kPi / 2, 1e-6f);
    EXPECT_EQ(Angles()[2], 0.001f);
}

TEST_F(ViewerTest, ResetRestoresTheExactRestMatricesAndClearsThePick) {
    std::vector<Bone> rest(g_skeleton.Bones().begin(), g_skeleton.Bones().end());
    const std::vector<DrawCall> restScene = Scene();
    Drag(Screen(1.6f, 0.0f), Screen(1.0f, 1.5f));
    g_recorder.keysDown = {HGEK_3, HGEK_8};
    FrameFunc();
    ASSERT_NE(std::memcmp(rest.data(), g_skeleton.Bones().data(), rest.size() * sizeof(Bone)), 0);
    ASSERT_EQ(g_viewer.selected, 0);

    Tap(HGEK_R);
    EXPECT_EQ(std::memcmp(rest.data(), g_skeleton.Bones().data(), rest.size() * sizeof(Bone)), 0);
    EXPECT_EQ(g_viewer.selected, -1);
    EXPECT_EQ(Scene(), restScene) << "the starting picture, call for call";
}

TEST_F(ViewerTest, ResetGoesBackToTheRigsOwnRestAngles) {
    Rig rig = BuiltInRig();
    rig.bones[2].angle = 0.25f;
    Use(rig);
    g_skeleton.Angle(2) = 1.0f;
    g_skeleton.UpdateTransforms();
    ResetPose();
    EXPECT_EQ(Angles()[2], 0.25f);
}

TEST_F(ViewerTest, PickedBoneIsHighlightedOverTheSkeletonAndNothingElseChanges) {
    const std::vector<DrawCall> plain = Scene();
    Mouse(Screen(5.6f, 0.0f), true, true);  // bone 2
    Mouse(Screen(5.6f, 0.0f), false);
    const std::vector<DrawCall> picked = Scene();
    // Skeleton (12 calls with the screen size), then the screen size and
    // bone 2's two lines to its children and its square, then the mesh as
    // before.
    ASSERT_EQ(picked.size(), plain.size() + 4);
    const std::vector<DrawCall> skeleton(plain.begin(), plain.begin() + 12);
    EXPECT_EQ(std::vector<DrawCall>(picked.begin(), picked.begin() + 12), skeleton);
    EXPECT_EQ(picked[12].kind, DrawCall::Kind::ScreenSize);
    EXPECT_EQ(picked[13], DrawCall::Line(600, 300, 700, 300, 0xFFFFD040));
    EXPECT_EQ(picked[14], DrawCall::Line(600, 300, 700, 300, 0xFFFFD040));
    EXPECT_EQ(picked[15], DrawCall::Rect(600, 300, 5, 5, 0xFFFFD040));
    EXPECT_EQ(std::vector<DrawCall>(picked.begin() + 16, picked.end()),
              std::vector<DrawCall>(plain.begin() + 12, plain.end()));
}

TEST(WeightColoursTest, AVertexIsItsBonesColoursMixedByWeight) {
    EXPECT_EQ(BoneColour(0), 0xFFFF4D4Du) << "hue 0: red, saturation 0.7 (76.5 rounds to 0x4D)";
    EXPECT_NE(BoneColour(1), BoneColour(0));
    MeshVertex v{};
    v.boneIndex[0] = 0;
    v.weight[0] = 0.75f;
    v.boneIndex[1] = 1;
    v.weight[1] = 0.25f;
    v.influenceCount = 2;
    const std::uint32_t a = BoneColour(0);
    const std::uint32_t b = BoneColour(1);
    const auto mix = [&](int shift) {
        return static_cast<std::uint32_t>(
            std::lround(0.75 * (a >> shift & 0xFF) + 0.25 * (b >> shift & 0xFF)));
    };
    EXPECT_EQ(WeightColour(v), 0xFF000000u | mix(16) << 16 | mix(8) << 8 | mix(0));

    v.influenceCount = 1;
    v.weight[0] = 1.0f;
    EXPECT_EQ(WeightColour(v), a) << "one bone of weight 1: its colour";
    v.weight[0] = 3.0f;
    EXPECT_EQ(WeightColour(v), 0xFFFFE7E7u) << "3 x (255, 77, 77): red held to 255";
    v.influenceCount = 0;
    EXPECT_EQ(WeightColour(v), 0xFF808080u) << "no influence: grey";
}

// Each toggle changes its own part of the picture and leaves the rest as it
// was, call for call.
TEST_F(ViewerTest, TogglesChangeTheirOwnPartOfThePictureOnly) {
    Use(ShippedRig("strip.json"));
    const std::vector<DrawCall> plain = Scene();
    const std::size_t vertices = g_mesh.Vertices().size();
    const std::size_t edges = plain.size() - vertices - g_skeleton.Bones().size() * 2 - 2;
    ASSERT_GT(edges, 0u);

    g_viewer.options.weightColours = true;
    const std::vector<DrawCall> coloured = Scene();
    g_viewer.options.weightColours = false;
    ASSERT_EQ(coloured.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        DrawCall expected = plain[i];
        const std::size_t firstSquare = plain.size() - vertices;
        if (i >= firstSquare) expected.colour = WeightColour(g_mesh.Vertices()[i - firstSquare]);
        EXPECT_EQ(coloured[i], expected) << "call " << i;
    }

    g_viewer.options.meshEdges = false;
    std::vector<DrawCall> noEdges = Scene();
    g_viewer.options.meshEdges = true;
    std::vector<DrawCall> withoutEdges = plain;
    const auto firstEdge = withoutEdges.end() - static_cast<std::ptrdiff_t>(vertices + edges);
    withoutEdges.erase(firstEdge, firstEdge + static_cast<std::ptrdiff_t>(edges));
    EXPECT_EQ(noEdges, withoutEdges);

    g_viewer.options.bindPose = true;
    const std::vector<DrawCall> bind = Scene();
    g_viewer.options.bindPose = false;
    ASSERT_GT(bind.size(), plain.size());
    EXPECT_EQ(
        std::vector<DrawCall>(bind.end() - static_cast<std::ptrdiff_t>(plain.size()), bind.end()),
        plain)
        << "the pose is drawn as before, over the bind pose";
    for (std::size_t i = 0; i < bind.size() - plain.size(); ++i) {
        if (bind[i].kind == DrawCall::Kind::ScreenSize) continue;
        EXPECT_TRUE(bind[i].colour == 0xFF505050u || bind[i].colour == 0xFF2A5050u)
            << "bind pose call " << i << " is faint";
    }

    g_viewer.options.boneNames = true;
    EXPECT_EQ(Scene(), plain) << "names are the panel's, not the scene's";
}

TEST_F(ViewerTest, F1ShowsThePanelAndTheNamesRunTheGuiWithoutIt) {
    g_recorder.guiPanel = ViewerPanel;
    Tap(HGEK_F1);
    EXPECT_TRUE(g_viewer.panelShown);
    EXPECT_TRUE(g_recorder.guiShown);
    g_hge->Gfx_EndScene();
    const int panel = g_recorder.guiVertices;
    EXPECT_GT(panel, 1000) << "the panel drew its window, text and sliders";

    Tap(HGEK_F1);
    EXPECT_FALSE(g_recorder.guiShown);
    g_hge->Gfx_EndScene();
    EXPECT_EQ(g_recorder.guiVertices, 0) << "hidden: no GUI frame at all";

    g_viewer.options.boneNames = true;
    ShowGuiAsNeeded();
    g_hge->Gfx_EndScene();
    EXPECT_GT(g_recorder.guiVertices, 0) << "the names alone";
    EXPECT_LT(g_recorder.guiVertices, panel);
}

// The frame time is the engine's, however long: a slow frame is shown, not
// taken for the panel having been hidden.
TEST_F(ViewerTest, ThePanelShowsEveryFrameTimeTheEngineMeasures) {
    g_recorder.guiPanel = ViewerPanel;
    ResetViewer(true);
    ShowGuiAsNeeded();
    g_recorder.frameDelta = 1.5f;
    g_hge->Gfx_EndScene();
    EXPECT_FLOAT_EQ(PanelLastFrameMs(), 1500.0f) << "a frame of a second and a half";
    g_recorder.frameDelta = 0.004f;
    g_hge->Gfx_EndScene();
    EXPECT_FLOAT_EQ(PanelLastFrameMs(), 4.0f);
    g_recorder.frameDelta = 0.0f;
    g_hge->Gfx_EndScene();
    EXPECT_FLOAT_EQ(PanelLastFrameMs(), 4.0f) << "a first frame measures nothing";

    Tap(HGEK_F1);
    g_recorder.frameDelta = 3.0f;
    g_hge->Gfx_EndScene();
    Tap(HGEK_F1);
    EXPECT_FLOAT_EQ(PanelLastFrameMs(), 4.0f) << "frames while hidden are not the panel's";
    g_recorder.frameDelta = 0.02f;
    g_hge->Gfx_EndScene();
    EXPECT_FLOAT_EQ(PanelLastFrameMs(), 20.0f) << "shown again, the next frame counts";
}

// A chain of three bones and two clips: "reach" turns bone 1 from 0 to 1
// over a second, looped; "hold" keeps it at -1.
Rig ClipRig() {
    Rig rig;
    rig.bones = {{-1, 0, 0, 0}, {0, 2, 0, 0}, {1, 2, 0, 0}};
    rig.boneNames = {"", "", ""};
    rig.clips = {
        {"reach", 1.0f, true, {{1, Channel::Rotate, {{0, 0, 0, {}}, {1, 1, 0, {}}}}}, {}, {}},
        {"hold", 0.5f, false, {{1, Channel::Rotate, {{0, -1, 0, {}}}}}, {}, {}}};
    return rig;
}

// Frames of the viewer as the engine runs them, `seconds` apart.
void Frames(int count, float seconds) {
    g_recorder.frameDelta = seconds;
    for (int i = 0; i < count; ++i) ViewerUpdate();
}

TEST_F(ViewerTest, SpacePlaysInRealTimeWhateverTheFrameRate) {
    const Rig rig = ClipRig();
    for (const int fps : {30, 144}) {
        Use(rig);
        g_player.mixSeconds = 0.0f;
        Frames(1, 0.0f);
        Tap(HGEK_SPACE);
        EXPECT_TRUE(g_player.Playing());
        Frames(fps / 2, 1.0f / static_cast<float>(fps));
        EXPECT_NEAR(Angles()[1], 0.5f, 1e-5f) << "half a second in at " << fps << " a second";
    }
    Tap(HGEK_SPACE);
    EXPECT_FALSE(g_player.Playing());
    const float paused = Angles()[1];
    Frames(10, 0.1f);
    EXPECT_EQ(Angles()[1], paused) << "paused, time stands";
    Tap(HGEK_RIGHT);
    EXPECT_NEAR(Angles()[1], paused + 1.0f / 30.0f, 1e-6f) << "a frame of 1/30 s on";
}

TEST_F(ViewerTest, ASwitchOfClipsCrossfadesFromThePoseOnScreen) {
    Use(ClipRig());
    g_player.Play(0, 0.0, g_skeleton, false);
    Frames(15, 1.0f / 30.0f);
    const float before = Angles()[1];
    EXPECT_NEAR(before, 0.5f, 1e-5f) << "each frame moves time on first";
    g_recorder.keysWentDown = {HGEK_PGDN};
    g_recorder.frameDelta = 1.0f / 30.0f;
    ViewerUpdate();
    g_recorder.keysWentDown.clear();
    EXPECT_EQ(g_player.Current(), 1);
    EXPECT_EQ(Angles()[1], before) << "the frame of the switch shows the pose it left";
    Frames(3, 1.0f / 30.0f);  // 0.1 s of the 0.2 s mix
    EXPECT_NEAR(Angles()[1], (before + -1.0f) / 2, 1e-5f);
    Frames(4, 1.0f / 30.0f);
    EXPECT_EQ(Angles()[1], -1.0f) << "the new clip alone once the mix is over";
}

TEST_F(ViewerTest, PosingByHandPausesAndRGoesBackToRestAndStops) {
    Use(ClipRig());
    Tap(HGEK_SPACE);
    Frames(10, 0.05f);
    ASSERT_TRUE(g_player.Playing());
    RotateBone(1, 0.25f);
    EXPECT_FALSE(g_player.Playing()) << "a digit key pauses";
    const float posed = Angles()[1];
    Frames(10, 0.05f);
    EXPECT_EQ(Angles()[1], posed) << "and the pose set by hand stays";
    Tap(HGEK_R);
    EXPECT_FALSE(g_player.Playing());
    Frames(5, 0.05f);
    EXPECT_EQ(Angles(), (std::vector<float>{0, 0, 0})) << "R: the rest pose, nothing playing";
}

// The shipped arm that reaches for a target: solved before every picture,
// and dragging the target moves it, with the hand following.
TEST_F(ViewerTest, ConstraintsAreSolvedForEveryPictureAndTheirTargetsDragged) {
    const RigLoad load = LoadRigFile(std::string(SKM_SOURCE_DIR) + "/rigs/reach.json");
    ASSERT_TRUE(load.rig.has_value()) << load.error;
    Use(*load.rig);
    const auto hand = [] {
        const Matrix2D& w = g_skeleton.Bones()[3].world;
        return Point2D{w.m02, w.m12};
    };
    Scene();
    EXPECT_NEAR(hand().x, 2.0f, 1e-4f) << "the forearm's joint on the target, (2, 2)";
    EXPECT_NEAR(hand().y, 2.0f, 1e-4f);
    const std::vector<float> posed = Angles();
    Scene();
    EXPECT_EQ(Angles(), posed) << "solved again from the same pose: the same angles";

    Drag(Screen(2, 2), Screen(1, -3));
    EXPECT_EQ(g_viewer.selected, 4) << "the target picked";
    EXPECT_NEAR(g_skeleton.Bones()[4].world.m02, 1.0f, 1e-5f) << "moved, not turned";
    EXPECT_NEAR(g_skeleton.Bones()[4].world.m12, -3.0f, 1e-5f);
    Scene();
    EXPECT_NEAR(hand().x, 1.0f, 1e-4f) << "and the hand follows";
    EXPECT_NEAR(hand().y, -3.0f, 1e-4f);

    // A clip that keys the constraint's mix: at its middle, mix 0, the
    // arm's own animated pose; R gives the rig's mix back.
    g_player.Play(1, 1.5, g_skeleton, false);
    g_recorder.frameDelta = 0.0f;  // the frame shows the moment played from
    ViewerUpdate();
    EXPECT_EQ(g_player.Clips()[1].name, "relax");
    EXPECT_EQ(g_ik.Constraints()[0].mix, 0.0f);
    Scene();
    EXPECT_NEAR(g_skeleton.Bones()[1].angle, -0.6f, 1e-6f) << "the clip's angle, unsolved";
    Tap(HGEK_R);
    EXPECT_EQ(g_ik.Constraints()[0].mix, 1.0f);

    g_ik.Constraints()[0].enabled = false;
    Scene();
    EXPECT_NEAR(hand().x, 3.0f, 1e-5f) << "off, and reset: the rest pose, straight";
    EXPECT_NEAR(hand().y, 0.0f, 1e-5f);
}

// With Shift, a bone's end dragged to a point brings it there over its
// chain: two bones by the law of cosines, more by descent; only angles
// change, so every length stays.
TEST_F(ViewerTest, ShiftDraggingABonesEndReachesWithItsChain) {
    const auto end = [](std::size_t bone) {
        return TransformPoint(g_skeleton.Bones()[bone].world, BoneEnd(g_skeleton, bone));
    };
    const auto shiftDrag = [&](ScreenPoint from, ScreenPoint to) {
        g_recorder.mouseX = from.x;
        g_recorder.mouseY = from.y;
        g_recorder.keysDown = {HGEK_SHIFT, HGEK_LBUTTON};
        g_recorder.keysWentDown = {HGEK_LBUTTON};
        ViewerUpdate();
        g_recorder.keysWentDown.clear();
        g_recorder.mouseX = to.x;
        g_recorder.mouseY = to.y;
        ViewerUpdate();
        g_recorder.keysDown.clear();
        ViewerUpdate();
    };
    // Bones 3 and 4 both end at (7, 0), the end of their tip lines; the one
    // drawn later, 4, is picked, and brought to (5, 2) with bone 2.
    shiftDrag(Screen(7, 0), Screen(5, 2));
    EXPECT_EQ(g_viewer.selected, 4);
    EXPECT_NEAR(end(4).x, 5.0f, 1e-3f);
    EXPECT_NEAR(end(4).y, 2.0f, 1e-3f);
    EXPECT_EQ(Angles()[0], 0.0f) << "two bones only";
    EXPECT_EQ(Angles()[1], 0.0f);
    EXPECT_EQ(Angles()[3], 0.0f);

    Tap(HGEK_R);
    g_viewer.ikChain = 4;
    shiftDrag(Screen(7, 0), Screen(1, 4));
    EXPECT_NEAR(end(4).x, 1.0f, 1e-3f) << "four bones, the root too, by descent";
    EXPECT_NEAR(end(4).y, 4.0f, 1e-3f);
    const auto joint = [](std::size_t b) {
        return Point2D{g_skeleton.Bones()[b].world.m02, g_skeleton.Bones()[b].world.m12};
    };
    for (const auto& [a, b] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{2, 4}}) {
        EXPECT_NEAR(std::hypot(joint(b).x - joint(a).x, joint(b).y - joint(a).y), 2.0f, 1e-5f)
            << "lengths kept, bones " << a << " to " << b;
    }
}

// The built-in character flipped by its root's scale (to face left, upside
// down, or both) is posed with the mouse as its mirror image: Shift-dragging
// bone 4's end to the mirror of a point brings it there, in the mirror of
// the pose the unflipped character takes for that point, by two bones and
// by descent over four; and a bone dragged from its tip points at the
// pointer.
TEST_F(ViewerTest, AFlippedCharacterIsPosedWithTheMouseAsItsMirrorImage) {
    const auto end = [](std::size_t bone) {
        return TransformPoint(g_skeleton.Bones()[bone].world, BoneEnd(g_skeleton, bone));
    };
    const auto shiftDrag = [&](Point2D from, Point2D to) {
        const ScreenPoint a = Screen(from.x, from.y);
        const ScreenPoint b = Screen(to.x, to.y);
        g_recorder.mouseX = a.x;
        g_recorder.mouseY = a.y;
        g_recorder.keysDown = {HGEK_SHIFT, HGEK_LBUTTON};
        g_recorder.keysWentDown = {HGEK_LBUTTON};
        ViewerUpdate();
        g_recorder.keysWentDown.clear();
        g_recorder.mouseX = b.x;
        g_recorder.mouseY = b.y;
        ViewerUpdate();
        g_recorder.keysDown.clear();
        ViewerUpdate();
    };
    const struct {
        int chain;
        Point2D to;
        float within;  // descent stops within its tolerance of 1e-4
    } reaches[] = {{2, {5, 2}, 1e-5f}, {4, {1, 4}, 1e-4f}};
    std::vector<std::vector<float>> unflipped;
    for (const auto& r : reaches) {
        Use(BuiltInRig());
        g_viewer.ikChain = r.chain;
        shiftDrag({7, 0}, r.to);
        unflipped.push_back(Angles());
    }
    Use(BuiltInRig());
    Drag(Screen(3.6f, 0), Screen(3, 1.5f));
    const std::vector<float> draggedUnflipped = Angles();

    for (const Scale2D flip : {Scale2D{-1, 1}, Scale2D{1, -1}, Scale2D{-1, -1}}) {
        const auto mirror = [&](Point2D p) { return Point2D{p.x * flip.x, p.y * flip.y}; };
        const std::string what = std::to_string(flip.x) + "," + std::to_string(flip.y);
        Rig rig = BuiltInRig();
        rig.bones[0].scaleX = flip.x;
        rig.bones[0].scaleY = flip.y;
        for (std::size_t k = 0; k < std::size(reaches); ++k) {
            Use(rig);
            g_viewer.ikChain = reaches[k].chain;
            ASSERT_NEAR(end(4).x, mirror({7, 0}).x, 1e-6f);
            const Point2D to = mirror(reaches[k].to);
            shiftDrag(mirror({7, 0}), to);
            EXPECT_EQ(g_viewer.selected, 4) << what;
            EXPECT_LT(std::hypot(end(4).x - to.x, end(4).y - to.y), reaches[k].within)
                << what << ", " << reaches[k].chain << " bones: the end on the pointer";
            // The root turns in the world, where the mirror image of an
            // angle is its opposite: the others turn in the flipped frame.
            const std::vector<float> angles = Angles();
            for (std::size_t b = 0; b < angles.size(); ++b) {
                const float mirrored = b == 0 ? flip.x * flip.y * unflipped[k][b] : unflipped[k][b];
                EXPECT_NEAR(std::remainder(angles[b] - mirrored, 2 * kPi), 0.0f, 1e-3f)
                    << what << ", " << reaches[k].chain << " bones: bone " << b;
            }
        }
        Use(rig);
        const Point2D grab = mirror({3.6f, 0});
        const Point2D to = mirror({3, 1.5f});
        Drag(Screen(grab.x, grab.y), Screen(to.x, to.y));
        EXPECT_EQ(g_viewer.selected, 1) << what;
        const Matrix2D& joint = g_skeleton.Bones()[1].world;
        const Matrix2D& next = g_skeleton.Bones()[2].world;
        EXPECT_NEAR(std::remainder(std::atan2(next.m12 - joint.m12, next.m02 - joint.m02) -
                                       std::atan2(to.y - joint.m12, to.x - joint.m02),
                                   2 * kPi),
                    0.0f, 1e-5f)
            << what << ": the dragged bone points at the pointer";
        EXPECT_NEAR(Angles()[1], draggedUnflipped[1], 1e-5f) << what;
    }
}

// The text the panel wrote in its last frame, through ImGui's own log: the
// panel's window ends the log as it closes, and gives it to the clipboard.
std::string g_panelText;
bool LoggedPanel() {
    ImGui::GetIO().SetClipboardTextFn = [](void*, const char* text) { g_panelText = text; };
    g_panelText.clear();
    ImGui::LogToClipboard();
    ViewerPanel();
    if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogFinish();
    return true;
}

TEST_F(ViewerTest, ThePanelShowsNamesWithControlCharactersEscaped) {
    Rig rig = BuiltInRig();
    rig.boneNames = {"root", "line\nbreak", "tab\there", "", "\u00e9t\u00e9"};
    Use(rig);
    g_recorder.guiPanel = LoggedPanel;
    ResetViewer(true);
    ShowGuiAsNeeded();
    for (int i = 0; i < 2; ++i) g_hge->Gfx_EndScene();  // the first lays the window out
    for (const char* shown : {"root", "line\\nbreak", "tab\\there", "bone 3", "\u00e9t\u00e9"}) {
        EXPECT_NE(g_panelText.find(shown), std::string::npos) << shown << " in:\n" << g_panelText;
    }
    EXPECT_EQ(g_panelText.find("line\nbreak"), std::string::npos) << "no raw newline in a row";
    EXPECT_EQ(g_panelText.find('\t'), std::string::npos) << "no raw tab in a row";
}

TEST_F(ViewerTest, APanelSliderPosesItsBone) {
    g_recorder.guiPanel = ViewerPanel;
    ResetViewer(true);
    ShowGuiAsNeeded();
    // Frames to lay the panel out, then a press on bone 0's slider, dragged
    // to its right end (pi). The slider sits at x 130..242, y 231..251, on
    // bone 0's row, where the first frame placed it.
    for (int i = 0; i < 2; ++i) g_hge->Gfx_EndScene();
    g_recorder.mouseX = 150.0f;
    g_recorder.mouseY = 241.0f;
    g_recorder.keysDown = {HGEK_LBUTTON};
    g_hge->Gfx_EndScene();
    g_recorder.mouseX = 400.0f;
    g_hge->Gfx_EndScene();
    g_recorder.keysDown.clear();
    g_hge->Gfx_EndScene();
    EXPECT_EQ(Angles()[0], kPi) << "the slider's end, not rounded to its three decimals";
    EXPECT_EQ(Angles()[1], 0.0f);
    EXPECT_NEAR(g_skeleton.Bones()[1].joint.m02, -2.0f, 1e-6f) << "and the transforms follow";
}

// The shipped DragonBones lamp: its constraint "reach" sets its arms,
// "lower" (bone 1) and "upper" (bone 2), reaching for "aim" (bone 4); its
// head (bone 3) hangs free.
Rig Lamp() {
    const RigLoad load = OpenRig(std::string(SKM_SOURCE_DIR) + "/rigs/dragonbones/lamp_ske.json");
    EXPECT_TRUE(load.rig.has_value()) << load.error;
    return load.rig.value_or(BuiltInRig());
}

// The panel's lines of text, as its log wrote them in the last frame.
std::vector<std::string> PanelLines() {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from <= g_panelText.size()) {
        const std::size_t to = std::min(g_panelText.find('\n', from), g_panelText.size());
        lines.push_back(g_panelText.substr(from, to - from));
        from = to + 1;
    }
    return lines;
}

// The first line the panel wrote that starts with `start`, or "".
std::string PanelLine(const std::string& start) {
    for (const std::string& line : PanelLines()) {
        if (line.rfind(start, 0) == 0) return line;
    }
    return "";
}

// Where bone `row`'s slider lies down its column (x 150): the pointer moved
// down it until the GUI takes it to be over that slider; -1 if it never is.
float SliderY(int row) {
    const ImGuiWindow* panel = ImGui::FindWindowByName("Rig (F1 hides)");
    if (panel == nullptr) return -1.0f;
    const ImGuiID id = ImHashStr("##angle", 0, ImHashData(&row, sizeof row, panel->ID));
    g_recorder.mouseX = 150.0f;
    for (float y = 0.0f; y < 600.0f; y += 2.0f) {
        g_recorder.mouseY = y;
        g_hge->Gfx_EndScene();
        if (ImGui::GetCurrentContext()->HoveredId == id) return y + 4.0f;
    }
    return -1.0f;
}

// The panel marks the bones a constraint sets, in place of their degrees,
// and no other.
TEST_F(ViewerTest, ThePanelMarksTheBonesAConstraintSets) {
    Use(Lamp());
    g_recorder.guiPanel = LoggedPanel;
    ResetViewer(true);
    ShowGuiAsNeeded();
    for (int i = 0; i < 2; ++i) g_hge->Gfx_EndScene();
    for (const char* set : {"lower", "upper"}) {
        const std::string line = PanelLine(set);
        EXPECT_NE(line.find("IK: reach"), std::string::npos) << set << ": " << line;
        EXPECT_EQ(line.find("deg"), std::string::npos) << set << ": " << line;
    }
    for (const char* free : {"base", "head", "aim"}) {
        const std::string line = PanelLine(free);
        EXPECT_EQ(line.find("IK"), std::string::npos) << free << ": " << line;
        EXPECT_NE(line.find(" deg"), std::string::npos) << free << ": " << line;
    }
    g_ik.Constraints()[0].enabled = false;
    g_hge->Gfx_EndScene();
    EXPECT_EQ(PanelLine("lower").find("IK"), std::string::npos) << "switched off, it sets nothing";
    EXPECT_NE(PanelLine("lower").find(" deg"), std::string::npos);
}

// Posing a bone the constraint sets, by its slider, by dragging it, or by
// a reach over it, says so in the status line (over the scene, beside the
// panel), naming the bone, the constraint and its target; the bone stays
// where the constraint puts it. A bone it does not set turns, and nothing
// is said.
TEST_F(ViewerTest, PosingABoneAConstraintSetsSaysWhyItDoesNotMove) {
    const std::string lower =
        "lower is set by IK constraint reach: to pose it, drag its target aim, or switch the "
        "constraint off";
    const std::string upper =
        "upper is set by IK constraint reach: to pose it, drag its target aim, or switch the "
        "constraint off";
    const auto world = [](std::size_t bone, Point2D local) {
        return TransformPoint(g_skeleton.Bones()[bone].world, local);
    };
    const auto screen = [](Point2D p) {
        return g_viewer.view.ToScreen(ScreenCentre(800, 600), p.x, p.y);
    };
    // On a bone's line, near its far end, and a point a quarter turn on.
    const auto along = [&](std::size_t bone) {
        const Point2D from = world(bone, {0, 0});
        const Point2D to = world(bone, BoneEnd(g_skeleton, bone));
        return Point2D{from.x + 0.8f * (to.x - from.x), from.y + 0.8f * (to.y - from.y)};
    };
    const auto turned = [&](std::size_t bone) {
        const Point2D from = world(bone, {0, 0});
        const Point2D p = along(bone);
        return Point2D{from.x - (p.y - from.y), from.y + (p.x - from.x)};
    };
    const struct {
        const char* how;
        int bone;
        const std::string* said;  // null for nothing
    } cases[] = {
        {"the slider of lower", 1, &lower},     {"the slider of head", 3, nullptr},
        {"dragging lower", 1, &lower},          {"dragging head", 3, nullptr},
        {"a reach from head's end", 3, &upper},
    };
    for (const auto& c : cases) {
        Use(Lamp());
        const std::string how = c.how;
        const bool slider = how.rfind("the slider", 0) == 0;
        ResetViewer(slider);
        FitViewToRig();
        g_recorder.guiPanel = LoggedPanel;
        ShowGuiAsNeeded();
        for (int i = 0; i < 2; ++i) g_hge->Gfx_EndScene();
        Scene();  // the constraint solved: the pose on screen
        const std::vector<float> before = Angles();
        const auto b = static_cast<std::size_t>(c.bone);
        if (slider) {
            const float y = SliderY(c.bone);
            ASSERT_GE(y, 0.0f) << c.how;
            g_recorder.mouseY = y;
            g_recorder.keysDown = {HGEK_LBUTTON};
            g_hge->Gfx_EndScene();
            g_recorder.mouseX = 240.0f;
            g_hge->Gfx_EndScene();
            g_recorder.keysDown.clear();
            g_hge->Gfx_EndScene();
        } else if (how.rfind("dragging", 0) == 0) {
            // Zoomed in on the bone, so that its line reaches out of the
            // squares at its ends: the head's end is the target's joint,
            // whose square, on top, takes a press on it.
            const ScreenPoint from = screen(world(b, {0, 0}));
            const ScreenPoint to = screen(world(b, BoneEnd(g_skeleton, b)));
            const Point2D joint = world(b, {0, 0});
            g_viewer.view.scale *= 100.0 / std::hypot(to.x - from.x, to.y - from.y);
            g_viewer.view.x = joint.x;
            g_viewer.view.y = joint.y;
            Drag(screen(along(b)), screen(turned(b)));
            EXPECT_EQ(g_viewer.selected, c.bone) << c.how;
        } else {
            const ScreenPoint end = screen(world(b, BoneEnd(g_skeleton, b)));
            g_recorder.mouseX = end.x;
            g_recorder.mouseY = end.y;
            g_recorder.keysDown = {HGEK_SHIFT, HGEK_LBUTTON};
            g_recorder.keysWentDown = {HGEK_LBUTTON};
            ViewerUpdate();
            g_recorder.keysWentDown.clear();
            const ScreenPoint to = screen(world(2, {0, 0}));
            g_recorder.mouseX = to.x;
            g_recorder.mouseY = to.y;
            ViewerUpdate();
            g_recorder.keysDown.clear();
            ViewerUpdate();
            EXPECT_EQ(g_viewer.selected, c.bone) << c.how;
        }
        EXPECT_NE(Angles()[b], before[b]) << c.how << ": posed, as asked";
        Scene();
        g_hge->Gfx_EndScene();
        if (c.said == nullptr) {
            EXPECT_STREQ(ViewerStatus(), "") << c.how;
            EXPECT_EQ(g_recorder.guiShown, slider) << c.how << ": no GUI for nothing said";
            EXPECT_NE(Angles()[b], before[b]) << c.how << ": a free bone turns";
            continue;
        }
        EXPECT_EQ(ViewerStatus(), *c.said) << c.how;
        EXPECT_TRUE(g_recorder.guiShown) << c.how << ": the GUI runs to show it";
        EXPECT_NE(g_panelText.find(*c.said), std::string::npos) << c.how << ":\n" << g_panelText;
        if (c.bone == 1) {
            EXPECT_NEAR(Angles()[b], before[b], 1e-5f) << c.how << ": set back by reach";
        }
        const ImGuiWindow* status = ImGui::FindWindowByName("##status");
        ASSERT_NE(status, nullptr) << c.how;
        EXPECT_GE(status->Pos.x, slider ? kPanelX + kPanelWidth : 0.0f) << c.how << ": beside it";
        EXPECT_LE(status->Pos.x + status->Size.x, 800.0f) << c.how;
        EXPECT_LE(status->Pos.y + status->Size.y, 600.0f) << c.how;
    }
}

// Every turn a shipped clip keys shows: no clip turns a bone that its rig's
// constraint sets, where the turn would be undone before it was drawn.
TEST_F(ViewerTest, EveryTurnAShippedClipKeysShows) {
    for (const char* file :
         {"tree.json", "strip.json", "reach.json", "squid.json", "dragonbones/lamp_ske.json"}) {
        const RigLoad load = OpenRig(std::string(SKM_SOURCE_DIR) + "/rigs/" + file);
        ASSERT_TRUE(load.rig) << file << ": " << load.error;
        Use(*load.rig);
        const auto clips = g_player.Clips();
        for (std::size_t c = 0; c < clips.size(); ++c) {
            const Clip& clip = clips[c];
            for (const Timeline& t : clip.timelines) {
                if (t.channel != Channel::Rotate || t.keys.size() < 2) continue;
                const auto [lowKey, highKey] =
                    std::minmax_element(t.keys.begin(), t.keys.end(),
                                        [](const Key& a, const Key& b) { return a.a < b.a; });
                if (highKey->a - lowKey->a < 1e-2f) continue;  // a hold turns nothing
                float low = INFINITY;
                float high = -INFINITY;
                for (int i = 0; i <= 30; ++i) {
                    g_player.Play(static_cast<int>(c),
                                  clip.duration * static_cast<float>(i) / 30.0f, g_skeleton, false);
                    ApplyClipPose();
                    g_ik.Apply(g_skeleton);
                    const float angle = g_skeleton.Bones()[static_cast<std::size_t>(t.bone)].angle;
                    low = std::min(low, angle);
                    high = std::max(high, angle);
                }
                EXPECT_GT(high - low, 1e-3f) << file << ": clip " << clip.name << " turns bone "
                                             << t.bone << ", and it never turns";
            }
        }
    }
}

// Beside the panel: F1 frames a rig it would cover in the room it leaves,
// and F1 again gives the framing back exactly; Home frames it there too.
// The built-in rig, clear of the panel, keeps its view, as does a view the
// user has moved.
TEST_F(ViewerTest, F1FramesARigThePanelWouldCoverBesideIt) {
    Tap(HGEK_F1);
    EXPECT_EQ(g_viewer.view, View{}) << "the built-in rig keeps the standard view";
    Tap(HGEK_F1);
    EXPECT_EQ(g_viewer.view, View{});

    for (const char* file : {"tree.json", "dragonbones/lamp_ske.json"}) {
        const RigLoad load = OpenRig(std::string(SKM_SOURCE_DIR) + "/rigs/" + file);
        ASSERT_TRUE(load.rig) << file << ": " << load.error;
        Use(*load.rig);
        FitViewToRig();
        const View framed = g_viewer.view;
        const WorldBounds bounds = RigBounds(CurrentRig());
        const auto left = [&] {
            return g_viewer.view.ToScreen(ScreenCentre(800, 600), bounds.minX, bounds.minY).x;
        };
        const auto right = [&] {
            return g_viewer.view.ToScreen(ScreenCentre(800, 600), bounds.maxX, bounds.maxY).x;
        };
        ASSERT_LT(left(), kPanelX + kPanelWidth) << file << ": under the panel, as framed";
        Tap(HGEK_F1);
        ASSERT_TRUE(g_viewer.panelShown);
        EXPECT_GE(left(), kPanelX + kPanelWidth) << file << ": beside the panel";
        EXPECT_LE(right(), 800.0f) << file;
        const View beside = g_viewer.view;
        g_viewer.view = View{};
        Tap(HGEK_HOME);
        EXPECT_EQ(g_viewer.view, beside) << file << ": Home frames it beside the panel too";
        Tap(HGEK_F1);
        EXPECT_EQ(g_viewer.view, framed) << file << ": hidden, framed as before";

        const View moved = framed.Panned(30.0f, 0.0f);
        g_viewer.view = moved;
        Tap(HGEK_F1);
        EXPECT_EQ(g_viewer.view, moved) << file << ": a view the user moved stays";
        Tap(HGEK_F1);
        EXPECT_EQ(g_viewer.view, moved) << file;
    }
}

// Nothing the panel lays out passes its right edge, for rigs with few rows
// and with many (a scroll bar then takes some of its width): the keys wrap.
TEST_F(ViewerTest, NothingInThePanelPassesItsRightEdge) {
    for (const char* file : {"builtin.json", "tree.json", "dragonbones/lamp_ske.json"}) {
        const RigLoad load = OpenRig(std::string(SKM_SOURCE_DIR) + "/rigs/" + file);
        ASSERT_TRUE(load.rig) << file << ": " << load.error;
        Use(*load.rig);
        g_recorder.guiPanel = ViewerPanel;
        ResetViewer(true);
        ShowGuiAsNeeded();
        for (int i = 0; i < 3; ++i) g_hge->Gfx_EndScene();
        const ImGuiWindow* panel = ImGui::FindWindowByName("Rig (F1 hides)");
        ASSERT_NE(panel, nullptr);
        EXPECT_LE(panel->DC.CursorMaxPos.x, panel->WorkRect.Max.x + 0.5f)
            << file << ": the panel's items reach x " << panel->DC.CursorMaxPos.x
            << ", its edge is at " << panel->WorkRect.Max.x;
    }
}

// The sliders and degrees of a bone at rest read 0, never -0; an angle that
// does not round to 0 keeps its sign.
TEST_F(ViewerTest, ThePanelsAnglesReadZeroWhereTheyRoundToIt) {
    g_recorder.guiPanel = LoggedPanel;
    ResetViewer(true);
    ShowGuiAsNeeded();
    const struct {
        float angle;
        const char* radians;
        const char* degrees;
    } cases[] = {
        {-0.0f, " 0.000 rad", " 0.0 deg"},    {-0.0004f, " 0.000 rad", " 0.0 deg"},
        {-1e-7f, " 0.000 rad", " 0.0 deg"},   {-0.002f, " -0.002 rad", " -0.1 deg"},
        {-0.5f, " -0.500 rad", " -28.6 deg"}, {0.25f, " 0.250 rad", " 14.3 deg"},
    };
    for (const auto& c : cases) {
        g_skeleton.Angle(0) = c.angle;
        g_skeleton.UpdateTransforms();
        for (int i = 0; i < 2; ++i) g_hge->Gfx_EndScene();
        const std::string line = PanelLine("bone 0");
        EXPECT_NE(line.find(c.radians), std::string::npos) << c.angle << ": " << line;
        EXPECT_NE(line.find(c.degrees), std::string::npos) << c.angle << ": " << line;
        EXPECT_EQ(g_skeleton.Bones()[0].angle, c.angle) << "shown so, not set so";
    }
    // The lamp's bones at rest, as imported (y turned, so some at -0).
    Use(Lamp());
    ResetViewer(true);
    ShowGuiAsNeeded();
    for (int i = 0; i < 2; ++i) g_hge->Gfx_EndScene();
    EXPECT_EQ(g_panelText.find("-0.000"), std::string::npos) << g_panelText;
    EXPECT_EQ(g_panelText.find("-0.0 "), std::string::npos) << g_panelText;
    EXPECT_NE(PanelLine("base").find(" 0.000 rad"), std::string::npos) << PanelLine("base");
}

// A childless bone's tip line, which a press near picks, is as long as the
// bone where it has a length: a lone root at the centre, 50 pixels a unit.
TEST(BonePickingTest, ATipLineIsPickedAlongTheBonesLength) {
    struct Case {
        float length;  // negative: none, the tip one unit long
        ScreenPoint at;
        int bone;
    };
    const Case cases[] = {{4.0f, {580, 303}, 0},  {-1.0f, {580, 303}, -1}, {-1.0f, {440, 303}, 0},
                          {0.5f, {440, 303}, -1}, {0.5f, {422, 303}, 0},   {0.0f, {420, 300}, -1}};
    for (const Case& c : cases) {
        BoneSetup root[] = {{-1, 0.0f, 0.0f, 0.0f}};
        root[0].length = c.length;
        CSkeletonEdit skeleton(root);
        ASSERT_TRUE(skeleton.Init());
        EXPECT_EQ(PickBone(skeleton, c.at), c.bone) << c.length << " at " << c.at.x;
    }
}

}  // namespace
