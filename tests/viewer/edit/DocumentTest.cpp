#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "skm/import/OpenRig.h"
#include "skm/rig/RigFile.h"
#include "tests/support/SameRig.h"
#include "tests/support/ScratchFolder.h"
#include "tests/viewer/edit/EditRigs.h"
#include "viewer/edit/Document.h"

namespace skm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Document : public ScratchFolderTest {
protected:
    Document() : ScratchFolderTest("skm-edit-document") {}

    // The squid and its pictures, copied into `into` under the folder.
    std::string CopySquid(const std::string& into) {
        fs::create_directories(folder / into);
        for (const char* name : {"squid.json", "squid.png", "squid-glow.png"}) {
            fs::copy_file(RepoPath(name), folder / into / name);
        }
        return Path(into + "/squid.json");
    }

    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    static CEditDocument Opened(const std::string& file) {
        std::string error;
        std::optional<CEditDocument> document = CEditDocument::Open(file, error);
        EXPECT_TRUE(document) << error;
        return document ? std::move(*document) : CEditDocument(Rig{}, file);
    }

    // What the folder and everything under it holds, path by path.
    std::vector<std::string> Tree() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            names.push_back(fs::relative(entry.path(), folder).generic_string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// A file that is not there starts a rig of one root bone, which the first
// save writes.
TEST_F(Document, AMissingFileStartsANewRigWrittenOnTheFirstSave) {
    const std::string file = Path("new.json");
    CEditDocument document = Opened(file);
    ASSERT_EQ(document.GetRig().bones.size(), 1u);
    EXPECT_EQ(document.GetRig().bones[0].parent, -1);
    EXPECT_FALSE(document.Unsaved());
    EXPECT_FALSE(document.Written());
    EXPECT_FALSE(fs::exists(file));
    std::string error;
    ASSERT_TRUE(document.Do(AddBone{0, "arm", 2.0f, 0.0f, 0.5f, 2.0f}, error)) << error;
    EXPECT_TRUE(document.Unsaved());
    ASSERT_TRUE(document.Undo());
    EXPECT_FALSE(document.Unsaved());
    ASSERT_TRUE(document.Redo());
    ASSERT_TRUE(document.Save(error)) << error;
    EXPECT_FALSE(document.Unsaved());
    EXPECT_TRUE(document.Written());
    const RigLoad back = LoadRigFile(file);
    ASSERT_TRUE(back.rig) << back.error;
    EXPECT_EQ(RigDifference(*back.rig, document.GetRig()), "");
    // Undone to the start it is the new rig again, which is not the file.
    ASSERT_TRUE(document.Undo());
    EXPECT_TRUE(document.Unsaved());
}

// Edits of every kind saved: the file loads back as the edited rig, bit for
// bit, and the picture added from outside the rig's folder is copied into
// its images/ without touching anything outside.
TEST_F(Document, SavesWholeAndCopiesOutsideImagesIn) {
    const std::string file = CopySquid("rig");
    fs::create_directories(folder / "outside");
    fs::copy_file(RepoPath("squid-glow.png"), folder / "outside" / "glow.png");
    // A file of that name there already, other bytes: it must not be
    // written over.
    fs::create_directories(folder / "rig" / "images");
    Write(Path("rig/images/glow.png"), "not the picture");
    const auto outsideTime = fs::last_write_time(folder / "outside" / "glow.png");

    CEditDocument document = Opened(file);
    std::string error;
    AddImagePart add;
    add.path = Path("outside/glow.png");
    add.bone = 3;
    ASSERT_TRUE(document.Do(add, error)) << error;
    ASSERT_TRUE(document.Do(SetBoneRest{1, 0.5f, 0.5f, 0.25f, 1.0f, 1.0f}, error)) << error;
    ASSERT_TRUE(document.Do(DeleteBone{5}, error)) << error;
    ASSERT_TRUE(document.Do(ReorderPart{0, 5}, error)) << error;
    ASSERT_TRUE(document.Save(error)) << error;
    EXPECT_FALSE(document.Unsaved());

    EXPECT_EQ(Read(Path("rig/images/glow.png")), "not the picture");
    EXPECT_EQ(Read(Path("rig/images/glow-2.png")), Read(Path("outside/glow.png")));
    EXPECT_EQ(document.GetRig().images.back().file, "images/glow-2.png");
    EXPECT_EQ(fs::last_write_time(folder / "outside" / "glow.png"), outsideTime);
    EXPECT_EQ(Names(), (std::vector<std::string>{"outside", "rig"}));
    const RigLoad back = LoadRigFile(file);
    ASSERT_TRUE(back.rig) << back.error;
    EXPECT_EQ(RigDifference(*back.rig, document.GetRig()), "");
    EXPECT_EQ(RigToJson(*back.rig), Read(file));

    // Saved again, the copy is found and kept, nothing new written.
    const auto before = Tree();
    ASSERT_TRUE(document.Do(SetPartHidden{1, true}, error));
    ASSERT_TRUE(document.Save(error)) << error;
    EXPECT_EQ(Tree(), before);
}

// A DragonBones export is opened as its import and never written over: it
// is saved to a .json file the user names.
TEST_F(Document, ADragonBonesExportSavesOnlyToAJsonFileOfItsOwn) {
    for (const char* name : {"lamp_ske.json", "lamp_tex.json", "lamp_tex.png"}) {
        fs::copy_file(RepoPath(std::string("dragonbones/") + name), folder / name);
    }
    const std::string exported = Path("lamp_ske.json");
    const std::string text = Read(exported);
    CEditDocument document = Opened(exported);
    EXPECT_TRUE(document.FromExport());
    std::string error;
    ASSERT_TRUE(document.Do(SetPartTint{0, 0xFF808080u}, error)) << error;
    EXPECT_FALSE(document.Save(error));
    EXPECT_NE(error.find("a DragonBones export is not written over"), std::string::npos) << error;
    EXPECT_FALSE(document.SaveAs(exported, error));
    EXPECT_NE(error.find("that is the DragonBones export opened"), std::string::npos) << error;
    EXPECT_FALSE(document.SaveAs(Path("lamp.rig"), error));
    EXPECT_NE(error.find("a file named .json"), std::string::npos) << error;
    EXPECT_EQ(Read(exported), text);
    EXPECT_TRUE(document.Unsaved());

    ASSERT_TRUE(document.SaveAs(Path("lamp.json"), error)) << error;
    EXPECT_FALSE(document.FromExport());
    EXPECT_EQ(document.File(), Path("lamp.json"));
    EXPECT_EQ(Read(exported), text);
    const RigLoad back = LoadRigFile(Path("lamp.json"));
    ASSERT_TRUE(back.rig) << back.error;
    EXPECT_EQ(RigDifference(*back.rig, document.GetRig()), "");
}

// A rig is never saved over a file it was read from or an image it shows:
// each such name is refused, its bytes kept, and the edits are still there
// to save elsewhere.
TEST_F(Document, SaveAsNeverReplacesAFileTheRigIsReadFrom) {
    const std::string squid = CopySquid("rig");
    for (const char* name : {"lamp_ske.json", "lamp_tex.json", "lamp_tex.png"}) {
        fs::copy_file(RepoPath(std::string("dragonbones/") + name), folder / name);
    }
    fs::copy_file(RepoPath("squid-glow.png"), folder / "glow.png");
    struct Case {
        std::string opened;
        bool addsGlow;  // the picture outside the folder added by an edit
        std::string target;
        const char* says;
    };
    const Case cases[] = {
        {squid, false, Path("rig/squid.png"), "that is the rig's image"},
        {squid, false, Path("rig/squid-glow.png"), "that is the rig's image"},
        {squid, true, Path("glow.png"), "that is the rig's image"},
        {Path("lamp_ske.json"), false, Path("lamp_tex.json"), "that is the rig's atlas"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const std::string bytes = Read(c.target);
        CEditDocument document = Opened(c.opened);
        std::string error;
        if (c.addsGlow) {
            AddImagePart add;
            add.path = Path("glow.png");
            ASSERT_TRUE(document.Do(add, error)) << error;
        }
        ASSERT_TRUE(document.Do(SetPartTint{0, 0xFF808080u}, error)) << error;
        EXPECT_FALSE(document.SaveAs(c.target, error));
        EXPECT_EQ(error.rfind(c.target + ": " + c.says, 0), 0u) << error;
        EXPECT_NE(error.find("which the rig written would replace"), std::string::npos) << error;
        EXPECT_TRUE(Read(c.target) == bytes) << "the file was written over";
        EXPECT_TRUE(document.Unsaved());
        EXPECT_EQ(document.File(), c.opened);
    }
}

// An export's armature and atlas are opened as --rig opens them: a wrong
// armature is refused, naming those there are.
TEST_F(Document, AnExportOpensTheArmatureAndAtlasNamed) {
    for (const char* name : {"lamp_ske.json", "lamp_tex.json", "lamp_tex.png"}) {
        fs::copy_file(RepoPath(std::string("dragonbones/") + name), folder / name);
    }
    fs::rename(folder / "lamp_tex.json", folder / "atlas.json");
    std::string error;
    EXPECT_FALSE(CEditDocument::Open(Path("lamp_ske.json"), error, {"nope", ""}));
    EXPECT_NE(error.find("no armature \"nope\" (there are \"lamp\")"), std::string::npos) << error;
    EXPECT_FALSE(CEditDocument::Open(Path("lamp_ske.json"), error, {"lamp", ""}));
    const std::optional<CEditDocument> document =
        CEditDocument::Open(Path("lamp_ske.json"), error, {"lamp", Path("atlas.json")});
    ASSERT_TRUE(document) << error;
    EXPECT_TRUE(document->FromExport());
    EXPECT_FALSE(document->GetRig().parts.empty());
}

// A folder that cannot be written: a clear message, the document as it
// was, and saving elsewhere then keeps every edit.
TEST_F(Document, AnUnwritableFolderLosesNothing) {
    Write(Path("blocker"), "a file where a folder should be");
    const Rig opened = LoadRepoRig("tree.json");
    CEditDocument document(opened, Path("blocker/tree.json"), false);
    std::string error;
    ASSERT_TRUE(document.Do(RenameBone{1, "stem"}, error));
    const Rig edited = document.GetRig();
    EXPECT_FALSE(document.Save(error));
    EXPECT_NE(error.find(Path("blocker/tree.json") + ": cannot write it: "), std::string::npos)
        << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_TRUE(document.Unsaved());
    EXPECT_EQ(RigDifference(document.GetRig(), edited), "");
    EXPECT_TRUE(document.CanUndo());
    EXPECT_FALSE(document.WriteRecovery({}, error));
    EXPECT_NE(error.find(Path("blocker/tree.json.recovery") + ": cannot write it: "),
              std::string::npos)
        << error;
    ASSERT_TRUE(document.SaveAs(Path("tree.json"), error)) << error;
    EXPECT_FALSE(document.Unsaved());
    const RigLoad back = LoadRigFile(Path("tree.json"));
    ASSERT_TRUE(back.rig) << back.error;
    EXPECT_EQ(RigDifference(*back.rig, edited), "");
}

// An image that cannot be copied in: nothing saved, the rig as it was.
TEST_F(Document, AnImageThatCannotBeCopiedSavesNothing) {
    const std::string file = CopySquid("rig");
    Write(Path("rig/images"), "a file where the images folder should be");
    fs::copy_file(RepoPath("squid-glow.png"), folder / "glow.png");
    const std::string text = Read(file);
    CEditDocument document = Opened(file);
    std::string error;
    AddImagePart add;
    add.path = Path("glow.png");
    ASSERT_TRUE(document.Do(add, error)) << error;
    const Rig edited = document.GetRig();
    EXPECT_FALSE(document.Save(error));
    EXPECT_NE(error.find("rig/images/glow.png: cannot write it"), std::string::npos) << error;
    EXPECT_NE(error.find("nothing saved"), std::string::npos) << error;
    EXPECT_EQ(Read(file), text);
    EXPECT_TRUE(document.Unsaved());
    EXPECT_EQ(RigDifference(document.GetRig(), edited), "");
}

// A picture that cannot be added: a clear message naming it, and nothing
// changed.
TEST_F(Document, APictureThatCannotBeAddedChangesNothing) {
    // A PNG of 5000 x 20 pixels, whose rows are never reached.
    const std::string wide(
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x13"
        "\x88\x00\x00\x00\x14\x08\x06\x00\x00\x00\x61\x0a\xd7\xa0\x00\x00\x00\x0c\x49"
        "\x44\x41\x54\x78\x9c\x63\x60\xa0\x0c\x00\x00\x00\x40\x00\x01\xb7\x34\x7c\xef"
        "\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
        69);
    Write(Path("wide.png"), wide);
    Write(Path("text.png"), "not a picture at all");
    fs::create_directories(folder / "folder.png");
    const Rig opened = LoadRepoRig("squid.json");
    CEditDocument document(opened, Path("squid.json"));
    struct Bad {
        std::string file;
        const char* says;
    };
    for (const Bad& bad :
         {Bad{"wide.png", "5000 x 20 pixels, more than the limit of 4096 a side"},
          Bad{"text.png", "not a PNG file"}, Bad{"folder.png", "not a regular file"},
          Bad{"missing.png", "cannot open it: No such file or directory"}}) {
        AddImagePart add;
        add.path = Path(bad.file);
        std::string error;
        EXPECT_FALSE(document.Do(add, error)) << bad.file;
        EXPECT_EQ(error, Path(bad.file) + ": " + bad.says);
        EXPECT_EQ(RigDifference(document.GetRig(), opened), "");
        EXPECT_FALSE(document.Unsaved());
    }
}

// Every 30 s of unsaved changes a recovery file, written whole; a newer one
// is found on opening and holds the rig as edited; saving removes it.
TEST_F(Document, RecoveryFilesAreWrittenFoundAndRemoved) {
    const std::string file = CopySquid("rig");
    fs::copy_file(RepoPath("squid-glow.png"), folder / "glow.png");
    CEditDocument document = Opened(file);
    const CEditDocument::Clock::time_point t0{};
    EXPECT_FALSE(document.RecoveryDue(t0 + 100s));  // nothing unsaved
    std::string error;
    AddImagePart add;
    add.path = Path("glow.png");
    ASSERT_TRUE(document.Do(add, error)) << error;
    ASSERT_TRUE(document.Do(SetBoneRest{2, 0.5f, 0.5f, 0.25f, 1.0f, 1.0f}, error)) << error;
    EXPECT_FALSE(document.RecoveryDue(t0));
    EXPECT_FALSE(document.RecoveryDue(t0 + 29s));
    EXPECT_TRUE(document.RecoveryDue(t0 + 30s));
    ASSERT_TRUE(document.WriteRecovery(t0 + 30s, error)) << error;
    EXPECT_FALSE(document.RecoveryDue(t0 + 59s));
    EXPECT_TRUE(document.RecoveryDue(t0 + 60s));
    const std::string recovery = Path("rig/squid.json.recovery");
    EXPECT_EQ(document.RecoveryPath(), recovery);
    EXPECT_TRUE(fs::exists(recovery));

    std::optional<Rig> found = CEditDocument::FindRecovery(file, error);
    ASSERT_TRUE(found) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(RigDifference(*found, document.GetRig()), "");

    CEditDocument reopened = Opened(file);
    reopened.Recover(*found);
    EXPECT_TRUE(reopened.Unsaved());
    EXPECT_EQ(RigDifference(reopened.GetRig(), document.GetRig()), "");

    ASSERT_TRUE(document.Save(error)) << error;
    EXPECT_FALSE(fs::exists(recovery));
    EXPECT_FALSE(document.RecoveryDue(t0 + 200s));
    EXPECT_FALSE(CEditDocument::FindRecovery(file, error));
    EXPECT_EQ(error, "");
}

// A recovery file that is damaged, or written for another rig, is refused
// with a message and left alone.
TEST_F(Document, RecoveryFilesOfAnotherRigOrDamagedAreRefused) {
    const std::string squid = CopySquid("rig");
    fs::copy_file(RepoPath("tree.json"), folder / "rig" / "tree.json");
    const std::string tree = Path("rig/tree.json");
    CEditDocument document = Opened(squid);
    std::string error;
    ASSERT_TRUE(document.Do(SetPartHidden{0, true}, error));
    ASSERT_TRUE(document.WriteRecovery({}, error)) << error;

    fs::copy_file(Path("rig/squid.json.recovery"), Path("rig/tree.json.recovery"));
    EXPECT_FALSE(CEditDocument::FindRecovery(tree, error));
    EXPECT_NE(error.find("tree.json.recovery: written for another rig"), std::string::npos)
        << error;

    const std::string recovery = Path("rig/squid.json.recovery");
    const std::string good = Read(recovery);
    struct Damage {
        std::string text;
        const char* says;
    };
    for (const Damage& d : {Damage{"garbage", "not a recovery file of this program"},
                            Damage{good.substr(0, good.size() / 2), "damaged: "},
                            Damage{"{\"format\":\"other\"}\n{}", "not a recovery file"}}) {
        Write(recovery, d.text);
        EXPECT_FALSE(CEditDocument::FindRecovery(squid, error));
        EXPECT_NE(error.find(d.says), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(Read(recovery), d.text);
    }

    // The file saved again after the recovery was written: it belongs to
    // the file as it was.
    Write(recovery, good);
    CEditDocument other = Opened(squid);
    ASSERT_TRUE(other.Do(SetPartHidden{1, true}, error));
    ASSERT_TRUE(other.SaveAs(squid, error));
    Write(recovery, good);
    EXPECT_FALSE(CEditDocument::FindRecovery(squid, error));
    EXPECT_NE(error.find("as it was before it was saved again"), std::string::npos) << error;
}

}  // namespace
}  // namespace skm
