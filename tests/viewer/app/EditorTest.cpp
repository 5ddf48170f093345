#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "skm/rig/RigFile.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Arguments.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/SameRig.h"
#include "viewer/app/Editor.h"
#include "viewer/app/FrameCallbacks.h"
#include "viewer/app/Panel.h"
#include "viewer/app/Program.h"
#include "viewer/app/Scene.h"
#include "viewer/app/Viewer.h"
#include "viewer/draw/CDraw.h"
#include "viewer/draw/EnginePointer.h"
#include "viewer/draw/MapToScreen.h"
#include "viewer/edit/BoneOps.h"
#include "viewer/edit/ClipOps.h"
#include "viewer/edit/Document.h"
#include "viewer/edit/EditScript.h"
#include "viewer/edit/PartOps.h"

using namespace skm;

// The editor's input mapped to edits, through the recording engine: the
// mouse and keys as the engine gives them, the rig as the document has it.

namespace {

namespace fs = std::filesystem;

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_recorder.Reset();
        g_hge = &g_recorder;
        folder_ = fs::temp_directory_path() /
                  ("skm-editor-test-" +
                   std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        UseRig(BuiltInRig());
        ResetViewer(false);
        g_hge = nullptr;
        fs::remove_all(folder_);
    }
    void Open(const std::string& file) {
        std::string error;
        ASSERT_TRUE(OpenEditor(file, {}, error)) << error;
        ASSERT_TRUE(g_skeleton.Init());
        g_player.Prepare(g_skeleton);
        ResetViewer(true);
        SetView(View{});
    }
    // One frame of input: the pointer, the left button, and keys held and
    // gone down.
    void Frame(ScreenPoint at, bool held, bool pressed, std::set<int> keys = {},
               std::set<int> wentDown = {}) {
        g_recorder.mouseX = at.x;
        g_recorder.mouseY = at.y;
        g_recorder.keysDown = std::move(keys);
        g_recorder.keysWentDown = std::move(wentDown);
        if (held) g_recorder.keysDown.insert(HGEK_LBUTTON);
        if (pressed) g_recorder.keysWentDown.insert(HGEK_LBUTTON);
        EXPECT_FALSE(ViewerUpdate());
    }
    void Chord(std::set<int> held, int key) {
        held.insert(key);
        Frame({700, 500}, false, false, held, {key});
    }
    std::string File(const char* name) const { return (folder_ / name).string(); }

    fs::path folder_;
};

ScreenPoint Screen(float x, float y) { return MapToScreen(ScreenCentre(800, 600), x, y); }

std::string ReadText(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A rig of a root bone (turned `angle` at rest) and two parts showing
// rigs/squid.png, bound to the root, and a clip, saved as `file` (the
// picture copied beside it).
void WriteTwoPartRig(const std::string& file, float angle = 0.0f) {
    Rig rig;
    rig.bones = {{-1, 0.0f, 0.0f, angle}};
    rig.boneNames = {"root"};
    CEditDocument doc(rig, file, false);
    std::string error;
    for (const char* name : {"back", "front"}) {
        AddImagePart add;
        add.path = std::string(SKM_SOURCE_DIR) + "/rigs/squid.png";
        add.name = name;
        ASSERT_TRUE(doc.Do(add, error)) << error;
    }
    AddClip clip;
    clip.name = "blink";
    ASSERT_TRUE(doc.Do(clip, error)) << error;
    ASSERT_TRUE(doc.Save(error)) << error;
}

TEST_F(EditorTest, ANewRigGrowsByDraggingAndEveryStepUndoesAndRedoes) {
    const std::string file = File("new.json");
    Open(file);
    ASSERT_TRUE(Editing());
    EXPECT_EQ(CurrentRig().bones.size(), 1u);
    EXPECT_FALSE(EditorUnsaved()) << "a new rig has nothing to lose until it is edited";
    EXPECT_FALSE(fs::exists(file)) << "written on the first save only";

    // A click selects the root; a drag out of its joint adds a child there.
    Frame(Screen(0.5f, 0.0f), true, true);
    Frame(Screen(0.5f, 0.0f), false, false);
    ASSERT_EQ(g_viewer.selected, 0);
    Frame(Screen(0.0f, 0.0f), true, true);
    Frame(Screen(1.0f, 1.0f), true, false);
    Frame(Screen(2.0f, 2.0f), false, false);
    ASSERT_EQ(CurrentRig().bones.size(), 2u);
    EXPECT_EQ(CurrentRig().bones[1].parent, 0);
    EXPECT_FLOAT_EQ(CurrentRig().bones[1].x, 2.0f);
    EXPECT_FLOAT_EQ(CurrentRig().bones[1].y, 2.0f);
    EXPECT_EQ(g_viewer.selected, 1) << "the new bone is selected";
    EXPECT_TRUE(EditorUnsaved());

    // Shift-drag moves the new bone's joint at rest: one step however many
    // frames it takes.
    Frame(Screen(2.0f, 2.0f), true, true, {HGEK_SHIFT});
    Frame(Screen(2.5f, 2.0f), true, false, {HGEK_SHIFT});
    Frame(Screen(3.0f, 1.0f), true, false, {HGEK_SHIFT});
    Frame(Screen(3.0f, 1.0f), false, false, {HGEK_SHIFT});
    EXPECT_FLOAT_EQ(CurrentRig().bones[1].x, 3.0f);
    EXPECT_FLOAT_EQ(CurrentRig().bones[1].y, 1.0f);

    Chord({HGEK_CTRL}, HGEK_Z);
    EXPECT_FLOAT_EQ(CurrentRig().bones[1].x, 2.0f) << "the drag undone whole";
    Chord({HGEK_CTRL}, HGEK_Z);
    EXPECT_EQ(CurrentRig().bones.size(), 1u) << "back at the rig opened";
    Chord({HGEK_CTRL, HGEK_SHIFT}, HGEK_Z);
    EXPECT_EQ(CurrentRig().bones.size(), 2u);
    Chord({HGEK_CTRL}, HGEK_Y);
    EXPECT_FLOAT_EQ(CurrentRig().bones[1].x, 3.0f);

    // Escape asks while there are unsaved changes; Ctrl+S saves, and then
    // the run may end at once.
    EXPECT_FALSE(EditorLetsEnd());
    EXPECT_TRUE(g_viewer.panelShown) << "the question is the panel's";
    Chord({HGEK_CTRL}, HGEK_S);
    EXPECT_FALSE(EditorUnsaved()) << EditorMessage();
    EXPECT_TRUE(EditorLetsEnd());
    const RigLoad saved = LoadRigFile(file);
    ASSERT_TRUE(saved.rig) << saved.error;
    EXPECT_EQ(saved.rig->bones.size(), 2u);
}

TEST_F(EditorTest, AClickThatDoesNotMoveAndARefusedDeleteChangeNothing) {
    const std::string file = File("one.json");
    std::string error;
    Rig one;
    one.bones = {{-1, 0.0f, 0.0f, 0.0f}};
    one.boneNames = {"root"};
    ASSERT_TRUE(WriteRigFile(one, file, error)) << error;
    Open(file);
    EXPECT_FALSE(EditorUnsaved());
    // A click on the root without moving: selected, the rig as it was.
    Frame(Screen(0.5f, 0.0f), true, true);
    Frame(Screen(0.5f, 0.0f), false, false);
    EXPECT_EQ(g_viewer.selected, 0);
    EXPECT_FALSE(EditorUnsaved());
    // Delete on the root is refused, said in the panel, nothing changed.
    Chord({}, HGEK_DELETE);
    EXPECT_EQ(CurrentRig().bones.size(), 1u);
    EXPECT_FALSE(EditorUnsaved());
    EXPECT_NE(EditorMessage(), "");
}

// K keys the selected bone at the playhead from the pose on screen: the
// channels changed alone, or with Shift every channel; Delete on a picked
// key takes it away, and each is a step undone by Ctrl+Z.
TEST_F(EditorTest, KKeysThePoseOnScreenAtThePlayhead) {
    Rig rig;
    rig.bones = {{-1, 0.0f, 0.0f, 0.0f}, {0, 1.0f, 0.0f, 0.0f}};
    rig.boneNames = {"root", "arm"};
    Clip clip;
    clip.name = "wave";
    clip.duration = 1.0f;
    rig.clips.push_back(clip);
    const std::string file = File("wave.json");
    std::string error;
    ASSERT_TRUE(WriteRigFile(rig, file, error)) << error;
    Open(file);
    SetEditorMode(EditMode::Animate);
    ChooseClip(0);
    g_player.Seek(0.5);
    g_viewer.selected = 1;
    g_skeleton.Angle(1) = 0.75f;  // posed, as a drag poses it
    g_skeleton.UpdateTransforms();
    Chord({}, HGEK_K);
    const auto& keyed = CurrentRig().clips[0].timelines;
    ASSERT_EQ(keyed.size(), 1u) << "the rotation alone: the bone's offset and scale are at rest";
    EXPECT_EQ(keyed[0].bone, 1);
    EXPECT_EQ(keyed[0].channel, Channel::Rotate);
    ASSERT_EQ(keyed[0].keys.size(), 1u);
    EXPECT_FLOAT_EQ(keyed[0].keys[0].time, 0.5f);
    EXPECT_FLOAT_EQ(keyed[0].keys[0].a, 0.75f);
    EXPECT_FLOAT_EQ(g_skeleton.Bones()[1].angle, 0.75f) << "the pose keyed stays on screen";

    Chord({HGEK_SHIFT}, HGEK_K);
    EXPECT_EQ(CurrentRig().clips[0].timelines.size(), 3u) << "Shift+K: every channel";
    Chord({HGEK_CTRL}, HGEK_Z);
    EXPECT_EQ(CurrentRig().clips[0].timelines.size(), 1u);
    Chord({HGEK_CTRL}, HGEK_Z);
    EXPECT_TRUE(CurrentRig().clips[0].timelines.empty());
    EXPECT_FALSE(EditorUnsaved());
}

// A file dropped on the window: a PNG becomes a part bound to the selected
// bone; a file that is not a PNG, or is not there, is refused in the
// panel's message and changes nothing.
TEST_F(EditorTest, AFileDroppedOnTheWindowIsAddedAsAPartOrRefused) {
    Open(File("new.json"));
    const std::string notPng = File("notes.png");
    std::FILE* text = std::fopen(notPng.c_str(), "w");
    ASSERT_NE(text, nullptr);
    std::fputs("not a picture", text);
    std::fclose(text);
    struct Case {
        std::string file;
        const char* refusal;  // in the message; null: added
    };
    const Case cases[] = {
        {notPng, "notes.png"},
        {File("missing.png"), "missing.png"},
        {std::string(SKM_SOURCE_DIR) + "/rigs/squid.png", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::size_t parts = CurrentRig().parts.size();
        g_recorder.droppedFile = c.file;
        Frame({700, 500}, false, false);
        g_recorder.droppedFile.clear();
        if (c.refusal != nullptr) {
            EXPECT_EQ(CurrentRig().parts.size(), parts);
            EXPECT_NE(EditorMessage().find(c.refusal), std::string::npos) << EditorMessage();
        } else {
            ASSERT_EQ(CurrentRig().parts.size(), parts + 1) << EditorMessage();
            EXPECT_EQ(CurrentRig().parts.back().bone, 0) << "bound to the bone selected (the root)";
        }
    }
}

// "Save edits as script": the session's edits, replayed on the rig opened,
// give the rig edited; where the history has dropped its oldest steps, or
// the file cannot be written, the panel says so and nothing is written.
TEST_F(EditorTest, TheSessionsEditsAreSavedAsAScriptThatRemakesTheRig) {
    const std::string file = File("grow.json");
    Open(file);
    const Rig opened = CurrentRig();
    Frame(Screen(0.5f, 0.0f), true, true);
    Frame(Screen(0.5f, 0.0f), false, false);
    Frame(Screen(0.0f, 0.0f), true, true);
    Frame(Screen(2.0f, 1.0f), false, false);  // a child bone
    Frame(Screen(2.0f, 1.0f), true, true, {HGEK_SHIFT});
    Frame(Screen(3.0f, -1.0f), true, false, {HGEK_SHIFT});
    Frame(Screen(3.0f, -1.0f), false, false, {HGEK_SHIFT});  // moved at rest
    ASSERT_EQ(CurrentRig().bones.size(), 2u);

    ASSERT_TRUE(SaveEditScript()) << EditorMessage();
    EXPECT_EQ(EditScriptPath(), File("grow.edits.jsonl"));
    std::vector<Operation> ops;
    std::string error;
    ASSERT_TRUE(ReadEditScript(ReadText(EditScriptPath()), "grow.edits.jsonl", ops, error))
        << error;
    EXPECT_EQ(ops.size(), 2u) << "the drag one edit";
    Rig replayed = opened;
    std::size_t failed = 0;
    ASSERT_TRUE(ApplyEditScript(ops, replayed, failed, error)) << error;
    EXPECT_EQ(RigDifference(replayed, CurrentRig()), "");

    // A folder where the script would go: refused in the panel, the
    // folder as it was.
    fs::remove(EditScriptPath());
    fs::create_directory(EditScriptPath());
    EXPECT_FALSE(SaveEditScript());
    EXPECT_NE(EditorMessage().find("grow.edits.jsonl: cannot write it"), std::string::npos)
        << EditorMessage();
    EXPECT_TRUE(fs::is_directory(EditScriptPath()));
    fs::remove(EditScriptPath());

    // A history bound so small that the first edit was dropped: no script
    // could start from the rig opened.
    SetEditorHistoryBound(1);
    EXPECT_FALSE(SaveEditScript());
    EXPECT_NE(EditorMessage().find("dropped"), std::string::npos) << EditorMessage();
    EXPECT_FALSE(fs::exists(EditScriptPath()));
}

// "Export glTF": the rig as .glb beside the rig file; never over the rig
// itself, and a file that cannot be written said in the panel.
TEST_F(EditorTest, TheRigIsExportedAsGlbBesideItNeverOverIt) {
    const std::string file = File("squid.json");
    WriteTwoPartRig(file);
    Open(file);
    ASSERT_TRUE(ExportEditedGltf()) << EditorMessage();
    EXPECT_EQ(EditedGltfPath(), File("squid.glb"));
    EXPECT_NE(EditorMessage().find("squid.glb"), std::string::npos) << EditorMessage();
    EXPECT_EQ(ReadText(File("squid.glb")).substr(0, 4), "glTF");

    fs::remove(File("squid.glb"));
    fs::create_directory(File("squid.glb"));
    EXPECT_FALSE(ExportEditedGltf());
    EXPECT_NE(EditorMessage().find("squid.glb"), std::string::npos) << EditorMessage();
    EXPECT_TRUE(fs::is_directory(File("squid.glb")));

    // A rig whose own name ends in .glb: its export would replace it.
    const std::string odd = File("odd.glb");
    fs::copy_file(file, odd);
    const std::string before = ReadText(odd);
    Open(odd);
    EXPECT_FALSE(ExportEditedGltf());
    EXPECT_NE(EditorMessage().find("the rig's own file"), std::string::npos) << EditorMessage();
    EXPECT_EQ(ReadText(odd), before);
}

// --edit takes --show as the viewer does, its layers drawn from the first
// frame (a picture of the editor too); --armature opens the export's
// armature named, and a wrong one is refused as --rig refuses it.
TEST_F(EditorTest, EditTakesTheLayersShownAndTheArmatureNamed) {
    const std::string file = File("squid.json");
    WriteTwoPartRig(file);
    {
        Arguments arguments({"--edit", file.c_str(), "--show", "bones,names"});
        const Invocation run = PrepareRun(arguments.Count(), arguments.Values());
        ASSERT_FALSE(run.done);
        EXPECT_TRUE(run.start.edit);
        ASSERT_TRUE(run.start.show.has_value());
        EXPECT_TRUE(run.start.show->bones && run.start.show->names);
        EXPECT_FALSE(run.start.show->textures || run.start.show->vertices);
    }
    const std::string lamp = std::string(SKM_SOURCE_DIR) + "/rigs/dragonbones/lamp_ske.json";
    std::string error;
    EXPECT_FALSE(OpenEditor(lamp, {"nope", ""}, error));
    EXPECT_NE(error.find("no armature \"nope\""), std::string::npos) << error;
    EXPECT_TRUE(OpenEditor(lamp, {"lamp", ""}, error)) << error;
}

// Animate mode keys the parts' channels at the playhead from the panel: a
// tint, the image shown, the draw order with a part moved; each one step,
// shown at once, and undone back to the rig opened. Nothing is keyed
// without a clip in hand.
TEST_F(EditorTest, PartChannelsAreKeyedAtThePlayhead) {
    const std::string file = File("parts.json");
    WriteTwoPartRig(file);
    Open(file);
    const Rig opened = CurrentRig();
    EXPECT_FALSE(KeyPartTintHere(0, 0x80FF0000)) << "no clip in hand";
    EXPECT_NE(EditorMessage(), "");
    SetEditorMode(EditMode::Animate);
    ChooseClip(0);
    g_player.Seek(0.5);

    ASSERT_TRUE(KeyPartTintHere(1, 0x80FF0000)) << EditorMessage();
    ASSERT_TRUE(KeyPartImageHere(0, -1)) << EditorMessage();
    ASSERT_TRUE(KeyDrawOrderHere(0, 1)) << EditorMessage();
    EXPECT_FALSE(KeyDrawOrderHere(0, 1)) << "drawn last already, at the playhead";
    EXPECT_FALSE(KeyPartTintHere(2, 0xFFFFFFFF)) << "no such part";

    const Clip& clip = CurrentRig().clips[0];
    ASSERT_EQ(clip.parts.size(), 2u);
    EXPECT_EQ(clip.parts[0].part, 0);
    EXPECT_EQ(clip.parts[0].channel, PartChannel::Image);
    ASSERT_EQ(clip.parts[0].keys.size(), 1u);
    EXPECT_FLOAT_EQ(clip.parts[0].keys[0].time, 0.5f);
    EXPECT_EQ(clip.parts[0].keys[0].image, -1);
    EXPECT_EQ(clip.parts[1].part, 1);
    EXPECT_EQ(clip.parts[1].channel, PartChannel::Tint);
    ASSERT_EQ(clip.parts[1].keys.size(), 1u);
    EXPECT_EQ(clip.parts[1].keys[0].tint, 0x80FF0000u);
    ASSERT_EQ(clip.drawOrder.size(), 1u);
    EXPECT_FLOAT_EQ(clip.drawOrder[0].time, 0.5f);
    EXPECT_EQ(clip.drawOrder[0].parts, (std::vector<std::int32_t>{1, 0}));
    // The pose on screen is the clip's at the playhead.
    ASSERT_EQ(g_player.Parts().tints.size(), 2u);
    EXPECT_EQ(g_player.Parts().tints[1], 0x80FF0000u);
    EXPECT_EQ(g_player.Parts().order, (std::vector<std::int32_t>{1, 0}));

    for (int i = 0; i < 3; ++i) Chord({HGEK_CTRL}, HGEK_Z);
    EXPECT_EQ(RigDifference(CurrentRig(), opened), "");
    EXPECT_FALSE(EditorUnsaved());
}

// Setup mode: Alt dragged over empty space selects the vertices in the box
// (of the topmost part there), where they are drawn at rest; a drag from one
// of them moves them all at rest, one step, the others where they were. The
// root turned at rest draws them turned from their bind positions.
TEST_F(EditorTest, VerticesAreBoxSelectedAndDraggedAsOneStep) {
    for (const float angle : {0.0f, 1.5707964f}) {
        SCOPED_TRACE(angle);
        const std::string file = File(angle == 0.0f ? "mesh.json" : "turned.json");
        WriteTwoPartRig(file, angle);
        Open(file);
        const Rig opened = CurrentRig();
        const auto drawn = [&](const MeshVertex& v) {
            return Point2D{std::cos(angle) * v.x - std::sin(angle) * v.y,
                           std::sin(angle) * v.x + std::cos(angle) * v.y};
        };
        const std::size_t first = opened.parts[1].firstVertex;
        const std::size_t count = opened.vertices.size() - first;
        ASSERT_EQ(count, 4u) << "a quad";
        float maxX = -1e9f;
        float minY = 1e9f;
        float maxY = -1e9f;
        for (std::size_t i = first; i < first + count; ++i) {
            maxX = std::max(maxX, drawn(opened.vertices[i]).x);
            minY = std::min(minY, drawn(opened.vertices[i]).y);
            maxY = std::max(maxY, drawn(opened.vertices[i]).y);
        }
        // A box over the quad's right edge as drawn, from empty space above it.
        Frame(Screen(maxX + 0.5f, maxY + 0.5f), true, true, {HGEK_ALT});
        Frame(Screen(maxX - 0.2f, minY - 0.5f), true, false, {HGEK_ALT});
        Frame(Screen(maxX - 0.2f, minY - 0.5f), false, false, {HGEK_ALT});
        EXPECT_EQ(EditorVertexPart(), 1) << "the part on top";
        std::vector<std::uint32_t> picked = EditorSelectedVertices();
        std::sort(picked.begin(), picked.end());
        ASSERT_EQ(picked.size(), 2u);
        for (const std::uint32_t v : picked) {
            EXPECT_NEAR(drawn(opened.vertices[first + v]).x, maxX, 1e-3f);
        }
        EXPECT_FALSE(EditorUnsaved()) << "selecting changes nothing";

        // Dragged from one of them, over three frames.
        Frame(Screen(maxX, maxY), true, true);
        Frame(Screen(maxX + 0.5f, maxY), true, false);
        Frame(Screen(maxX + 1.0f, maxY + 0.5f), true, false);
        Frame(Screen(maxX + 1.0f, maxY + 0.5f), false, false);
        for (std::size_t i = first; i < first + count; ++i) {
            const bool moved = std::count(picked.begin(), picked.end(), i - first) > 0;
            const Point2D now = drawn(CurrentRig().vertices[i]);
            const Point2D was = drawn(opened.vertices[i]);
            EXPECT_NEAR(now.x, was.x + (moved ? 1.0f : 0.0f), 1e-3f);
            EXPECT_NEAR(now.y, was.y + (moved ? 0.5f : 0.0f), 1e-3f);
        }
        EXPECT_FALSE(RigDifference(CurrentRig(), opened).empty());
        Chord({HGEK_CTRL}, HGEK_Z);
        EXPECT_EQ(RigDifference(CurrentRig(), opened), "") << "the drag undone whole";
        EXPECT_FALSE(EditorUnsaved());
    }
}

// The part chosen is meshed from its picture and weighted from the bones
// by the panel's buttons; the weight brush's stroke paints the selected
// bone's weights, shown in their colours, one step however long the drag.
TEST_F(EditorTest, APartIsMeshedWeightedAndPaintedStepByStep) {
    const std::string file = File("rigged.json");
    {
        Rig rig;
        rig.bones = {{-1, 0.0f, -2.0f, 1.5707964f}};
        rig.boneNames = {"root"};
        CEditDocument doc(rig, file, false);
        std::string error;
        AddBone arm;
        arm.parent = 0;
        arm.name = "arm";
        arm.x = 2.0f;
        ASSERT_TRUE(doc.Do(arm, error)) << error;
        AddImagePart add;
        add.path = std::string(SKM_SOURCE_DIR) + "/rigs/squid.png";
        ASSERT_TRUE(doc.Do(add, error)) << error;
        ASSERT_TRUE(doc.Save(error)) << error;
    }
    Open(file);
    const Rig opened = CurrentRig();
    EXPECT_FALSE(MeshEditorPartFromImage()) << "no part chosen";
    EXPECT_NE(EditorMessage(), "");
    ChooseEditorPart(0);
    ASSERT_TRUE(MeshEditorPartFromImage()) << EditorMessage();
    EXPECT_GT(CurrentRig().vertices.size(), opened.vertices.size()) << "the outline's mesh";
    ASSERT_TRUE(AutoWeightEditorPart()) << EditorMessage();
    const Rig weighted = CurrentRig();
    const auto weightOf = [](const MeshVertex& v, int bone) {
        for (int k = 0; k < v.influenceCount; ++k) {
            if (v.boneIndex[k] == bone) return v.weight[k];
        }
        return 0.0f;
    };
    float armWeight = 0.0f;
    for (const MeshVertex& v : weighted.vertices) armWeight += weightOf(v, 1);
    EXPECT_GT(armWeight, 0.0f) << "the arm takes some of the picture";

    // A stroke of the brush adding to the root, over frames.
    SetWeightBrush(true, BrushMode::Add, 1.0f, 1.0f);
    EXPECT_TRUE(g_viewer.options.weightColours) << "painted in the weights' colours";
    g_viewer.selected = 0;
    Frame(Screen(0.0f, 0.5f), true, true);
    Frame(Screen(0.3f, 0.5f), true, false);
    Frame(Screen(0.6f, 0.5f), true, false);
    Frame(Screen(0.6f, 0.5f), false, false);
    float rootBefore = 0.0f;
    float rootAfter = 0.0f;
    for (const MeshVertex& v : weighted.vertices) rootBefore += weightOf(v, 0);
    for (const MeshVertex& v : CurrentRig().vertices) rootAfter += weightOf(v, 0);
    EXPECT_GT(rootAfter, rootBefore + 0.1f) << EditorMessage();
    EXPECT_EQ(CurrentRig().bones.size(), 2u) << "the brush's drag adds no bone";

    Chord({HGEK_CTRL}, HGEK_Z);
    EXPECT_EQ(RigDifference(CurrentRig(), weighted), "") << "the stroke undone whole";
    Chord({HGEK_CTRL}, HGEK_Z);
    Chord({HGEK_CTRL}, HGEK_Z);
    EXPECT_EQ(RigDifference(CurrentRig(), opened), "");
}

// An idle frame of the editor, animating with the onion skin on, a bone
// selected and the panel shown, takes nothing from the heap.
TEST_F(EditorTest, AnIdleFrameAllocatesNothing) {
    Rig rig;
    rig.bones = {{-1, 0.0f, 0.0f, 0.0f}, {0, 1.0f, 0.0f, 0.0f}};
    rig.boneNames = {"root", "arm"};
    Clip clip;
    clip.name = "wave";
    clip.duration = 1.0f;
    clip.timelines.push_back(
        {1, Channel::Rotate, {{0.0f, 0.0f, 0.0f, {}}, {1.0f, 1.0f, 0.0f, {}}}});
    rig.clips.push_back(clip);
    const std::string file = File("wave.json");
    std::string error;
    ASSERT_TRUE(WriteRigFile(rig, file, error)) << error;
    Open(file);
    g_recorder.guiPanel = ViewerPanel;
    ShowGuiAsNeeded();
    SetEditorMode(EditMode::Animate);
    ChooseClip(0);
    g_player.Seek(0.5);
    SetOnionSkin(true);
    g_viewer.selected = 1;
    const auto frame = [] {
        EXPECT_FALSE(ViewerUpdate());
        EXPECT_FALSE(FrameFunc());
        RenderScene(g_draw);
        g_hge->Gfx_EndScene();  // the panel's frame
    };
    g_recorder.recording = false;
    g_recorder.keysDown.clear();
    g_recorder.keysWentDown.clear();
    for (int i = 0; i < 5; ++i) frame();  // the GUI's own first frames
    const std::size_t before = CurrentAllocations().allocations;
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_EQ(CurrentAllocations().allocations - before, 0u);
}

}  // namespace
