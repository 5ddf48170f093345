/*
 * Drives the viewer's two per-frame callbacks, FrameFunc and RenderFunc, and checks what they do
 * to the bones and what they ask of the engine. A test puts held keys into g_recorder, which
 * stands behind g_hge, runs frames, then reads g_skeleton's angles and transforms or the list of
 * recorded calls. The skeleton, rig, viewer and recorder are globals shared by every test here, so
 * the fixture resets the pose and the recorder before each test. The tests outside the fixture
 * install their own rigs and put the built-in one back at the end.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "skm/import/OpenRig.h"
#include "skm/rig/Rig.h"
#include "tests/support/RecordingEngine.h"
#include "viewer/app/Application.h"
#include "viewer/app/FrameCallbacks.h"
#include "viewer/app/Viewer.h"
#include "viewer/draw/EnginePointer.h"

using namespace skm;

namespace {

using Op = EngineCall::Op;

// The helpers below read exactly this many bones, so they fit only the built-in rig, not the one-
// to three-bone rigs further down.
constexpr std::size_t kBones = 5;
constexpr float kStep = 0.001f;
// Windows virtual-key codes of the numeric keypad's 1 to 8.
const std::set<int> kKeypadDigits = {0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68};
const std::set<int> kAllDigits = {HGEK_1, HGEK_2, HGEK_3, HGEK_4, HGEK_5, HGEK_6, HGEK_7, HGEK_8};

using Angles = std::array<float, kBones>;

Angles CurrentAngles() {
    Angles a{};
    for (std::size_t i = 0; i < kBones; ++i) a[i] = g_skeleton.Bones()[i].angle;
    return a;
}

// The callbacks against the recording engine, on the program's own skeleton
// put back into its rest pose before each test.
class FrameCallbacksTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_recorder.Reset();
        g_hge = &g_recorder;
        // An earlier test may have left the skeleton built, so Init runs only on an empty one. The
        // angles still have to be zeroed in either case.
        if (g_skeleton.Bones().empty()) {
            ASSERT_TRUE(g_skeleton.Init());
        }
        for (std::size_t i = 0; i < kBones; ++i) g_skeleton.Angle(i) = 0.0f;
        g_skeleton.UpdateTransforms();
    }
    void TearDown() override { g_hge = nullptr; }

    // Runs `frames` frames with `keys` held; gives FrameFunc's last result.
    bool Hold(const std::set<int>& keys, int frames = 1) {
        // The keys stay held after the return, until the next Hold or Reset. Angles and recorded
        // calls also build up from one Hold to the next within a test.
        g_recorder.keysDown = keys;
        bool result = false;
        for (int i = 0; i < frames; ++i) result = FrameFunc();
        return result;
    }

    // The transforms are those of the current angles, recomputed afresh.
    void ExpectTransformsCurrent() {
        // Keeps the bones' bytes, recomputes and compares, so a frame that changed an angle
        // without updating the matrices shows up as a difference. The comparison is bit for bit,
        // and it leaves the skeleton freshly updated.
        std::array<Bone, kBones> now;
        std::memcpy(now.data(), g_skeleton.Bones().data(), sizeof now);
        g_skeleton.UpdateTransforms();
        EXPECT_EQ(std::memcmp(now.data(), g_skeleton.Bones().data(), sizeof now), 0);
    }
};

struct KeyCase {
    const char* name;
    std::set<int> keys;
    int frames;
    bool ends;
    Angles angles;
};

// GoogleTest finds this by argument lookup and prints the case's name in a failure instead of the
// struct's raw bytes.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

// Repeats the additions rather than multiplying, because a thousand additions of 0.001f gather
// rounding that 1000 * step would not have, and the angles are compared exactly.
float Steps(int n, float step) {
    float angle = 0.0f;
    for (int i = 0; i < n; ++i) angle += step;  // one single-precision addition a frame
    return angle;
}

// Taking the fixture as a base gives every case the rest pose to start from, so the expected
// angles are totals from zero.
class FrameFuncKeyTest : public FrameCallbacksTest,
                         public ::testing::WithParamInterface<KeyCase> {};

TEST_P(FrameFuncKeyTest, TurnsTheBonesOfTheHeldKeys) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(Hold(c.keys, c.frames), c.ends);
    EXPECT_EQ(CurrentAngles(), c.angles);
    ExpectTransformsCurrent();
}

// Digit n works on bone (n - 1) / 2, rounded down; odd digits add and even ones subtract. So 6
// gives bone 2 and a negative step, and seven frames leave it at Steps(7, -kStep). The last
// argument names the tests, so each case name must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Keys, FrameFuncKeyTest,
    ::testing::Values(
        KeyCase{"noKey", {}, 3, false, {0, 0, 0, 0, 0}},
        KeyCase{
            "escapeWithDigits", {HGEK_ESCAPE, HGEK_1, HGEK_3, HGEK_8}, 1, true, {0, 0, 0, 0, 0}},
        KeyCase{"digit1Once", {HGEK_1}, 1, false, {kStep, 0, 0, 0, 0}},
        KeyCase{"digit1ThousandFrames", {HGEK_1}, 1000, false, {Steps(1000, kStep), 0, 0, 0, 0}},
        KeyCase{"digit2", {HGEK_2}, 5, false, {Steps(5, -kStep), 0, 0, 0, 0}},
        KeyCase{"digits3And6",
                {HGEK_3, HGEK_6},
                7,
                false,
                {0, Steps(7, kStep), Steps(7, -kStep), 0, 0}},
        KeyCase{"digit7", {HGEK_7}, 2, false, {0, 0, 0, Steps(2, kStep), 0}},
        KeyCase{"keypadDigits", kKeypadDigits, 10, false, {0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

// A single recorded call shows that FrameFunc returns on Escape before it asks about any digit.
TEST_F(FrameCallbacksTest, EscapeIsExaminedFirstAndAlone) {
    Hold({HGEK_ESCAPE, HGEK_1});
    ASSERT_EQ(g_recorder.calls.size(), 1u);
    EXPECT_EQ(g_recorder.calls[0].number, HGEK_ESCAPE);
}

TEST_F(FrameCallbacksTest, KeysAreExaminedInTableOrder) {
    // With nothing held, Escape does not cut the frame short, so all nine queries are recorded.
    Hold({});
    const int order[] = {HGEK_ESCAPE, HGEK_1, HGEK_2, HGEK_3, HGEK_4,
                         HGEK_5,      HGEK_6, HGEK_7, HGEK_8};
    ASSERT_EQ(g_recorder.calls.size(), std::size(order));
    for (std::size_t i = 0; i < std::size(order); ++i) {
        EXPECT_EQ(g_recorder.calls[i].op, Op::GetKeyState);
        EXPECT_EQ(g_recorder.calls[i].number, order[i]) << "query " << i;
    }
}

TEST_F(FrameCallbacksTest, BothKeysOfAPairAddThenSubtract) {
    // From 0 each frame goes to 0.001f and back to exactly 0, so nothing builds up over the three
    // frames.
    Hold({HGEK_1, HGEK_2}, 3);
    float expected = 0.0f;
    for (int i = 0; i < 3; ++i) {
        expected += kStep;
        expected -= kStep;
    }
    EXPECT_EQ(g_skeleton.Bones()[0].angle, expected);
    ExpectTransformsCurrent();
}

// The four pairs of digits cover bones 0 to 3, which leaves bone 4 without a key.
TEST_F(FrameCallbacksTest, AllEightDigitsTurnFourBonesButNeverBone4) {
    Hold(kAllDigits, 50);
    const float paired = [] {
        float a = 0.0f;
        for (int i = 0; i < 50; ++i) {
            a += kStep;
            a -= kStep;
        }
        return a;
    }();
    EXPECT_EQ(CurrentAngles(), (Angles{paired, paired, paired, paired, 0.0f}));
    ExpectTransformsCurrent();
}

// Rigs with fewer than four bones: the digits for the bones they lack do
// nothing, and the others act as ever.
TEST(FrameCallbacksSmallRigTest, DigitsForBonesTheRigLacksDoNothing) {
    for (std::size_t count = 1; count <= 3; ++count) {
        Rig rig;
        // Each bone hangs on the one before it: three bones get the parents -1, 0 and 1, where -1
        // marks the root.
        for (std::size_t i = 0; i < count; ++i) {
            rig.bones.push_back(
                {static_cast<std::int32_t>(i) - 1, i == 0 ? 0.0f : 1.0f, 0.0f, 0.0f});
        }
        rig.boneNames.resize(count);
        UseRig(rig);
        g_recorder.Reset();
        // One set of keys per frame. The first frame's pairs cancel to 0, the second's odd digits
        // add one step to each bone present, and Escape ends the run, so exactly 0.001f is left.
        g_recorder.frames = {kAllDigits, {HGEK_1, HGEK_3, HGEK_5, HGEK_7}, {HGEK_ESCAPE}};
        EXPECT_EQ(RunApp(), EXIT_STATUS_OK) << count << " bones";
        ASSERT_EQ(g_skeleton.Bones().size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(g_skeleton.Bones()[i].angle, Steps(1, kStep))
                << count << " bones, bone " << i;
        }
    }
    // The fixture's SetUp writes five angles, so a smaller rig must not stay in use for later
    // tests.
    UseRig(BuiltInRig());
    g_hge = nullptr;
}

TEST_F(FrameCallbacksTest, OneStepSnapsTheSineAndTheSecondShows) {
    Hold({HGEK_1});
    EXPECT_EQ(g_skeleton.Bones()[0].world.m10, 0.0f) << "at 0.001 the sine snaps to 0";
    EXPECT_EQ(g_skeleton.Bones()[1].joint.m12, 0.0f);
    // The angle carries over from the first Hold, so this frame brings it to 0.002.
    Hold({HGEK_1});
    EXPECT_GT(g_skeleton.Bones()[0].world.m10, 0.0f) << "at 0.002 the turn shows";
    EXPECT_GT(g_skeleton.Bones()[1].joint.m12, 0.0f) << "counter-clockwise: up";
}

TEST_F(FrameCallbacksTest, RenderClearsThenDrawsSkeletonThenMesh) {
    EXPECT_TRUE(RenderFunc());
    const auto& calls = g_recorder.calls;
    // Begin, clear, 11 skeleton calls, 8 mesh squares, end.
    ASSERT_EQ(calls.size(), 22u);
    EXPECT_EQ(calls[0].op, Op::BeginScene);
    EXPECT_EQ(calls[0].number, 0);
    EXPECT_EQ(calls[1].op, Op::Clear);
    EXPECT_EQ(calls[1].colour, 0u);
    for (std::size_t i = 2; i < 13; ++i) {
        // The skeleton is drawn with both squares and other calls; a square keeps its colour in
        // its vertices, the others in the call itself.
        const std::uint32_t colour =
            calls[i].op == Op::RenderQuad ? calls[i].quad.v[0].col : calls[i].colour;
        EXPECT_EQ(colour, 0xFFFFFFFFu) << "skeleton call " << i - 1;
    }
    for (std::size_t i = 13; i < 21; ++i) {
        ASSERT_EQ(calls[i].op, Op::RenderQuad) << "mesh call " << i - 12;
        EXPECT_EQ(calls[i].quad.v[0].col, 0xFF00FFFFu) << "mesh call " << i - 12;
    }
    // The mesh was skinned in this frame: vertex 0's square at (400, 250).
    EXPECT_EQ(calls[13].quad.v[0].x, 397.5f);
    // The square's first corner lies 2.5 below the centre in each coordinate: 400 - 2.5 = 397.5
    // and 250 - 2.5 = 247.5.
    EXPECT_EQ(calls[13].quad.v[0].y, 247.5f);
    EXPECT_EQ(calls[21].op, Op::EndScene);
}

TEST_F(FrameCallbacksTest, RenderWithoutAKeyDrawsTheSamePictureAgain) {
    RenderFunc();
    // A copy, since the recorder's own list is cleared before the second picture.
    const std::vector<EngineCall> first = g_recorder.calls;
    g_recorder.calls.clear();
    EXPECT_FALSE(Hold({}));
    // Drops the key queries Hold has just recorded, so that only the second picture's calls are
    // compared.
    g_recorder.calls.clear();
    RenderFunc();
    ASSERT_EQ(g_recorder.calls.size(), first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(std::memcmp(&g_recorder.calls[i].quad, &first[i].quad, sizeof(hgeQuad)), 0);
        EXPECT_EQ(std::memcmp(g_recorder.calls[i].line, first[i].line, sizeof first[i].line), 0);
    }
}

// Digits held on a bone a constraint sets: the bone is posed as asked (the
// constraint turns it back before it is drawn), and the status line says
// why, the GUI running to show it with the panel hidden, until a few
// seconds after the key is let go. A bone no constraint sets, a constraint
// switched off, and the built-in rig (which has none): nothing is said, and
// the GUI is left alone.
TEST(FrameCallbacksConstraintTest, DigitsOnABoneAConstraintSetsSayWhyItDoesNotMove) {
    const RigLoad load = OpenRig(std::string(SKM_SOURCE_DIR) + "/rigs/dragonbones/lamp_ske.json");
    ASSERT_TRUE(load.rig) << load.error;
    const std::string lower =
        "lower is set by IK constraint reach: to pose it, drag its target aim, or switch the "
        "constraint off";
    const std::string upper =
        "upper is set by IK constraint reach: to pose it, drag its target aim, or switch the "
        "constraint off";
    // An empty text means that no status is expected and the GUI must stay untouched.
    const struct {
        const char* what;
        bool lamp;
        bool reachOn;
        int key;
        std::size_t bone;
        std::string said;
    } cases[] = {
        {"the lamp's lower", true, true, HGEK_3, 1, lower},
        {"the lamp's upper", true, true, HGEK_6, 2, upper},
        {"the lamp's head, free", true, true, HGEK_7, 3, ""},
        {"the lamp's lower, reach off", true, false, HGEK_4, 1, ""},
        {"the built-in rig", false, true, HGEK_1, 0, ""},
    };
    for (const auto& c : cases) {
        g_recorder.Reset();
        g_hge = &g_recorder;
        UseRig(c.lamp ? *load.rig : BuiltInRig());
        ASSERT_TRUE(g_skeleton.Init());
        ResetViewer(false);
        ShowGuiAsNeeded();
        if (c.lamp) g_ik.Constraints()[0].enabled = c.reachOn;
        // The pose is compared with this starting angle, not with 0, since a loaded rig may rest
        // at other angles.
        const float before = g_skeleton.Bones()[c.bone].angle;
        // Forgets the calls made while setting up, so that the search for GuiShown below sees only
        // the frames themselves.
        g_recorder.calls.clear();
        g_recorder.frameDelta = 1.0f / 60.0f;
        g_recorder.keysDown = {c.key};
        for (int i = 0; i < 10; ++i) {
            ViewerUpdate();
            EXPECT_FALSE(FrameFunc());
        }
        EXPECT_NE(g_skeleton.Bones()[c.bone].angle, before) << c.what << ": posed, as asked";
        EXPECT_EQ(ViewerStatus(), c.said) << c.what;
        EXPECT_EQ(g_recorder.guiShown, !c.said.empty()) << c.what;
        if (c.said.empty()) {
            // Even a call that hides the GUI would count as touching it, so no GuiShown call of
            // either kind may appear.
            for (const EngineCall& call : g_recorder.calls) {
                EXPECT_NE(call.op, Op::GuiShown) << c.what << ": the GUI left alone";
            }
            continue;
        }
        g_recorder.keysDown.clear();
        // Five updates of 0.5 s make 2.5 s and two more make 3.5 s, so the message must end
        // somewhere between the two. FrameFunc is not run here: ViewerUpdate alone has to clear
        // the text and hide the GUI.
        g_recorder.frameDelta = 0.5f;
        for (int i = 0; i < 5; ++i) ViewerUpdate();
        EXPECT_EQ(ViewerStatus(), c.said) << c.what << ": 2.5 s after, still said";
        EXPECT_TRUE(g_recorder.guiShown) << c.what;
        for (int i = 0; i < 2; ++i) ViewerUpdate();
        EXPECT_STREQ(ViewerStatus(), "") << c.what << ": 3.5 s after, gone";
        EXPECT_FALSE(g_recorder.guiShown) << c.what << ": and the GUI with it";
    }
    // Puts back the built-in rig, its skeleton and the viewer's state, which the tests that follow
    // share.
    UseRig(BuiltInRig());
    ASSERT_TRUE(g_skeleton.Init());
    ResetViewer(false);
    g_hge = nullptr;
}

}  // namespace
