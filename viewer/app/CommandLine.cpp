/*
 * Turns the typed words into a set of options, or into one message saying what is wrong.
 * ParseCommandLine runs getopt over a copy of the words and hands each value to a small parser
 * that checks its form and range; the first failure ends the parse. ClashingOptions is a separate,
 * later step: it looks only at the filled options and names the first pair that do not go
 * together. Both rely on marks left in the options, such as a non-empty file name or a "given"
 * flag, to tell which options were typed. The usage text is built from the same limits the parsers
 * check.
 */
#include "viewer/app/CommandLine.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>

#include "viewer/draw/View.h"

namespace skm {

namespace {

// The latest start --time takes: a day.
constexpr double kMaxStartSeconds = 86'400.0;
// What a recording may be: GIF's delays are in hundredths of a second.
constexpr double kMinFps = 1.0;
// At 100 frames a second each frame lasts one hundredth of a second, the shortest delay above zero
// that GIF can hold.
constexpr double kMaxFps = 100.0;
constexpr double kMaxRecordSeconds = 600.0;

// The codes start at 256, above every value of a char, so they cannot be mistaken for a short
// option's letter or for the ':' and '?' that getopt returns. ParseCommandLine relies on this when
// it compares a code with kRig. Help and version use their letters, so -h and --help reach the
// same case.
enum Option : int {
    kRig = 256,
    kWriteRig,
    kPose,
    kScreenshot,
    kPanel,
    kClip,
    kTime,
    kRecord,
    kSkinning,
    kFps,
    kSeconds,
    kView,
    kSize,
    kThreads,
    kCrowd,
    kArmature,
    kAtlas,
    kSheet,
    kFrames,
    kShow,
    kExportGltf,
    kGltfTolerance,
    kRigFromImage,
    kEdit,
    kScript,
    kHelp = 'h',
    kVersion = 'V',
};

// The null flag pointer in each row makes getopt_long return the row's code instead of storing it
// somewhere. The row of zeros marks the end of the table for getopt_long and has to stay last. A
// new option needs a row here, a code above and a case in ParseCommandLine.
constexpr option kOptions[] = {
    {"rig", required_argument, nullptr, kRig},
    {"write-rig", required_argument, nullptr, kWriteRig},
    {"pose", required_argument, nullptr, kPose},
    {"screenshot", required_argument, nullptr, kScreenshot},
    {"panel", no_argument, nullptr, kPanel},
    {"clip", required_argument, nullptr, kClip},
    {"time", required_argument, nullptr, kTime},
    {"record", required_argument, nullptr, kRecord},
    {"skinning", required_argument, nullptr, kSkinning},
    {"fps", required_argument, nullptr, kFps},
    {"seconds", required_argument, nullptr, kSeconds},
    {"view", required_argument, nullptr, kView},
    {"size", required_argument, nullptr, kSize},
    {"threads", required_argument, nullptr, kThreads},
    {"crowd", required_argument, nullptr, kCrowd},
    {"armature", required_argument, nullptr, kArmature},
    {"atlas", required_argument, nullptr, kAtlas},
    {"sheet", required_argument, nullptr, kSheet},
    {"frames", required_argument, nullptr, kFrames},
    {"show", required_argument, nullptr, kShow},
    {"export-gltf", required_argument, nullptr, kExportGltf},
    {"gltf-tolerance", required_argument, nullptr, kGltfTolerance},
    {"rig-from-image", required_argument, nullptr, kRigFromImage},
    {"edit", required_argument, nullptr, kEdit},
    {"script", required_argument, nullptr, kScript},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// "LAYER,LAYER...": what --show draws, each named once at most.
bool ParseShown(const std::string& text, std::optional<ShownLayers>& shown, std::string& error) {
    // Filled apart from the result, so a bad list leaves `shown` as it was. A layer's own flag
    // doubles as the mark that it was already named, which needs the flags to start false.
    ShownLayers layers;
    const std::pair<const char*, bool ShownLayers::*> names[] = {
        {"textures", &ShownLayers::textures}, {"bones", &ShownLayers::bones},
        {"vertices", &ShownLayers::vertices}, {"edges", &ShownLayers::edges},
        {"weights", &ShownLayers::weights},   {"names", &ShownLayers::names},
        {"bind", &ShownLayers::bind},
    };
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // Without another comma, `comma` is npos and the length is larger than what is left;
        // substr then stops at the end of the text. An empty name, as in "bones,,edges" or after a
        // trailing comma, matches no layer and is refused below.
        const std::string name = text.substr(start, comma - start);
        bool known = false;
        for (const auto& [layer, member] : names) {
            if (name != layer) continue;
            if (layers.*member) {
                error = "--show " + text + ": '" + name + "' is named twice";
                return false;
            }
            layers.*member = true;
            known = true;
        }
        if (!known) {
            error = "--show " + text + ": '" + name +
                    "' is not a layer (they are textures, bones, vertices, edges, weights, "
                    "names and bind)";
            return false;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    shown = layers;
    return true;
}

// "BONE=ANGLE": a bone (index or name) and a finite angle in radians.
bool ParsePose(const std::string& text, BonePose& pose, std::string& error) {
    // The last '=' splits the text, so a bone's name may contain one: "arm=left=0.5" is the bone
    // "arm=left" at 0.5. Nothing may be empty on either side. Whether the rig has such a bone is
    // not checked here.
    const std::size_t equals = text.rfind('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) {
        error = "--pose takes BONE=ANGLE (a bone's index or name, an angle in radians), not '" +
                text + "'";
        return false;
    }
    const std::string angle = text.substr(equals + 1);
    char* end = nullptr;
    // strtof sets errno only when something goes wrong and does not clear it, so an old ERANGE
    // would otherwise be taken for this number's.
    errno = 0;
    const float value = std::strtof(angle.c_str(), &end);
    const bool number = end != angle.c_str() && *end == '\0';
    // ERANGE comes with numbers too small for a float as well, so infinity is asked for too:
    // "1e39" is refused here, while "1e-50" passes as a value at or near zero. A typed "inf" sets
    // no ERANGE and falls to the next test, as "nan" does.
    if (number && errno == ERANGE && std::isinf(value)) {
        error = "--pose " + text + ": '" + angle +
                "' is beyond the range of a float (about 3.4e38 either way)";
        return false;
    }
    if (!number || !std::isfinite(value)) {
        error = "--pose " + text + ": '" + angle + "' is not an angle in radians";
        return false;
    }
    pose = {text.substr(0, equals), value};
    return true;
}

// Gives an option's long name, without dashes, for the messages. A code that is not in the table
// gives "?"; the null test keeps the closing row from being turned into a string.
std::string NameOf(int value) {
    for (const option& o : kOptions) {
        if (o.name != nullptr && o.val == value) return o.name;
    }
    return "?";
}

// The option getopt has just read, as typed, without any "=value".
std::string Given(char* const argv[], int next) {
    // getopt has already moved its index past the word it refused, so the word is one before
    // `next`. For "--panel=1" this gives "--panel".
    const std::string text = argv[next - 1];
    return text.substr(0, text.find('='));
}

// A limit as the usage and the messages give it: 86400, 0.0001.
std::string Number(double value) {
    // %g drops trailing zeros and keeps six significant digits, so 100.0 reads "100" and not
    // "100.000000". A limit with more digits than that would be shown rounded.
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// A number from 0 to `most`, as --time, --fps and --seconds take it.
bool ParseSeconds(const char* option, const std::string& text, double most, double& seconds,
                  std::string& error) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // Text with no number leaves `end` at the start, and text after the number, as in "5s", leaves
    // it short of the end. A number too large for a double comes back as infinity, so the finite
    // test refuses it along with a typed "inf" or "nan". Zero passes; callers that cannot take it
    // test again.
    if (end == text.c_str() || *end != '\0' || !std::isfinite(value) || value < 0.0 ||
        value > most) {
        char range[64];
        std::snprintf(range, sizeof range, "%g", most);
        error = std::string(option) + " " + text + ": not a number from 0 to " + range;
        return false;
    }
    seconds = value;
    return true;
}

// A whole number from 1 to `most`, as --threads and --crowd take it.
bool ParseCount(const char* option, const char* text, int most, int& count, std::string& error) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // strtol would skip leading spaces and take a sign, so the first character must be a digit:
    // "+4" and " 4" are refused. Empty text leaves `end` at its terminator but gives 0, which is
    // below 1. A number past a long's range is caught by errno.
    if (*end != '\0' || errno != 0 || value < 1 || value > most ||
        !std::isdigit(static_cast<unsigned char>(*text))) {
        error = std::string(option) + " " + text + ": not a whole number from 1 to " +
                std::to_string(most);
        return false;
    }
    // The value lies from 1 to `most`, itself an int, so the cast loses nothing.
    count = static_cast<int>(value);
    return true;
}

// "fit", or "X,Y,SCALE": a finite centre and a scale within the view's
// limits.
bool ParseView(const std::string& text, CommandLine& options, std::string& error) {
    if (text == "fit") {
        // Only the mark for fitting is set here; the caller sets viewGiven for both forms.
        options.viewFit = true;
        return true;
    }
    double values[3] = {};
    const char* at = text.c_str();
    bool ok = true;
    // Reads three numbers, of which the first two must stop at a comma and the third at the end of
    // the text. "0,0,50" passes; "0,0" fails at the second number, which stops at the end, and
    // "0,0,50,1" at the third, which stops at a comma.
    for (int i = 0; i < 3 && ok; ++i) {
        char* end = nullptr;
        errno = 0;
        values[i] = std::strtod(at, &end);
        ok = end != at && std::isfinite(values[i]) && *end == (i < 2 ? ',' : '\0');
        // Steps over the comma to the next number. After the last one this points just past the
        // terminator, but the loop ends there and it is not read.
        at = end + 1;
    }
    if (!ok) {
        error = "--view " + text +
                ": not 'fit' or X,Y,SCALE (the world point at the centre, and pixels a unit)";
        return false;
    }
    if (!(values[2] >= View::kMinScale && values[2] <= View::kMaxScale)) {
        char range[96];
        std::snprintf(range, sizeof range, "%g to %g", View::kMinScale, View::kMaxScale);
        error = "--view " + text + ": the scale is " + range + " pixels a unit";
        return false;
    }
    // The rig's points land about X·SCALE pixels off the screen: past a
    // float's range they would all be infinities, and nothing drawn.
    const double reach = std::fmax(std::fabs(values[0]), std::fabs(values[1])) * values[2];
    // With X at 1e38 and 50 pixels a unit the product is 5e39, past a float's 3.4e38, and refused;
    // X at 1e36 gives 5e37 and passes. The product is taken in double, where such values still
    // fit, and the test is written so that an infinite product fails it too.
    if (!(reach <= std::numeric_limits<float>::max())) {
        error = "--view " + text +
                ": the centre is too far out at that scale (X and Y times SCALE past a float's "
                "range, 3.4e38 pixels)";
        return false;
    }
    // The three values are stored together, after the last check, so a refused view leaves the
    // options' centre and scale untouched.
    options.viewX = values[0];
    options.viewY = values[1];
    options.viewScale = values[2];
    return true;
}

// "WIDTHxHEIGHT", each a whole number within the picture limits.
bool ParseSize(const std::string& text, CommandLine& options, std::string& error) {
    // The first 'x' splits the text. A second one, as in "800x600x2", stays in the height's part,
    // where strtol stops at it and the size is refused.
    const std::size_t x = text.find('x');
    long sides[2] = {};
    bool ok = x != std::string::npos && x > 0;
    for (int i = 0; i < 2 && ok; ++i) {
        const std::string side = i == 0 ? text.substr(0, x) : text.substr(x + 1);
        char* end = nullptr;
        errno = 0;
        sides[i] = std::strtol(side.c_str(), &end, 10);
        // As in ParseCount, the leading digit rules out signs and spaces. The empty test comes
        // first, for "800x" leaves nothing for the height.
        ok = !side.empty() && std::isdigit(static_cast<unsigned char>(side[0])) && *end == '\0' &&
             errno == 0 && sides[i] >= kMinPictureSide && sides[i] <= kMaxPictureSide;
    }
    if (!ok) {
        error = "--size " + text + ": not WIDTHxHEIGHT, each " + std::to_string(kMinPictureSide) +
                " to " + std::to_string(kMaxPictureSide) + " pixels";
        return false;
    }
    options.sizeGiven = true;
    options.width = static_cast<int>(sides[0]);
    options.height = static_cast<int>(sides[1]);
    return true;
}

// Whether `name` ends in `extension` (lower case), in any case.
bool EndsWith(const std::string& name, const std::string& extension) {
    // Without this the index below would wrap around for a name shorter than the extension.
    if (name.size() < extension.size()) return false;
    for (std::size_t i = 0; i < extension.size(); ++i) {
        // Only the name is lowered, so an extension passed with capitals would never match.
        // "OUT.PNG" ends in ".png" here.
        const auto c = static_cast<unsigned char>(name[name.size() - extension.size() + i]);
        if (std::tolower(c) != extension[i]) return false;
    }
    return true;
}

}  // namespace

// Parses into a fresh result and returns at the first mistake with its message in `error`; the
// options read before it stay filled, so a caller must look at the error before using them. Words
// are checked one by one here, and how options go together is left to ClashingOptions, which this
// does not call.
ParsedCommandLine ParseCommandLine(int argc, char* const typed[]) {
    // --sc and --scr were --screenshot's before --script came: they stay its,
    // where getopt would now find them ambiguous.
    std::vector<std::string> words(typed, typed + argc);
    // Word 0 is the program's name. The scan ends at "--", after which getopt reads no options.
    for (std::size_t i = 1; i < words.size() && words[i] != "--"; ++i) {
        const std::string name = words[i].substr(0, words[i].find('='));
        // Only the name is replaced, so a value joined to it stays: "--sc=a.png" becomes
        // "--screenshot=a.png".
        if (name == "--sc" || name == "--scr") words[i].replace(0, name.size(), "--screenshot");
    }
    // getopt wants an array of pointers that it may reorder, ending in null like main's own. These
    // point into `words`, which must not grow or have its strings changed from here on; the
    // reordering touches only this array, and the caller's stays as typed.
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    char* const* const argv = pointers.data();
    ParsedCommandLine parsed;
    CommandLine& options = parsed.options;
    opterr = 0;  // its messages are ours to word
    optind = 0;  // 0, not 1: GNU getopt starts afresh, for a second parse
    // The codes of the options with a value that have been read so far.
    std::set<int> given;
    for (;;) {
        // The leading ':' makes getopt return ':' for a missing value and '?' for other mistakes,
        // so the two can be worded apart. getopt_long also takes a long name cut short while only
        // one option fits it.
        const int c = getopt_long(argc, argv, ":hV", kOptions, nullptr);
        if (c == -1) break;
        // getopt counts both "--rig=" and an empty word after --rig as a value. Refusing them here
        // means that an empty string in the options can stand for "not given", which the checks
        // further down and in ClashingOptions depend on.
        if (optarg != nullptr && *optarg == '\0') {
            parsed.error = "option '--" + NameOf(c) + "' needs a value, not ''";
            return parsed;
        }
        // A second value would silently replace the first: only --pose
        // adds one each time it is given.
        if (optarg != nullptr && c >= kRig && c != kPose && !given.insert(c).second) {
            parsed.error = "option '--" + NameOf(c) + "' is given twice; it takes one value";
            return parsed;
        }
        switch (c) {
            case kRig:
                options.rigFile = optarg;
                break;
            case kWriteRig:
                options.writeRigFile = optarg;
                break;
            case kPose: {
                // A new pose for each --pose, added in the order typed. ParsePose writes to it
                // only on success, so a bad one is never added.
                BonePose pose{};
                if (!ParsePose(optarg, pose, parsed.error)) return parsed;
                options.pose.push_back(pose);
                break;
            }
            case kScreenshot:
                options.pictureFile = optarg;
                break;
            case kPanel:
                options.panel = true;
                break;
            case kClip:
                options.clip = optarg;
                break;
            case kTime:
                if (!ParseSeconds("--time", optarg, kMaxStartSeconds, options.time, parsed.error)) {
                    return parsed;
                }
                // Zero is a valid start, so the time alone could not tell "--time 0" from no
                // --time at all.
                options.timeGiven = true;
                break;
            case kRecord:
            case kSheet:
            case kFrames: {
                // The three recording options share one file name and differ in the form kept
                // beside it.
                const RecordForm form = c == kSheet    ? RecordForm::Sheet
                                        : c == kFrames ? RecordForm::Frames
                                                       : RecordForm::Animation;
                // The test for doubles above goes by code and catches --sheet given twice, but not
                // --sheet with --record. A non-empty name of another form shows that pair, and
                // keeps the second from replacing the first.
                if (!options.recordFile.empty() && options.recordForm != form) {
                    parsed.error = std::string(RecordOption(options.recordForm)) + " and " +
                                   RecordOption(form) + " each record the clip; give one";
                    return parsed;
                }
                options.recordFile = optarg;
                options.recordForm = form;
                break;
            }
            case kSkinning:
                options.skinning = optarg;
                if (options.skinning != "linear" && options.skinning != "dual-complex") {
                    parsed.error = "--skinning " + options.skinning +
                                   ": the methods are linear and dual-complex";
                    return parsed;
                }
                break;
            case kFps: {
                double fps = 0.0;
                // ParseSeconds takes any number from 0 to 100, so the lower limit and wholeness
                // are tested here: "30" and "30.0" pass, "29.97" and "0.5" do not. Its own message
                // is replaced, for it would speak of a range from 0.
                if (!ParseSeconds("--fps", optarg, kMaxFps, fps, parsed.error) || fps < kMinFps ||
                    fps != std::floor(fps)) {
                    parsed.error = std::string("--fps ") + optarg +
                                   ": not a whole number of frames a second from " +
                                   Number(kMinFps) + " to " + Number(kMaxFps);
                    return parsed;
                }
                options.fps = static_cast<int>(fps);
                options.fpsGiven = true;
                break;
            }
            case kSeconds:
                if (!ParseSeconds("--seconds", optarg, kMaxRecordSeconds, options.seconds,
                                  parsed.error)) {
                    return parsed;
                }
                // ParseSeconds lets 0 through for --time's sake. Here it must be refused, also
                // because ClashingOptions takes a length above 0 as the sign that --seconds was
                // given.
                if (options.seconds == 0.0) {
                    parsed.error = std::string("--seconds ") + optarg +
                                   ": a recording lasts more than 0 seconds";
                    return parsed;
                }
                break;
            case kView:
                if (!ParseView(optarg, options, parsed.error)) return parsed;
                // Set only once the value has passed, and for "fit" as well, so ClashingOptions
                // sees either form as a view given.
                options.viewGiven = true;
                break;
            case kSize:
                if (!ParseSize(optarg, options, parsed.error)) return parsed;
                break;
            case kThreads:
                if (!ParseCount("--threads", optarg, kMaxThreads, options.threads, parsed.error)) {
                    return parsed;
                }
                break;
            case kArmature:
                options.armature = optarg;
                break;
            case kAtlas:
                options.atlas = optarg;
                break;
            case kShow:
                if (!ParseShown(optarg, options.show, parsed.error)) return parsed;
                break;
            case kExportGltf:
                options.gltfFile = optarg;
                break;
            case kGltfTolerance: {
                char* end = nullptr;
                const double value = std::strtod(optarg, &end);
                // The limits are tested as "not within", because every comparison with a NaN is
                // false: "nan" would slip through a plain value < minimum or value > maximum. An
                // infinite value fails the upper limit.
                if (end == optarg || *end != '\0' || !(value >= kMinGltfTolerance) ||
                    !(value <= kMaxGltfTolerance)) {
                    parsed.error = std::string("--gltf-tolerance ") + optarg +
                                   ": not a fraction of the rig's size from " +
                                   Number(kMinGltfTolerance) + " to " + Number(kMaxGltfTolerance);
                    return parsed;
                }
                options.gltfTolerance = value;
                options.gltfToleranceGiven = true;
                break;
            }
            case kRigFromImage:
                options.rigFromImage = optarg;
                break;
            case kEdit:
                options.editFile = optarg;
                break;
            case kScript:
                options.editScript = optarg;
                break;
            case kCrowd:
                if (!ParseCount("--crowd", optarg, kMaxCrowd, options.crowd, parsed.error)) {
                    return parsed;
                }
                break;
            case kHelp:
                // The loop goes on after --help and --version, so a mistake later on the line
                // still gives an error. A caller finds both the mark and the message.
                options.help = true;
                break;
            case kVersion:
                options.version = true;
                break;
            case ':':
                // getopt leaves the code of the option that lacks its value in optopt; `c` itself
                // is only the ':'.
                parsed.error = "option '--" + NameOf(optopt) + "' needs a value";
                return parsed;
            default:
                // getopt gives an unknown long option as 0, a long option
                // given a value it does not take as that option's code,
                // and an unknown short option as its letter.
                if (optopt == 0) {
                    parsed.error = "unknown option '" + Given(argv, optind) + "'";
                } else if (optopt == kHelp || optopt == kVersion || optopt >= kRig) {
                    parsed.error = "option '" + Given(argv, optind) + "' takes no value";
                } else {
                    parsed.error =
                        "unknown option '" + std::string("-") + static_cast<char>(optopt) + "'";
                }
                return parsed;
        }
    }
    // GNU getopt moves words that are neither options nor their values behind the rest, so the
    // first of them is at optind once the loop ends, wherever it was typed. The viewer takes none,
    // and a file name without --rig is reported here.
    if (optind < argc) {
        parsed.error = "unexpected argument '" + std::string(argv[optind]) + "'";
        return parsed;
    }
    if (!options.pictureFile.empty() && !EndsWith(options.pictureFile, ".png")) {
        parsed.error = "--screenshot " + options.pictureFile +
                       ": a picture is a PNG file, and its name ends in .png";
        return parsed;
    }
    return parsed;
}

// Gives the option that asks for a form of recording, for use in messages. The strings are
// literals, so the pointer stays valid after the call.
const char* RecordOption(RecordForm form) {
    switch (form) {
        case RecordForm::Sheet:
            return "--sheet";
        case RecordForm::Frames:
            return "--frames";
        // Animation leaves the switch for the return at the end, which also gives the function a
        // result for a value outside the enum. With no default case, a compiler can warn when a
        // form is added and not handled.
        case RecordForm::Animation:
            break;
    }
    return "--record";
}

// Returns the message for the first clash found, or an empty string if the options go together. It
// expects options that ParseCommandLine filled without an error. The order of the checks matters:
// it decides which message a line with several clashes gets, and later checks build on what
// earlier ones have ruled out.
std::string ClashingOptions(const CommandLine& options) {
    if (options.timeGiven && options.clip.empty()) {
        return "--time says where in a clip to start, so it needs --clip";
    }
    if (!options.clip.empty() && !options.pose.empty()) {
        return "--clip poses the rig, so it does not take --pose as well";
    }
    // From here to the end of this block one of the three recording options was given;
    // RecordOption finds which, so that the message names the one typed.
    if (!options.recordFile.empty()) {
        const std::string record = RecordOption(options.recordForm);
        if (options.clip.empty()) return record + " records a clip, so it needs --clip";
        if (!options.pictureFile.empty()) {
            return record + " and --screenshot each draw without a window; give one";
        }
        const std::string& f = options.recordFile;
        // An animation's format shows in its name's ending, and a sheet is a PNG. Frames go into a
        // folder, so that name has no ending to check.
        if (options.recordForm == RecordForm::Animation && !EndsWith(f, ".webp") &&
            !EndsWith(f, ".gif")) {
            return "--record " + f + ": a recording is an animated WebP (.webp) or GIF (.gif)";
        }
        if (options.recordForm == RecordForm::Sheet && !EndsWith(f, ".png")) {
            return "--sheet " + f + ": a sprite sheet is a PNG file, and its name ends in .png";
        }
    } else if (options.fpsGiven || options.seconds > 0.0) {
        // With both given and nothing to record, --fps is the one named.
        return std::string(options.fpsGiven ? "--fps" : "--seconds") +
               " says how to record, so it needs --record";
    }
    if (!options.rigFromImage.empty() && !options.rigFile.empty()) {
        return "--rig-from-image makes the rig from a picture, so it does not take --rig";
    }
    if (!options.editFile.empty()) {
        // Finds the first option that --edit rules out, in this order, and names only that one.
        // --screenshot, --panel, --view, --size, --show and --write-rig are not in the list: they
        // may go with --edit, subject to the checks on --script below. A crowd of 1 counts as
        // none, so "--crowd 1" passes.
        const char* other = !options.rigFile.empty()        ? "--rig"
                            : !options.rigFromImage.empty() ? "--rig-from-image"
                            : !options.gltfFile.empty()     ? "--export-gltf"
                            : !options.recordFile.empty()   ? RecordOption(options.recordForm)
                            : !options.clip.empty()         ? "--clip"
                            : !options.pose.empty()         ? "--pose"
                            : options.crowd > 1             ? "--crowd"
                            : !options.skinning.empty()     ? "--skinning"
                                                            : nullptr;
        if (other != nullptr) {
            return std::string("--edit opens its file in the editor, so it does not take ") + other;
        }
    }
    // Either a --rig or an --edit file will do, since both can open a DragonBones export. With
    // both options given and no file, --armature is named.
    if ((!options.armature.empty() || !options.atlas.empty()) && options.rigFile.empty() &&
        options.editFile.empty()) {
        return std::string(options.armature.empty() ? "--atlas" : "--armature") +
               " says how to open a DragonBones export, so it needs --rig";
    }
    if (options.gltfToleranceGiven && options.gltfFile.empty()) {
        return "--gltf-tolerance says how closely to export clips, so it needs --export-gltf";
    }
    if (!options.gltfFile.empty() && !EndsWith(options.gltfFile, ".glb") &&
        !EndsWith(options.gltfFile, ".gltf")) {
        return "--export-gltf " + options.gltfFile +
               ": a glTF file is binary (.glb) or JSON (.gltf), and its name ends in one";
    }
    // Past this point at most one of the two output files is set, which the last message relies
    // on.
    if (!options.gltfFile.empty() && !options.writeRigFile.empty()) {
        return "--write-rig and --export-gltf each write a file and end; give one";
    }
    // --size with --write-rig or --export-gltf passes here on purpose of the list at the end,
    // which refuses it with a reason that fits better: the run ends before a picture is drawn.
    if (options.sizeGiven && options.pictureFile.empty() && options.recordFile.empty() &&
        options.writeRigFile.empty() && options.gltfFile.empty()) {
        return "--size sets the size of a picture, so it needs --screenshot or --record (the "
               "window is 800 x 600)";
    }
    if (!options.editScript.empty() && options.editFile.empty()) {
        return "--script applies its edits to the rig --edit opens, so it needs --edit";
    }
    // --edit with --write-rig needs a script, and the check before this one makes a script need
    // --edit. After both, a script always has a file to work on.
    if (!options.editFile.empty() && !options.writeRigFile.empty() && options.editScript.empty()) {
        return "--write-rig with --edit writes the rig a script edits, so it needs --script";
    }
    if (!options.editScript.empty()) {
        // Lists only what --edit lets through; --clip, --pose and the others it refuses have
        // already been dealt with. `show` is tested for being given at all, whatever layers it
        // holds.
        const char* windowed = !options.pictureFile.empty() ? "--screenshot"
                               : options.panel              ? "--panel"
                               : options.viewGiven          ? "--view"
                               : options.sizeGiven          ? "--size"
                               : options.show               ? "--show"
                                                            : nullptr;
        if (windowed != nullptr) {
            return std::string("--script edits without a window and ends, so it does not take ") +
                   windowed;
        }
    }
    // Writing a rig ends the run before anything is drawn: what would only
    // act on a picture or a window is refused rather than dropped.
    if (options.writeRigFile.empty() && options.gltfFile.empty()) return "";
    // The first match is the one named, so "--pose 0=1 --panel --write-rig a.json" complains of
    // --pose. --skinning and --threads are not in the list and are accepted beside an output file.
    const char* dropped = !options.pose.empty()          ? "--pose"
                          : !options.pictureFile.empty() ? "--screenshot"
                          : options.panel                ? "--panel"
                          : !options.clip.empty()        ? "--clip"
                          : !options.recordFile.empty()  ? RecordOption(options.recordForm)
                          : options.viewGiven            ? "--view"
                          : options.sizeGiven            ? "--size"
                          : options.crowd > 1            ? "--crowd"
                          : options.show                 ? "--show"
                                                         : nullptr;
    if (dropped == nullptr) return "";
    // One of the two files is set and not both, so an empty rig file name means that --export-gltf
    // was given.
    return std::string(options.writeRigFile.empty() ? "--export-gltf writes a glTF file"
                                                    : "--write-rig writes the rig file") +
           " and ends, so it does not take " + dropped;
}

// Builds the whole help text, ending in a newline. The limits come from the constants the parsers
// test, so a changed limit shows up here by itself. The defaults in brackets, such as 30 frames a
// second, 800x600 and the tolerance of 0.0001, are written out in the text and have to be changed
// by hand, as do the names of options and layers.
std::string Usage(const std::string& program) {
    return "Usage: " + program +
           " [options]\n"
           "Shows a 2D skeleton and the mesh skinned to it, in an 800 x 600 window.\n"
           "With no options: the built-in five-bone rig; keys 1 to 8 turn bones 0 to 3,\n"
           "Escape ends. Drag a bone with the left mouse button to turn it (with Shift,\n"
           "its end, with its chain), R puts the pose back, F1 shows and hides a panel of\n"
           "figures, sliders and view toggles; where the rig has clips, Space plays them.\n"
           "The mouse wheel zooms, the right or middle button drags the view, Home fits it.\n"
           "\n"
           "  --rig FILE            show the rig in FILE (JSON; see docs/rig-format.md), or\n"
           "                        a DragonBones export, NAME_ske.json\n"
           "  --armature NAME       the DragonBones export's armature to show (its first)\n"
           "  --atlas FILE          the DragonBones export's atlas (NAME_tex.json beside it)\n"
           "  --rig-from-image PICTURE.png\n"
           "                        a rig made from the picture: one bone, and the picture\n"
           "                        as one part meshed from its outline (with --write-rig,\n"
           "                        a rig file to start from)\n"
           "  --write-rig FILE      write the rig in use (built-in, or from --rig) to FILE\n"
           "                        and end; not with the options that pose or draw, nor\n"
           "                        over an export or a picture the rig was read from\n"
           "  --export-gltf FILE    write the rig in use and its clips as glTF 2.0 to FILE,\n"
           "                        binary (.glb) or JSON (.gltf), and end\n"
           "  --gltf-tolerance F    the most a resampled curve may move a vertex, as a\n"
           "                        fraction of the rig's size, " +
           Number(kMinGltfTolerance) + " to " + Number(kMaxGltfTolerance) + " (" + Number(1e-4) +
           ")\n"
           "  --pose BONE=ANGLE     start with BONE (its index, or its name in the rig\n"
           "                        file) turned ANGLE radians from its parent; repeatable\n"
           "  --screenshot FILE.png draw one frame into FILE.png (800 x 600, or --size) and\n"
           "                        end, without a window or a display; never over a file\n"
           "                        the rig was read from\n"
           "  --panel               start with the panel shown (in a picture too)\n"
           "  --skinning METHOD     linear or dual-complex, instead of the rig's own\n"
           "  --clip NAME           play the rig's clip NAME from the start (not with\n"
           "                        --pose)\n"
           "  --time SECONDS        start the clip that far in, 0 to " +
           Number(kMaxStartSeconds) +
           " (with\n"
           "                        --screenshot, the picture of that moment)\n"
           "  --record FILE         draw the clip into an animated picture, FILE.webp or\n"
           "                        FILE.gif, and end, without a window (needs --clip)\n"
           "  --sheet FILE.png      draw the clip's frames into one sprite sheet, FILE.png,\n"
           "                        with its atlas FILE.json, and end (needs --clip)\n"
           "  --frames FOLDER       draw the clip's frames into numbered PNG files in\n"
           "                        FOLDER, and end (needs --clip)\n"
           "  --fps N               its frames a second, " +
           Number(kMinFps) + " to " + Number(kMaxFps) +
           " (30)\n"
           "  --seconds S           how long it lasts, more than 0 up to " +
           Number(kMaxRecordSeconds) +
           "\n"
           "                        (one pass of the clip)\n"
           "  --view fit|X,Y,SCALE  frame the window, picture or recording: fitted to the\n"
           "                        rig (the default with --rig), or the world point X,Y\n"
           "                        at the centre and SCALE pixels a unit, " +
           Number(View::kMinScale) + " to " + Number(View::kMaxScale) +
           "\n"
           "                        (0,0,50 is the built-in rig's view)\n"
           "  --size WxH            the picture's or recording's size in pixels, " +
           std::to_string(kMinPictureSide) + " to " + std::to_string(kMaxPictureSide) +
           "\n"
           "                        each way (800x600)\n"
           "  --threads N           skin large meshes and crowds on N threads, 1 to " +
           std::to_string(kMaxThreads) +
           "\n"
           "                        (every core)\n"
           "  --crowd N             show N characters of the rig in a grid, each at its own\n"
           "                        phase of the clip in hand, 1 to " +
           std::to_string(kMaxCrowd) +
           " (1)\n"
           "  --show LAYERS         draw only these, a comma list of textures, bones,\n"
           "                        vertices, edges, weights (vertex squares in their\n"
           "                        bones' colours), names and bind (the rest pose)\n"
           "  --edit FILE           open the rig in FILE in the editor (a new rig of one\n"
           "                        bone if there is none yet; a DragonBones export is\n"
           "                        imported, and saved under a new name)\n"
           "  --script EDITS.jsonl  with --edit: apply the edit script EDITS.jsonl (see\n"
           "                        docs/edit-script.md) without a window, save FILE (or\n"
           "                        write the rig to --write-rig OUT instead) and end\n"
           "  -h, --help            show this and end\n"
           "  -V, --version         show the version and end\n";
}

// One line to follow an error message. Unlike Usage it does not end in a newline, so whoever
// prints it adds one.
std::string UsageHint(const std::string& program) {
    return "Try '" + program + " --help' for more information.";
}

}  // namespace skm
