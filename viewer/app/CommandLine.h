#pragma once

#include <optional>
#include <string>
#include <vector>

namespace skm {

// The program's options, parsed once into a plain record.
struct BonePose {
    std::string bone;  // an index, or a name from the rig file
    float angle;       // radians
};

// What --record, --sheet and --frames each make of a clip's frames.
enum class RecordForm { Animation, Sheet, Frames };

// The option that asks for `form`: "--record", "--sheet" or "--frames".
const char* RecordOption(RecordForm form);

// What --show draws: each layer named, and none of the others.
struct ShownLayers {
    bool textures = false;
    bool bones = false;
    bool vertices = false;
    bool edges = false;
    bool weights = false;  // vertex squares in their bones' colours
    bool names = false;    // bone names
    bool bind = false;     // the rest skeleton and bind positions, faint, behind
};

struct CommandLine {
    std::string rigFile;         // --rig FILE: the rig to show; the built-in one if empty
    std::string writeRigFile;    // --write-rig FILE: write the rig in use there and end
    std::string rigFromImage;    // --rig-from-image PICTURE.png: a rig made from the picture
    std::vector<BonePose> pose;  // --pose BONE=ANGLE, in the order given
    std::string pictureFile;     // --screenshot FILE.png: one frame into it, no window
    bool panel = false;          // --panel: the viewer's panel shown from the start
    std::string skinning;        // --skinning linear|dual-complex: instead of the rig's
    std::string clip;            // --clip NAME: the clip to play from the start
    double time = 0.0;           // --time SECONDS: where in it to start
    bool timeGiven = false;
    std::string recordFile;  // --record FILE: the clip as an animated picture, no window
    // --sheet FILE.png: the clip's frames as one sprite sheet (recordFile),
    // or --frames FOLDER: as numbered PNG files there.
    RecordForm recordForm = RecordForm::Animation;
    int fps = 30;  // --fps N: its frames a second
    bool fpsGiven = false;
    double seconds = 0.0;  // --seconds S: how long it runs; one pass of the clip if 0
    // --view fit, or --view X,Y,SCALE: the world point at the centre and the
    // pixels a unit. Without it a rig file is fitted, the built-in rig not.
    bool viewGiven = false;
    bool viewFit = false;
    double viewX = 0.0;
    double viewY = 0.0;
    double viewScale = 50.0;
    // --size WIDTHxHEIGHT: a picture's or a recording's size in pixels.
    bool sizeGiven = false;
    int width = 800;
    int height = 600;
    int threads = 0;       // --threads N: threads a large mesh is skinned on; 0 for every core
    int crowd = 1;         // --crowd N: N characters in a grid, the rig's and N - 1 more
    std::string armature;  // --armature NAME: which armature of a DragonBones export
    std::string atlas;     // --atlas FILE: a DragonBones export's atlas, if not beside it
    std::optional<ShownLayers> show;  // --show LAYERS: instead of what the rig shows at first
    std::string gltfFile;  // --export-gltf FILE: the rig as glTF 2.0 (.glb or .gltf), and end
    double gltfTolerance =
        1e-4;  // --gltf-tolerance F: a resampled curve's error, of the rig's size
    bool gltfToleranceGiven = false;
    std::string editFile;  // --edit FILE: FILE opened in the editor, made on the first save
    // --script EDITS.jsonl: the edit script applied to --edit's FILE, without a window.
    std::string editScript;
    bool help = false;
    bool version = false;
};

struct ParsedCommandLine {
    CommandLine options;
    std::string error;  // one line saying what is wrong; empty when all is well
};

// Parses argv with getopt_long. With no arguments, the defaults: the
// built-in rig in a window.
ParsedCommandLine ParseCommandLine(int argc, char* const argv[]);

// Options that each parse but cannot go together: one line saying why, or
// empty when they can.
std::string ClashingOptions(const CommandLine& options);

// The most threads --threads takes.
inline constexpr int kMaxThreads = 256;

// The most characters --crowd takes.
inline constexpr int kMaxCrowd = 10000;

// The sizes --size takes, each way.
inline constexpr int kMinPictureSide = 16;
inline constexpr int kMaxPictureSide = 4096;

// The tolerances --gltf-tolerance takes.
inline constexpr double kMinGltfTolerance = 1e-7;
inline constexpr double kMaxGltfTolerance = 0.1;

// The --help text, and the hint that follows an error.
std::string Usage(const std::string& program);
std::string UsageHint(const std::string& program);

}  // namespace skm
