#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "skm/import/DragonBones.h"
#include "skm/rig/Rig.h"
#include "skm/rig/RigFile.h"
#include "viewer/edit/History.h"
#include "viewer/edit/Operation.h"

namespace skm {

// How often unsaved changes are written to the recovery file.
inline constexpr std::chrono::seconds kRecoveryInterval{30};

// A rig being edited: the rig, the file it is saved to, and the history of
// the edits that made it from the one opened. No window, no globals: the
// editor's window and the edit script both drive it.
class CEditDocument {
public:
    using Clock = std::chrono::steady_clock;

    // A document of `rig`, saved to `file`, with no unsaved changes.
    // `exists`: the rig is what the file holds; otherwise it is a new rig
    // that the first save writes.
    CEditDocument(Rig rig, std::string file, bool exists = true);

    // Opens `file`: a rig file, or a DragonBones export (opened as its import,
    // saved only to another, .json, file); a file that does not exist starts
    // a new rig of one root bone. Nothing, and `error` in the program's form
    // ("FILE: path: reason"), for a file that cannot be read as a rig.
    // `from` names an export's armature and atlas, as --rig takes them.
    static std::optional<CEditDocument> Open(const std::string& file, std::string& error,
                                             const DragonBonesOptions& from = {});

    const Rig& GetRig() const { return rig_; }
    const std::string& File() const { return file_; }
    // Whether the file is a DragonBones export: Save then refuses, SaveAs
    // writes our format elsewhere.
    bool FromExport() const { return fromExport_; }
    // Whether the file has been written (or was there when opened).
    bool Written() const { return written_; }
    // True after an edit, false after a save, and false again when undo or
    // redo comes back to the state saved.
    bool Unsaved() const { return history_.State() != savedState_ || preview_.has_value(); }

    // Applies `op` and records it as a step; false (nothing changed, `error`
    // says why) when it cannot be applied. A preview in progress is cancelled
    // first.
    bool Do(Operation op, std::string& error);
    // Reverts the newest step done (false: none). A preview is cancelled
    // first, and that counts as the undo.
    bool Undo();
    // Applies again the newest step undone (false: none).
    bool Redo();
    bool CanUndo() const { return preview_.has_value() || history_.CanUndo(); }
    bool CanRedo() const { return !preview_.has_value() && history_.CanRedo(); }

    // A drag is one step: Preview applies `op` for now, first reverting the
    // one previewed before; Commit records the one previewed as a step;
    // Cancel reverts it. A preview that cannot be applied leaves the rig as
    // it was before the drag, and false.
    bool Preview(Operation op, std::string& error);
    bool Commit();
    void Cancel();
    bool Previewing() const { return preview_.has_value(); }

    const CHistory& History() const { return history_; }
    void SetHistoryBytes(std::size_t bytes) { history_.SetByteBound(bytes); }

    // Ctrl+S: writes the rig to the file whole or not at all, first copying
    // images from outside the file's folder into its images/ folder; removes
    // the recovery file. False (nothing lost, the document unchanged but for
    // images already copied) with `error` saying why.
    bool Save(std::string& error);
    // Saves to `file` and edits it from then on. A DragonBones export is
    // saved only to a file named .json other than the export; no rig is
    // saved over a file it was read from (an image, an export's atlas) or an
    // image it shows.
    bool SaveAs(const std::string& file, std::string& error);

    // Saves that leave every recovery file where it is: an edit script's,
    // which knows nothing of a session's unsaved edits there.
    void KeepRecoveryFiles() { keepRecovery_ = true; }

    // The recovery file: beside the file, its name with ".recovery" after.
    std::string RecoveryPath() const { return RecoveryPathOf(file_); }
    static std::string RecoveryPathOf(const std::string& file);
    // Whether a recovery file is due at `now`: after kRecoveryInterval of
    // unsaved changes since they began or since the last one was written.
    // The first call with unsaved changes starts the count.
    bool RecoveryDue(Clock::time_point now);
    // Writes the recovery file atomically; `now` starts the next interval.
    bool WriteRecovery(Clock::time_point now, std::string& error);

    // A recovery file beside `file`, newer than it, that holds a rig written
    // for the file as it is now: the rig, or nothing. `error` says why one
    // that is there is refused (corrupt, or written for another rig or for
    // the file as it was before another save); it is then left alone.
    static std::optional<Rig> FindRecovery(const std::string& file, std::string& error);
    // Takes up a recovered rig in place of the one opened: unsaved, its
    // history starting afresh.
    void Recover(Rig recovered);

private:
    // Writes the rig to `target` (its images copied into its folder first).
    bool SaveTo(const std::string& target, std::string& error);

    Rig rig_;
    std::string file_;
    bool fromExport_ = false;
    bool written_ = true;
    bool keepRecovery_ = false;
    CHistory history_;
    // The files the rig was opened from, which a save must not replace.
    std::vector<InputFile> inputs_;
    std::uint64_t savedState_ = 0;
    std::optional<Operation> preview_;
    std::optional<Clock::time_point> unsavedSince_;
    // The file's text as last opened or saved, by its hash: a recovery file
    // names it, so that one written for another version is refused.
    std::string fileHash_;
};

}  // namespace skm
