/*
 * Keeps a rig under edit in step with its history and its file. An edit is on the rig either as a
 * recorded step or as the single preview, which must be reverted or recorded before another edit
 * is made. Comparing the history's state with the one kept at the last save tells whether changes
 * are unsaved. Saving brings the images beside the target, then writes the rig text and keeps its
 * hash; a recovery file carries that hash, so it is taken up only for the same file text.
 */
#include "viewer/edit/Document.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "skm/import/OpenRig.h"
#include "skm/io/AtomicWrite.h"
#include "skm/rig/RigFile.h"
#include "skm/rig/RigSource.h"

namespace skm {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Recover puts this in savedState_, so that the rig taken up counts as unsaved until a save stores
// a real state.
constexpr std::uint64_t kNeverSaved = std::numeric_limits<std::uint64_t>::max();
constexpr const char* kRecoveryFormat = "skinned-mesh-recovery";

// FNV-1a, as hex: which text a file held, not a guard against forgery.
std::string HashOf(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        // Without the cast, a byte above 127 could be sign-extended and flip the hash's upper bits
        // as well.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    std::ostringstream hex;
    hex << std::hex << hash;
    return hex.str();
}

bool ReadWhole(const std::string& path, std::string& text) {
    // Binary, so that the bytes copied and hashed are those on disk. An empty file succeeds with
    // an empty text.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return !in.bad();
}

// The folder a rig file's images are read from, as the loader takes it.
std::string FolderOf(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    // "rigs/a.json" gives "rigs", "/a.json" gives "/" and "a.json" gives ".".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
}

// The path the loader gives an image named `file` of a rig in `folder`.
std::string LoadedPath(const std::string& folder, const std::string& file) {
    return folder.empty() || folder == "." ? file : folder + "/" + file;
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code failed;
    // Different spellings and links of one file compare equal. An error, such as a file not there,
    // gives false, so a target yet to be written clashes with nothing.
    return fs::equivalent(a, b, failed);
}

Rig NewRig() {
    Rig rig;
    rig.bones.push_back({-1, 0.0f, 0.0f, 0.0f});
    rig.boneNames.push_back("root");
    return rig;
}

}  // namespace

CEditDocument::CEditDocument(Rig rig, std::string file, bool exists)
    : rig_(std::move(rig)), file_(std::move(file)), written_(exists) {
    std::string text;
    // "none" stands for no file text; FindRecovery uses the same word when the file is absent, so
    // a new rig's recovery file still matches.
    fileHash_ = exists && ReadWhole(file_, text) ? HashOf(text) : "none";
}

std::optional<CEditDocument> CEditDocument::Open(const std::string& file, std::string& error,
                                                 const DragonBonesOptions& from) {
    std::error_code failed;
    if (!fs::exists(file, failed) && !failed) return CEditDocument(NewRig(), file, false);
    RigLoad load = OpenRig(file, from);
    if (!load.rig) {
        error = load.error;
        return std::nullopt;
    }
    CEditDocument document(std::move(*load.rig), file, true);
    document.fromExport_ =
        !load.inputs.empty() && load.inputs.front().role == RigInput::DragonBonesExport;
    document.inputs_ = std::move(load.inputs);
    return document;
}

bool CEditDocument::Do(Operation op, std::string& error) {
    Cancel();
    // Filled in before the step is recorded, so a redo reads from the same folder even after
    // SaveAs has changed file_.
    if (auto* image = std::get_if<AddImagePart>(&op); image != nullptr && image->folder.empty()) {
        image->folder = FolderOf(file_);
    }
    if (!ApplyOperation(op, rig_, error)) return false;
    history_.Record(std::move(op));
    return true;
}

bool CEditDocument::Undo() {
    if (preview_) {
        Cancel();
        return true;
    }
    if (!history_.CanUndo()) return false;
    RevertOperation(history_.StepBack(), rig_);
    return true;
}

bool CEditDocument::Redo() {
    // A preview is on the rig but not in the history, so the undone step would meet a rig it was
    // not made for.
    if (preview_ || !history_.CanRedo()) return false;
    std::string error;
    if (!ApplyOperation(history_.StepForward(), rig_, error)) {
        // Each step applied once already on this very rig; kept sound
        // should that ever fail.
        history_.UndoStepForward();
        return false;
    }
    return true;
}

bool CEditDocument::Preview(Operation op, std::string& error) {
    // Reverting the last preview makes each one start from the rig before the drag: a duration of
    // 1 previewed as 3 and then 5 still has 1 as its old value, so Cancel brings back 1.
    Cancel();
    if (auto* image = std::get_if<AddImagePart>(&op); image != nullptr && image->folder.empty()) {
        image->folder = FolderOf(file_);
    }
    if (!ApplyOperation(op, rig_, error)) return false;
    preview_ = std::move(op);
    return true;
}

bool CEditDocument::Commit() {
    if (!preview_) return false;
    // The edit is already on the rig, so it is recorded without being applied again. Moving from
    // the optional does not empty it; without the reset, Cancel would later revert a recorded
    // step.
    history_.Record(std::move(*preview_));
    preview_.reset();
    return true;
}

void CEditDocument::Cancel() {
    if (!preview_) return;
    RevertOperation(*preview_, rig_);
    preview_.reset();
}

bool CEditDocument::Save(std::string& error) {
    if (fromExport_) {
        error = file_ +
                ": a DragonBones export is not written over; save the rig as a .json file "
                "of its own";
        return false;
    }
    return SaveTo(file_, error);
}

bool CEditDocument::SaveAs(const std::string& file, std::string& error) {
    if (fromExport_) {
        if (fs::path(file).extension() != ".json") {
            error = file + ": the rig is saved to a file named .json";
            return false;
        }
        // The names are compared as well because SameFile is false once the export has gone from
        // disk.
        if (file == file_ || SameFile(file, file_)) {
            error = file + ": that is the DragonBones export opened; save the rig to another file";
            return false;
        }
    }
    for (const InputFile& input : inputs_) {
        if (input.role == RigInput::RigFile || !SameFile(file, input.path)) continue;
        error = file + ": that is the rig's " +
                (input.role == RigInput::Atlas               ? "atlas " + input.path
                 : input.role == RigInput::DragonBonesExport ? "DragonBones export " + input.path
                                                             : "image " + input.path) +
                ", which the rig written would replace";
        return false;
    }
    // Images added by edits since the opening are in the rig but not in inputs_.
    for (const RigImage& image : rig_.images) {
        if (!SameFile(file, image.path)) continue;
        error = file + ": that is the rig's image " + image.path +
                ", which the rig written would replace";
        return false;
    }
    if (!SaveTo(file, error)) return false;
    // SaveTo has dealt with the target's recovery file; the one beside the old file holds edits
    // that are now saved elsewhere.
    if (file != file_ && !keepRecovery_) {
        std::error_code removed;
        fs::remove(RecoveryPathOf(file_), removed);
    }
    file_ = file;
    fromExport_ = false;
    return true;
}

bool CEditDocument::SaveTo(const std::string& target, std::string& error) {
    // The preview becomes a step first, so that the text written and the state kept as saved both
    // include it.
    Commit();
    const std::string folder = FolderOf(target);
    // Each image not in the target's folder is copied into its images/,
    // under a name no file there has unless it holds the same bytes.
    std::vector<std::pair<std::string, std::string>> was;  // each image's file and path
    was.reserve(rig_.images.size());
    for (const RigImage& image : rig_.images) was.emplace_back(image.file, image.path);
    // Puts the rig's image names back after a failure; copies already written stay on disk.
    const auto restore = [&] {
        for (std::size_t i = 0; i < was.size(); ++i) {
            rig_.images[i].file = was[i].first;
            rig_.images[i].path = was[i].second;
        }
    };
    for (std::size_t i = 0; i < rig_.images.size(); ++i) {
        RigImage& image = rig_.images[i];
        const bool safe = UnsafeImagePath(image.file).empty();
        const std::string at = LoadedPath(folder, image.file);
        if (safe && (image.path == at || SameFile(image.path, at))) {
            // Takes the loader's spelling of the path, which WriteRecovery compares as text.
            image.path = at;
            continue;
        }
        std::string bytes;
        if (!ReadWhole(image.path, bytes)) {
            error = image.path + ": cannot read it to copy it beside the rig; nothing saved";
            restore();
            return false;
        }
        const std::string stem = "images/" + fs::path(image.file).stem().string();
        std::string file;
        // For "art/hero.png" this tries images/hero.png, then images/hero-2.png and so on. A name
        // another image of the rig bears is passed over; one on disk is used if the bytes match,
        // so saving again makes no second copy.
        for (int n = 1;; ++n) {
            file = n == 1 ? stem + ".png" : stem + "-" + std::to_string(n) + ".png";
            bool taken = false;
            for (std::size_t j = 0; j < rig_.images.size(); ++j) {
                taken = taken || (j != i && rig_.images[j].file == file);
            }
            if (taken) continue;
            std::string there;
            const std::string path = LoadedPath(folder, file);
            std::error_code failed;
            if (!fs::exists(path, failed) || (ReadWhole(path, there) && there == bytes)) break;
        }
        const std::string path = LoadedPath(folder, file);
        std::error_code failed;
        fs::create_directories(fs::path(path).parent_path(), failed);
        std::string reason;
        if (failed || !WriteFileAtomically(path, bytes, reason)) {
            error = path + ": cannot write it: " + (failed ? failed.message() : reason) +
                    "; nothing saved";
            restore();
            return false;
        }
        // Set at once, so that the images after this one find the name taken.
        image.file = file;
        image.path = path;
    }
    const std::string text = RigToJson(rig_);
    if (!WriteRigText(text, target, error)) {
        restore();
        return false;
    }
    fileHash_ = HashOf(text);
    written_ = true;
    savedState_ = history_.State();
    unsavedSince_.reset();
    std::error_code removed;
    if (!keepRecovery_) fs::remove(RecoveryPathOf(target), removed);
    return true;
}

std::string CEditDocument::RecoveryPathOf(const std::string& file) { return file + ".recovery"; }

bool CEditDocument::RecoveryDue(Clock::time_point now) {
    if (!Unsaved()) {
        unsavedSince_.reset();
        return false;
    }
    // With changes first seen at 10 s, a file is due from 40 s; one written at 41 s makes the next
    // due from 71 s. Coming back to the saved state clears the count.
    if (!unsavedSince_) {
        unsavedSince_ = now;
        return false;
    }
    return now - *unsavedSince_ >= kRecoveryInterval;
}

bool CEditDocument::WriteRecovery(Clock::time_point now, std::string& error) {
    // One line of JSON goes first and the rig text after it. dump() without an indent writes no
    // line break, so the first one in the file ends this head.
    json head = {{"format", kRecoveryFormat},
                 {"version", 1},
                 {"of", fs::path(file_).filename().string()},
                 {"base", fileHash_}};
    // Images not yet copied beside the rig are read from where they are.
    json sources = json::object();
    const std::string folder = FolderOf(file_);
    for (const RigImage& image : rig_.images) {
        if (image.path != LoadedPath(folder, image.file)) sources[image.file] = image.path;
    }
    head["images"] = sources;
    std::string text = head.dump();
    text += '\n';
    text += RigToJson(rig_);
    const std::string path = RecoveryPath();
    std::string reason;
    if (!WriteFileAtomically(path, text, reason)) {
        error = path + ": cannot write it: " + reason;
        return false;
    }
    // Left as it was on a failure, so the file is still due at the next check.
    unsavedSince_ = now;
    return true;
}

std::optional<Rig> CEditDocument::FindRecovery(const std::string& file, std::string& error) {
    // Where nothing is returned and `error` stays empty, the recovery file is absent, older than
    // the rig file, or could not be compared with it.
    error.clear();
    const std::string path = RecoveryPathOf(file);
    std::error_code failed;
    if (!fs::exists(path, failed)) return std::nullopt;
    std::string fileText;
    const bool fileThere = fs::exists(file, failed);
    if (fileThere) {
        const auto recoveryTime = fs::last_write_time(path, failed);
        if (failed) return std::nullopt;
        const auto fileTime = fs::last_write_time(file, failed);
        if (failed || recoveryTime < fileTime) return std::nullopt;
        if (!ReadWhole(file, fileText)) return std::nullopt;
    }
    std::string text;
    if (!ReadWhole(path, text)) {
        error = path + ": cannot read it; it is left alone";
        return std::nullopt;
    }
    const std::size_t end = text.find('\n');
    json head;
    try {
        head = json::parse(text.substr(0, end));
    } catch (const json::exception&) {
    }
    // A head that failed to parse stays null and is refused here, as is a text with no line break,
    // so `end + 1` below is in range.
    if (end == std::string::npos || !head.is_object() ||
        head.value("format", "") != kRecoveryFormat || !head.contains("images") ||
        !head["images"].is_object()) {
        error = path + ": not a recovery file of this program, or a damaged one; it is left alone";
        return std::nullopt;
    }
    const std::string base = fileThere ? HashOf(fileText) : "none";
    if (head.value("of", "") != fs::path(file).filename().string() ||
        head.value("base", "") != base) {
        error = path + ": written for another rig, or for " + file +
                " as it was before it was saved again; it is left alone";
        return std::nullopt;
    }
    std::map<std::string, std::string> sources;
    for (const auto& [name, source] : head["images"].items()) {
        if (source.is_string()) sources[name] = source.get<std::string>();
    }
    const RigFileSource files = FileSource();
    // Images listed in the head are read from where they were; every other request goes to the
    // usual source unchanged.
    const RigFileSource source = [&](const RigFileRequest& request) {
        const auto it = sources.find(request.file);
        if (request.role != RigInput::Image || it == sources.end()) return files(request);
        const fs::path p(it->second);
        return files({RigInput::Image, it->second,
                      p.has_parent_path() ? p.parent_path().string() : ".", p.filename().string()});
    };
    RigLoad load = LoadRigText(std::string_view(text).substr(end + 1), file, source);
    if (!load.rig) {
        error = path + ": damaged: " + load.error + "; it is left alone";
        return std::nullopt;
    }
    for (RigImage& image : load.rig->images) {
        // The loader set paths as if the images lay beside the rig; the recorded ones let a save
        // find and copy them.
        if (const auto it = sources.find(image.file); it != sources.end()) image.path = it->second;
    }
    return std::move(*load.rig);
}

void CEditDocument::Recover(Rig recovered) {
    // The preview's revert data belongs to the old rig, so it goes before that rig is replaced.
    Cancel();
    rig_ = std::move(recovered);
    // The old steps were made on another rig and cannot be reverted on this one; only the byte
    // bound is carried over.
    history_ = CHistory(history_.ByteBound());
    savedState_ = kNeverSaved;
    unsavedSince_.reset();
}

}  // namespace skm
