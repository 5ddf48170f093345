#include "viewer/app/Program.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "skm/Version.h"
#include "skm/import/OpenRig.h"
#include "skm/rig/RigFile.h"
#include "viewer/app/CommandLine.h"
#include "viewer/app/Editor.h"
#include "viewer/edit/EditScript.h"
#include "viewer/engine/SlowNotice.h"
#include "viewer/gltf/GltfExport.h"
#include "viewer/meshing/RigFromImage.h"
#include "viewer/record/AnimatedPicture.h"
#include "viewer/record/FrameSequence.h"
#include "viewer/record/SpriteSheet.h"

namespace skm {

namespace {

Invocation Done(int status) {
    Invocation done;
    done.done = true;
    done.status = status;
    return done;
}

Invocation UsageError(const std::string& program, const std::string& error) {
    std::fprintf(stderr, "%s: %s\n%s\n", program.c_str(), error.c_str(),
                 UsageHint(program).c_str());
    return Done(EXIT_STATUS_USAGE);
}

// A bone by index or by name; -1 when the rig has no such bone.
long FindPoseBone(const Rig& rig, const std::string& bone) {
    char* end = nullptr;
    const long index = std::strtol(bone.c_str(), &end, 10);
    if (!bone.empty() && *end == '\0') {
        return index >= 0 && static_cast<std::size_t>(index) < rig.bones.size() ? index : -1;
    }
    return FindBone(rig, bone);
}

// Whether two names are one file (through links too). A name with no file
// behind it yet is no file already there.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Why writing `file` for `option` would lose a file the rig was read from
// (by any name or link for it), or empty when it would not. Rewriting a rig
// file in place is the one exception: it is written whole or not at all,
// and loses nothing. A DragonBones export is not: the rig written is a
// conversion of it.
std::string OverInput(const std::vector<InputFile>& inputs, const std::string& option,
                      const std::string& file) {
    struct stat info {};
    if (file.empty() || stat(file.c_str(), &info) != 0) return "";
    const bool rig = option == "--write-rig";
    for (const InputFile& input : inputs) {
        if (input.id != FileId{info.st_dev, info.st_ino}) continue;
        if (rig && input.role == RigInput::RigFile) continue;
        const std::string what = input.role == RigInput::RigFile ? "the rig file"
                                 : input.role == RigInput::DragonBonesExport
                                     ? "the DragonBones export the rig is read from"
                                 : input.role == RigInput::Atlas ? "the rig's atlas " + input.path
                                                                 : "the rig's image " + input.path;
        return option + " " + file + ": that is " + what + ", which the " +
               (rig                                           ? "rig written"
                : option == std::string_view("--export-gltf") ? "glTF file"
                                                              : "picture") +
               " would replace";
    }
    return "";
}

// One pass of a clip: a loop from its start up to (not at) its end, which
// is its start again; any other clip to its end pose too. Or `seconds`'
// worth. Always at least one frame.
int RecordingFrames(const Clip& clip, double seconds, int fps) {
    constexpr double kEdge = 1e-9;  // a time that is a whole frame stays one
    // A clip's duration is a float: 2.4 s is 2.4000001 s, whose frame 72 at
    // 30 fps is its start again, and 0.7 s is 0.69999999 s, whose end pose is
    // frame 21. Within a float's rounding of a whole frame, it is that frame.
    const auto edge = [&](double frames) { return std::max(kEdge, frames * 1e-6); };
    double frames = 0.0;
    if (seconds > 0.0) {
        frames = std::ceil(seconds * fps - kEdge);
    } else if (clip.loop) {
        const double whole = static_cast<double>(clip.duration) * fps;
        frames = std::ceil(whole - edge(whole));
    } else {
        const double whole = PlayedSeconds(clip) * fps;
        frames = std::floor(whole + edge(whole)) + 1.0;
    }
    // Passes past a recording's length are refused; their count still fits.
    frames = std::min(frames, static_cast<double>(std::numeric_limits<int>::max()));
    return std::max(1, static_cast<int>(frames));
}

// Why a recording of `frames` is refused, or nothing: one pass of a clip
// longer than a recording may last needs --seconds; a WebP, which libwebp
// holds in memory until the end, is bounded by its pixels.
std::string RecordingRefused(const CommandLine& options, const Clip& clip, int frames) {
    char text[64];
    std::string what = RecordOption(options.recordForm);
    what += " " + options.recordFile + ": ";
    if (options.seconds == 0.0 && PlayedSeconds(clip) > CAnimatedPicture::kMaxSeconds) {
        std::snprintf(text, sizeof text, "%g s, longer than a recording may last (%g s)",
                      PlayedSeconds(clip), CAnimatedPicture::kMaxSeconds);
        const std::string passes =
            clip.loop || clip.plays <= 1 ? "one pass" : std::to_string(clip.plays) + " passes";
        return what + passes + " of the clip " + ShownName(clip.name) +
               (passes == "one pass" ? " lasts " : " last ") + text + ": give --seconds";
    }
    if (options.recordForm == RecordForm::Sheet) {
        const std::uint64_t most = CSpriteSheet::MostFrames(options.width, options.height);
        if (static_cast<std::uint64_t>(frames) <= most) return "";
        std::snprintf(text, sizeof text, "--seconds %g at %d fps",
                      std::floor(static_cast<double>(most) * 10.0 / options.fps) / 10.0,
                      options.fps);
        return what + std::to_string(frames) + " frames of " + std::to_string(options.width) +
               " x " + std::to_string(options.height) + " make a sheet past " +
               std::to_string(CSpriteSheet::kMaxSide) + " pixels a side: at most " +
               std::to_string(most) + " frames at that size (" + text + ")";
    }
    const auto format = options.recordForm == RecordForm::Animation
                            ? CAnimatedPicture::FormatOf(options.recordFile)
                            : std::nullopt;
    if (!format) return "";
    const std::uint64_t most = CAnimatedPicture::MostFrames(*format, options.width, options.height);
    if (static_cast<std::uint64_t>(frames) <= most) return "";
    std::snprintf(text, sizeof text, "--seconds %g at %d fps",
                  std::floor(static_cast<double>(most) * 10.0 / options.fps) / 10.0, options.fps);
    return what + std::to_string(frames) + " frames of " + std::to_string(options.width) + " x " +
           std::to_string(options.height) + " are more than a WebP may hold (libwebp keeps " +
           "every frame in memory until the end; " +
           std::to_string(CAnimatedPicture::kMaxWebPPixels) + " pixels in all): at most " +
           std::to_string(most) + " frames at that size (" + text +
           "), or a GIF, which is written as it is made";
}

// Why a PNG sequence of `frames` would write over the rig or a file it was
// read from, or nothing.
std::string FramesOverInput(const CommandLine& options, int frames,
                            const std::vector<InputFile>& inputs) {
    if (options.recordForm != RecordForm::Frames) return "";
    for (int f = 0; f < frames; ++f) {
        const std::string file = CFrameSequence::FilePath(options.recordFile, f, frames);
        if (!options.rigFile.empty() && SameFile(file, options.rigFile)) {
            return "--frames " + options.recordFile + ": " + file +
                   " is the rig file, which the frames would replace";
        }
        if (const std::string over = OverInput(inputs, "--frames", file); !over.empty()) {
            return over;
        }
    }
    return "";
}

// A rig names its images relative to its own folder: written elsewhere, it
// names them relative to the new file's folder instead. An image that could
// then be reached only by climbing out of that folder cannot be named.
bool ImagesFromFolderOf(const std::string& file, Rig& rig, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code failed;
    const fs::path folder = fs::weakly_canonical(fs::absolute(file, failed).parent_path(), failed);
    for (RigImage& image : rig.images) {
        const fs::path path = fs::weakly_canonical(fs::absolute(image.path, failed), failed);
        const fs::path relative = path.lexically_relative(folder);
        if (failed || relative.empty() || !UnsafeImagePath(relative.string()).empty()) {
            error = file + ": not written: the image " + ShownName(image.name) + " (" + image.path +
                    ") is not inside the folder it would be written in, and a rig file finds "
                    "its images there; write it beside them, or move them";
            return false;
        }
        image.file = relative.string();
    }
    return true;
}

}  // namespace

Invocation PrepareRun(int argc, char* argv[]) {
    if (argc <= 1) return {};
    const std::string program = "skinned-mesh";
    const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
    if (!parsed.error.empty()) return UsageError(program, parsed.error);
    const CommandLine& options = parsed.options;
    if (options.help) {
        std::fputs(Usage(program).c_str(), stdout);
        return Done(EXIT_STATUS_OK);
    }
    if (options.version) {
        std::printf("%s %s\n", program.c_str(), SKM_VERSION_STRING);
        return Done(EXIT_STATUS_OK);
    }

    if (const std::string clash = ClashingOptions(options); !clash.empty()) {
        return UsageError(program, clash);
    }
    // A picture drawn over its own rig would lose the rig. (Writing the rig
    // over itself is safe: it is written whole or not at all.)
    const std::string record = RecordOption(options.recordForm);
    // A sheet's atlas is written beside it, and may be no input either.
    const std::string atlas = options.recordForm == RecordForm::Sheet
                                  ? CSpriteSheet::AtlasPath(options.recordFile)
                                  : std::string();
    if (!atlas.empty() && !options.rigFile.empty() && SameFile(atlas, options.rigFile)) {
        return UsageError(program, "--sheet " + options.recordFile + ": its atlas " + atlas +
                                       " is the rig file, which the atlas would replace");
    }
    for (const auto& [option, file] : {std::pair{"--screenshot", &options.pictureFile},
                                       std::pair{record.c_str(), &options.recordFile},
                                       std::pair{"--export-gltf", &options.gltfFile}}) {
        if (!file->empty() && !options.rigFile.empty() && SameFile(*file, options.rigFile)) {
            const bool gltf = file == &options.gltfFile;
            return UsageError(program, std::string(option) + " " + *file +
                                           ": that is the rig file, which the " +
                                           (gltf ? "glTF file" : "picture") + " would replace");
        }
    }

    if (!options.editScript.empty()) {
        if (SameFile(options.writeRigFile, options.editScript)) {
            return UsageError(program, "--write-rig " + options.writeRigFile +
                                           ": that is the edit script, which the rig written "
                                           "would replace");
        }
        std::string error;
        if (!RunEditScript(options.editFile, options.editScript, options.writeRigFile, error,
                           {options.armature, options.atlas})) {
            std::fprintf(stderr, "Error: %s\n", error.c_str());
            return Done(EXIT_STATUS_FAILED);
        }
        return Done(EXIT_STATUS_OK);
    }
    if (!options.editFile.empty()) {
        if (!options.pictureFile.empty() && SameFile(options.pictureFile, options.editFile)) {
            return UsageError(program, "--screenshot " + options.pictureFile +
                                           ": that is the rig file edited, which the picture "
                                           "would replace");
        }
        std::string error;
        if (!OpenEditor(options.editFile, {options.armature, options.atlas}, error)) {
            std::fprintf(stderr, "Error: %s\n", error.c_str());
            return Done(EXIT_STATUS_FAILED);
        }
        Invocation edit;
        edit.start.edit = true;
        edit.start.panel = true;
        edit.start.pictureFile = options.pictureFile;
        edit.start.show = options.show;
        if (options.viewGiven && !options.viewFit) {
            edit.start.view = View{options.viewX, options.viewY, options.viewScale};
        }
        // A new rig of one bone is shown in the standard view, where an
        // image added is of a size to see.
        edit.start.fitView = options.viewFit || (!options.viewGiven && !EditorNewRig());
        edit.start.threads = options.threads;
        edit.start.width = options.width;
        edit.start.height = options.height;
        return edit;
    }

    Rig rig = BuiltInRig();
    std::vector<InputFile> inputs;
    if (!options.rigFile.empty()) {
        SlowNotice notice("Loading " + options.rigFile + "...");
        RigLoad load = OpenRig(options.rigFile, {options.armature, options.atlas});
        notice.Done();
        for (const std::string& warning : load.warnings) {
            std::fprintf(stderr, "Warning: %s\n", warning.c_str());
        }
        if (!load.rig) {
            std::fprintf(stderr, "Error: %s\n", load.error.c_str());
            return Done(EXIT_STATUS_FAILED);
        }
        for (const auto& [option, file] :
             {std::pair{"--screenshot", &options.pictureFile},
              std::pair{record.c_str(), &options.recordFile}, std::pair{record.c_str(), &atlas},
              std::pair{"--write-rig", &options.writeRigFile},
              std::pair{"--export-gltf", &options.gltfFile}}) {
            if (const std::string over = OverInput(load.inputs, option, *file); !over.empty()) {
                return UsageError(program, over);
            }
        }
        rig = std::move(*load.rig);
        inputs = std::move(load.inputs);
    } else if (!options.rigFromImage.empty()) {
        struct stat picture {};
        inputs = {{RigInput::Image, options.rigFromImage,
                   stat(options.rigFromImage.c_str(), &picture) == 0
                       ? FileId{picture.st_dev, picture.st_ino}
                       : FileId{}}};
        for (const auto& [option, file] :
             {std::pair{"--screenshot", &options.pictureFile},
              std::pair{record.c_str(), &options.recordFile}, std::pair{record.c_str(), &atlas},
              std::pair{"--write-rig", &options.writeRigFile},
              std::pair{"--export-gltf", &options.gltfFile}}) {
            if (const std::string over = OverInput(inputs, option, *file); !over.empty()) {
                return UsageError(program, over);
            }
        }
        std::string error;
        SlowNotice notice("Meshing " + options.rigFromImage + "...");
        const bool made = RigFromImageFile(options.rigFromImage, {}, rig, error);
        notice.Done();
        if (!made) {
            std::fprintf(stderr, "Error: %s\n", error.c_str());
            return Done(EXIT_STATUS_FAILED);
        }
    }

    Invocation run;
    for (const BonePose& pose : options.pose) {
        const long bone = FindPoseBone(rig, pose.bone);
        if (bone < 0) {
            return UsageError(program, "--pose " + pose.bone + "=...: the rig has no bone '" +
                                           pose.bone + "' (bones 0 to " +
                                           std::to_string(rig.bones.size() - 1) +
                                           ", or a name from the rig file)");
        }
        run.start.pose.emplace_back(static_cast<std::size_t>(bone), pose.angle);
    }

    if (!options.writeRigFile.empty()) {
        std::string error;
        if (!ImagesFromFolderOf(options.writeRigFile, rig, error) ||
            !WriteRigFile(rig, options.writeRigFile, error)) {
            std::fprintf(stderr, "Error: %s\n", error.c_str());
            return Done(EXIT_STATUS_FAILED);
        }
        return Done(EXIT_STATUS_OK);
    }

    if (!options.gltfFile.empty()) {
        if (!options.skinning.empty()) {
            rig.skinning = options.skinning == "dual-complex" ? SkinningMethod::DualComplex
                                                              : SkinningMethod::Linear;
        }
        GltfSettings settings;
        settings.form = *GltfFormOf(options.gltfFile);
        settings.tolerance = options.gltfTolerance;
        GltfExport report;
        std::string error;
        if (!WriteGltf(rig, options.gltfFile, settings, report, error)) {
            std::fprintf(stderr, "Error: %s\n", error.c_str());
            return Done(EXIT_STATUS_FAILED);
        }
        for (const std::string& lost : report.lost) {
            std::fprintf(stderr, "Warning: %s: not kept: %s\n", options.gltfFile.c_str(),
                         lost.c_str());
        }
        std::printf(
            "%s: %zu animations; %zu channels resampled, the worst by %.3g world units "
            "(tolerance %.3g, %g of the rig's size %.4g)\n",
            options.gltfFile.c_str(), report.animations, report.resampled, report.worstError,
            report.tolerance, settings.tolerance, report.size);
        // Written all the same (it is as close as the pieces allow), but not
        // passed off as within the bound asked for.
        if (report.worstError > report.tolerance) {
            std::fprintf(stderr,
                         "Warning: %s: the tolerance %.3g is not met: a resampled curve moves a "
                         "vertex up to %.3g world units\n",
                         options.gltfFile.c_str(), report.tolerance, report.worstError);
        }
        return Done(EXIT_STATUS_OK);
    }

    if (!options.clip.empty()) {
        std::string names;
        for (std::size_t i = 0; i < rig.clips.size(); ++i) {
            if (rig.clips[i].name == options.clip) run.start.clip = static_cast<int>(i);
            names += (i == 0 ? "" : ", ") + ShownName(rig.clips[i].name);
        }
        if (run.start.clip < 0) {
            return UsageError(
                program,
                "--clip " + ShownName(options.clip) + ": " +
                    (rig.clips.empty() ? "the rig has no clips"
                                       : "the rig has no such clip (it has " + names + ")"));
        }
        run.start.clipTime = options.time;
        if (!options.recordFile.empty()) {
            const Clip& clip = rig.clips[static_cast<std::size_t>(run.start.clip)];
            run.start.recordFile = options.recordFile;
            run.start.recordForm = options.recordForm;
            run.start.fps = options.fps;
            run.start.frames = RecordingFrames(clip, options.seconds, options.fps);
            const std::string refused = RecordingRefused(options, clip, run.start.frames);
            if (!refused.empty()) return UsageError(program, refused);
            if (const std::string over = FramesOverInput(options, run.start.frames, inputs);
                !over.empty()) {
                return UsageError(program, over);
            }
        }
    }

    if (options.crowd > 1) {
        // Each character owns its pose and positions: a crowd whose share of
        // memory would pass the bound is refused before anything is made.
        const std::size_t each = CrowdBytesEach(rig);
        const std::size_t most = kMaxCrowdBytes / std::max<std::size_t>(each, 1);
        if (static_cast<std::size_t>(options.crowd) > most) {
            return UsageError(
                program,
                "--crowd " + std::to_string(options.crowd) + ": too many characters of a rig of " +
                    std::to_string(rig.vertices.size()) + " vertices and " +
                    std::to_string(rig.bones.size()) + " bones: " + std::to_string(each) +
                    " bytes each, and a crowd may take " + std::to_string(kMaxCrowdBytes >> 20) +
                    " MiB (at most " + std::to_string(most) + ")");
        }
        run.start.crowd = options.crowd;
        // A crowd moves: the first clip plays unless one is given or a pose.
        if (run.start.clip < 0 && !rig.clips.empty() && options.pose.empty()) run.start.clip = 0;
    }

    if (!options.skinning.empty()) {
        rig.skinning = options.skinning == "dual-complex" ? SkinningMethod::DualComplex
                                                          : SkinningMethod::Linear;
    }
    if (options.viewGiven && !options.viewFit) {
        run.start.view = View{options.viewX, options.viewY, options.viewScale};
    }
    run.start.fitView =
        options.viewFit ||
        (!options.viewGiven &&
         (!options.rigFile.empty() || !options.rigFromImage.empty() || options.crowd > 1));
    run.start.threads = options.threads;
    run.start.width = options.width;
    run.start.height = options.height;
    UseRig(rig);
    run.start.pictureFile = options.pictureFile;
    run.start.panel = options.panel;
    run.start.show = options.show;
    return run;
}

}  // namespace skm
