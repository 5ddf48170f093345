#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "skm/import/DragonBones.h"
#include "viewer/edit/Operation.h"

namespace skm {

class CHistory;

// The edit script: every operation a document can do, one JSON object a
// line, {"op": "addClip", "name": "run", ...}: the operation's name and the
// fields it was asked with (docs/edit-script.md). What an operation keeps to
// revert itself is never written.

// The name of an operation kind ("addClip").
const char* OperationName(const Operation& op);

// One operation as one line of a script, without the newline; every field
// written, each number so that it reads back bit for bit.
std::string OperationLine(const Operation& op);

// One line read into an operation; false, with `error` naming the field
// ("clip: expected an integer, ...") or saying the line is not JSON.
bool ReadOperationLine(std::string_view line, Operation& op, std::string& error);

// A whole script: its lines, blank ones passed over. False at the first bad
// line, with `error` the one line "NAME:LINE: field: reason", and `ops`
// left empty. `lines`, where given, gets each operation's line number.
bool ReadEditScript(std::string_view text, const std::string& name, std::vector<Operation>& ops,
                    std::string& error, std::vector<std::size_t>* lines = nullptr);

// The operations as a script, a line each.
std::string EditScriptText(const std::vector<Operation>& ops);

// The edits a history holds done, oldest first, as a script that replayed
// on the rig first opened gives the rig the history has made. False, with
// `error`, where its oldest steps were dropped for its bound, since the
// script would then start from a rig that no longer exists.
bool HistoryScript(const CHistory& history, std::string& text, std::string& error);

// Applies `ops` to `rig` in turn; false at the first that cannot be applied,
// with `error` its reason and `failed` its index, the rig left as it was
// before the script (those before it reverted).
bool ApplyEditScript(std::vector<Operation>& ops, Rig& rig, std::size_t& failed,
                     std::string& error);

// `--edit FILE --script SCRIPT`: opens FILE as the editor does, applies
// every edit of the script file SCRIPT and saves FILE, or writes the rig to
// `out` instead where it is not empty (images from outside its folder
// copied into it, as a save does), leaving every recovery file where it is;
// `from` names an export's armature and atlas. False, nothing written, with
// `error` the one line that says why: a file that cannot be read, a bad line
// ("SCRIPT:3: clip: ..."), or an edit that cannot be made ("SCRIPT:3: no
// clip 4: the rig has 2").
bool RunEditScript(const std::string& file, const std::string& script, const std::string& out,
                   std::string& error, const DragonBonesOptions& from = {});

}  // namespace skm
