#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/SameRig.h"
#include "tests/viewer/edit/EditRigs.h"
#include "viewer/edit/Document.h"
#include "viewer/edit/History.h"

namespace skm {
namespace {

Operation Heavy(float dx, std::size_t vertices) {
    MovePartVertices move;
    move.vertices.assign(vertices, 0);
    move.dx = dx;
    return move;
}

float DxOf(const Operation& op) { return std::get<MovePartVertices>(op).dx; }

// Within its bound the history drops its oldest steps first and says what
// it holds; the newest step stays, however large.
TEST(History, DropsTheOldestStepsPastItsByteBound) {
    const std::size_t one = OperationBytes(Heavy(0.0f, 1000));
    CHistory history(3 * one + one / 2);
    for (int i = 0; i < 5; ++i) history.Record(Heavy(static_cast<float>(i), 1000));
    EXPECT_EQ(history.Steps(), 3u);
    EXPECT_EQ(history.Dropped(), 2u);
    EXPECT_EQ(history.Bytes(), 3 * one);
    EXPECT_LE(history.Bytes(), history.ByteBound());
    EXPECT_EQ(DxOf(history.Step(0)), 2.0f);
    EXPECT_EQ(DxOf(history.Step(2)), 4.0f);

    history.Record(Heavy(9.0f, 10'000));
    EXPECT_EQ(history.Steps(), 1u);
    EXPECT_EQ(DxOf(history.Step(0)), 9.0f);

    history.SetByteBound(kDefaultHistoryBytes);
    EXPECT_EQ(history.ByteBound(), kDefaultHistoryBytes);
}

// A step recorded after undos drops the undone ones; the states say which
// rig is in hand.
TEST(History, ARecordAfterUndoDropsTheRedoSteps) {
    CHistory history;
    EXPECT_EQ(history.State(), 0u);
    history.Record(Heavy(1.0f, 1));
    const std::uint64_t first = history.State();
    history.Record(Heavy(2.0f, 1));
    EXPECT_NE(history.State(), first);
    history.StepBack();
    EXPECT_EQ(history.State(), first);
    EXPECT_TRUE(history.CanRedo());
    history.Record(Heavy(3.0f, 1));
    EXPECT_FALSE(history.CanRedo());
    EXPECT_EQ(history.Steps(), 2u);
    EXPECT_EQ(DxOf(history.Step(1)), 3.0f);
    history.StepBack();
    history.StepBack();
    EXPECT_EQ(history.State(), 0u);
    EXPECT_FALSE(history.CanUndo());
}

// Well over a thousand steps, every one undone, at the default bound.
TEST(History, HoldsOverAThousandSteps) {
    const Rig opened = LoadRepoRig("tree.json");
    CEditDocument document(opened, RepoPath("tree.json"));
    std::string error;
    for (int i = 0; i < 1500; ++i) {
        ASSERT_TRUE(document.Do(SetBoneLength{1 + i % 11, static_cast<float>(i) / 8.0f}, error));
    }
    EXPECT_EQ(document.History().Steps(), 1500u);
    EXPECT_EQ(document.History().Dropped(), 0u);
    int undone = 0;
    while (document.Undo()) ++undone;
    EXPECT_EQ(undone, 1500);
    EXPECT_EQ(RigDifference(document.GetRig(), opened), "");
}

// A drag: previews replace each other, and commit as one step, or cancel.
TEST(History, ADragIsOneStep) {
    const Rig opened = LoadRepoRig("strip.json");
    CEditDocument document(opened, RepoPath("strip.json"));
    std::string error;
    for (int i = 1; i <= 20; ++i) {
        ASSERT_TRUE(document.Preview(SetBoneRest{2, 2.0f, 0.1f * i, 0.05f * i, 1.0f, 1.0f}, error));
        EXPECT_TRUE(document.Previewing());
        EXPECT_TRUE(document.Unsaved());
    }
    EXPECT_EQ(document.History().Steps(), 0u);
    Rig once = opened;
    Operation direct = SetBoneRest{2, 2.0f, 2.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_TRUE(ApplyOperation(direct, once, error));
    EXPECT_EQ(RigDifference(document.GetRig(), once), "");
    ASSERT_TRUE(document.Commit());
    EXPECT_EQ(document.History().Steps(), 1u);
    ASSERT_TRUE(document.Undo());
    EXPECT_EQ(RigDifference(document.GetRig(), opened), "");
    EXPECT_FALSE(document.Unsaved());

    ASSERT_TRUE(document.Preview(SetBoneRest{1, 5.0f, 0.0f, 0.0f, 1.0f, 1.0f}, error));
    document.Cancel();
    EXPECT_EQ(RigDifference(document.GetRig(), opened), "");
    EXPECT_FALSE(document.Previewing());
    EXPECT_EQ(document.History().Steps(), 1u);
    EXPECT_TRUE(document.CanRedo());

    // A preview refused leaves the rig as before the drag.
    ASSERT_TRUE(document.Preview(SetBoneRest{1, 5.0f, 0.0f, 0.0f, 1.0f, 1.0f}, error));
    EXPECT_FALSE(document.Preview(SetBoneRest{1, 5.0f, 0.0f, 0.0f, 0.0f, 1.0f}, error));
    EXPECT_EQ(RigDifference(document.GetRig(), opened), "");
}

// Unsaved after an edit; saved again when undo or redo comes back to the
// state saved.
TEST(History, UnsavedReturnsToFalseAtTheSavedState) {
    const Rig opened = LoadRepoRig("tree.json");
    CEditDocument document(opened, RepoPath("tree.json"));
    std::string error;
    EXPECT_FALSE(document.Unsaved());
    ASSERT_TRUE(document.Do(RenameBone{1, "stem"}, error));
    EXPECT_TRUE(document.Unsaved());
    ASSERT_TRUE(document.Undo());
    EXPECT_FALSE(document.Unsaved());
    ASSERT_TRUE(document.Redo());
    EXPECT_TRUE(document.Unsaved());
    ASSERT_TRUE(document.Do(RenameBone{2, "split"}, error));
    ASSERT_TRUE(document.Undo());
    ASSERT_TRUE(document.Undo());
    EXPECT_FALSE(document.Unsaved());
    // A new step from the saved state, undone, is the saved state again.
    ASSERT_TRUE(document.Do(RenameBone{3, "arm"}, error));
    EXPECT_TRUE(document.Unsaved());
    ASSERT_TRUE(document.Undo());
    EXPECT_FALSE(document.Unsaved());
}

}  // namespace
}  // namespace skm
