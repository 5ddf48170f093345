/*
 * Checks how argument lists become a parsed command line, and how impossible combinations of
 * options are reported. A list goes through Parse, which yields either an error line or a filled
 * set of options. ClashingOptions then looks at those options together, so a line can parse
 * without error and still be refused there. The last tests read the usage text itself and feed the
 * limits it states back to the parser, which keeps help and parser in step. Error wording is
 * compared whole, so changing a message means changing its expected text here too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/Arguments.h"
#include "viewer/app/CommandLine.h"

using namespace skm;

namespace {

// The Arguments object is gone once this returns, yet the tests go on reading the result, so they
// count on the parsed options and error not pointing into the argument array.
ParsedCommandLine Parse(std::initializer_list<const char*> args) {
    Arguments arguments(args);
    return ParseCommandLine(arguments.Count(), arguments.Values());
}

TEST(CommandLineTest, NoArgumentsMeanTheBuiltInRigInAWindow) {
    const ParsedCommandLine parsed = Parse({});
    // An empty error is how the parser reports success; the other tests check it before they trust
    // the options.
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.rigFile, "");
    EXPECT_EQ(parsed.options.writeRigFile, "");
    EXPECT_EQ(parsed.options.pictureFile, "");
    EXPECT_TRUE(parsed.options.pose.empty());
    EXPECT_FALSE(parsed.options.help || parsed.options.version);
}

TEST(CommandLineTest, EveryOptionInBothSpellings) {
    // A value may be the next argument or follow an equals sign. In --pose=elbow=-1.25 the first
    // equals sign ends the option's name and the second parts the bone from its angle, giving
    // "elbow" and -1.25.
    const ParsedCommandLine parsed =
        Parse({"--rig", "a.json", "--write-rig=b.json", "--pose", "2=0.5", "--pose=elbow=-1.25",
               "--screenshot", "c.png", "-h", "--version"});
    ASSERT_EQ(parsed.error, "");
    const CommandLine& o = parsed.options;
    EXPECT_EQ(o.rigFile, "a.json");
    EXPECT_EQ(o.writeRigFile, "b.json");
    EXPECT_EQ(o.pictureFile, "c.png");
    // Asserted rather than expected, because the lines below index the list and would read past
    // its end if a pose were missing.
    ASSERT_EQ(o.pose.size(), 2u);
    // The bone stays text even when it is a number: parsing has no rig at hand to look an index or
    // a name up in.
    EXPECT_EQ(o.pose[0].bone, "2");
    // Exact comparison holds because 0.5 and -1.25 have exact binary forms; an angle such as 0.1
    // would have to be compared with a float literal of the same decimal.
    EXPECT_EQ(o.pose[0].angle, 0.5f);
    EXPECT_EQ(o.pose[1].bone, "elbow");
    EXPECT_EQ(o.pose[1].angle, -1.25f);
    EXPECT_TRUE(o.help);
    EXPECT_TRUE(o.version);
}

TEST(CommandLineTest, MistakesAreOneLineEach) {
    struct Case {
        // An initializer_list only refers to its array. Bracing the cases in place makes those
        // arrays live as long as the table; a Case that took its list from a temporary would be
        // left dangling.
        std::initializer_list<const char*> args;
        const char* error;
    };
    // The cases pin each limit from just outside as well as malformed text. An unknown option is
    // named without its value, so --frobnicate=3 is reported as '--frobnicate'. For --view the
    // centre times the scale must fit a float: 1e38 times 100000 is 1e43, and -4e34 times 10000 is
    // -4e38, both past 3.4e38 in size, though each number alone would fit. In "--panel -x" the
    // switch leaves the next argument alone, so -x is judged as an option of its own.
    const Case cases[] = {
        {{"--rgi", "a.json"}, "unknown option '--rgi'"},
        {{"--rig=x", "--frobnicate=3"}, "unknown option '--frobnicate'"},
        {{"-x"}, "unknown option '-x'"},
        {{"--rig"}, "option '--rig' needs a value"},
        {{"--screenshot", ""}, "option '--screenshot' needs a value, not ''"},
        {{"--pose", "3"},
         "--pose takes BONE=ANGLE (a bone's index or name, an angle in radians), not '3'"},
        {{"--view", "1,2"},
         "--view 1,2: not 'fit' or X,Y,SCALE (the world point at the centre, and pixels a unit)"},
        {{"--view", "1,2,3,4"},
         "--view 1,2,3,4: not 'fit' or X,Y,SCALE (the world point at the centre, and pixels a "
         "unit)"},
        {{"--view", "nan,0,50"},
         "--view nan,0,50: not 'fit' or X,Y,SCALE (the world point at the centre, and pixels a "
         "unit)"},
        {{"--view", "0,0,0"}, "--view 0,0,0: the scale is 0.0001 to 100000 pixels a unit"},
        {{"--view", "0,0,1e6"}, "--view 0,0,1e6: the scale is 0.0001 to 100000 pixels a unit"},
        {{"--view", "1e38,0,100000"},
         "--view 1e38,0,100000: the centre is too far out at that scale (X and Y times SCALE past "
         "a float's range, 3.4e38 pixels)"},
        {{"--view", "0,-4e34,10000"},
         "--view 0,-4e34,10000: the centre is too far out at that scale (X and Y times SCALE past "
         "a float's range, 3.4e38 pixels)"},
        {{"--size", "800"}, "--size 800: not WIDTHxHEIGHT, each 16 to 4096 pixels"},
        {{"--size", "8x600"}, "--size 8x600: not WIDTHxHEIGHT, each 16 to 4096 pixels"},
        {{"--size", "800x5000"}, "--size 800x5000: not WIDTHxHEIGHT, each 16 to 4096 pixels"},
        {{"--size", "-800x600"}, "--size -800x600: not WIDTHxHEIGHT, each 16 to 4096 pixels"},
        {{"--size", "800x600x2"}, "--size 800x600x2: not WIDTHxHEIGHT, each 16 to 4096 pixels"},
        {{"--threads", "0"}, "--threads 0: not a whole number from 1 to 256"},
        {{"--threads", "257"}, "--threads 257: not a whole number from 1 to 256"},
        {{"--threads", "4x"}, "--threads 4x: not a whole number from 1 to 256"},
        {{"--threads", "-2"}, "--threads -2: not a whole number from 1 to 256"},
        {{"--crowd", "0"}, "--crowd 0: not a whole number from 1 to 10000"},
        {{"--crowd", "10001"}, "--crowd 10001: not a whole number from 1 to 10000"},
        {{"--crowd", "1e3"}, "--crowd 1e3: not a whole number from 1 to 10000"},
        {{"--crowd", "+5"}, "--crowd +5: not a whole number from 1 to 10000"},
        {{"--crowd"}, "option '--crowd' needs a value"},
        {{"--pose", "=1"},
         "--pose takes BONE=ANGLE (a bone's index or name, an angle in radians), not '=1'"},
        {{"--pose", "1="},
         "--pose takes BONE=ANGLE (a bone's index or name, an angle in radians), not '1='"},
        {{"--pose", "1=0.5rad"}, "--pose 1=0.5rad: '0.5rad' is not an angle in radians"},
        {{"--pose", "1=inf"}, "--pose 1=inf: 'inf' is not an angle in radians"},
        {{"--pose", "1=nan"}, "--pose 1=nan: 'nan' is not an angle in radians"},
        {{"rig.json"}, "unexpected argument 'rig.json'"},
        {{"--pose", "1=1e40"},
         "--pose 1=1e40: '1e40' is beyond the range of a float (about 3.4e38 either way)"},
        {{"--pose", "1=-4e38"},
         "--pose 1=-4e38: '-4e38' is beyond the range of a float (about 3.4e38 either way)"},
        {{"--panel=1"}, "option '--panel' takes no value"},
        {{"--help=1"}, "option '--help' takes no value"},
        {{"--vers=yes"}, "option '--vers' takes no value"},
        {{"--panel", "-x"}, "unknown option '-x'"},
        {{"--screenshot", "picture.jpg"},
         "--screenshot picture.jpg: a picture is a PNG file, and its name ends in .png"},
        {{"--screenshot", "png"},
         "--screenshot png: a picture is a PNG file, and its name ends in .png"},
        {{"--screenshot", "rig.json"},
         "--screenshot rig.json: a picture is a PNG file, and its name ends in .png"},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine parsed = Parse(c.args);
        // The first argument labels a failing case, so each list in the table needs at least one
        // entry.
        EXPECT_EQ(parsed.error, c.error) << *c.args.begin();
    }
}

// An option that takes one value, given twice, is refused rather than the
// last one silently winning; --pose adds a bone each time, and a switch
// given twice is still on.
TEST(CommandLineTest, AnOptionOfOneValueIsGivenOnce) {
    // Each value is acceptable on its own, so an error in the loop below can come only from the
    // repetition. An option added to the parser that takes one value belongs in this table too.
    const struct {
        const char* option;
        const char* value;
    } options[] = {
        {"--rig", "a.json"},      {"--write-rig", "b.json"}, {"--screenshot", "c.png"},
        {"--skinning", "linear"}, {"--clip", "wave"},        {"--time", "1"},
        {"--record", "d.gif"},    {"--fps", "10"},           {"--seconds", "2"},
        {"--view", "fit"},        {"--size", "64x64"},       {"--threads", "2"},
        {"--crowd", "3"},         {"--armature", "arm"},     {"--atlas", "e_tex.json"},
    };
    for (const auto& o : options) {
        // Kept in a named string because Parse receives a bare pointer into it.
        const std::string joined = std::string(o.option) + "=" + o.value;
        const std::string error =
            "option '" + std::string(o.option) + "' is given twice; it takes one value";
        // Given once, each option parses alone, even those that need company, such as --size: what
        // must go together is left to ClashingOptions.
        EXPECT_EQ(Parse({o.option, o.value}).error, "") << o.option;
        EXPECT_EQ(Parse({o.option, o.value, o.option, o.value}).error, error) << o.option;
        // The two spellings are mixed, with a switch between them, so the repeat has to be noticed
        // by option and not by matching text or neighbouring arguments.
        EXPECT_EQ(Parse({joined.c_str(), "--panel", o.option, o.value}).error, error) << o.option;
    }
    // The two forms of a view, fit and coordinates, count as the same option, so one does not
    // override the other.
    EXPECT_EQ(Parse({"--view", "fit", "--view", "0,0,50"}).error,
              "option '--view' is given twice; it takes one value");
    // The message gives the full name although the first use was shortened to --scr. An
    // abbreviation given a value it cannot take is quoted as typed instead, as '--vers' is in the
    // mistakes above.
    EXPECT_EQ(Parse({"--scr", "a.png", "--screenshot=b.png"}).error,
              "option '--screenshot' is given twice; it takes one value")
        << "an abbreviation is the same option";
    // Bone 1 is posed twice and both entries are kept, hence three poses and not two; parsing does
    // not merge them.
    const ParsedCommandLine poses =
        Parse({"--pose", "1=1", "--pose", "2=2", "--pose=1=3", "--panel", "--panel", "-h", "-h"});
    ASSERT_EQ(poses.error, "");
    EXPECT_EQ(poses.options.pose.size(), 3u);
    EXPECT_TRUE(poses.options.panel);
}

TEST(CommandLineTest, TinyAnglesAndPictureNamesInAnyCaseAreFine) {
    const ParsedCommandLine parsed =
        Parse({"--pose", "1=1e-50", "--screenshot", "Picture.PNG", "--panel"});
    ASSERT_EQ(parsed.error, "");
    // 1e-50 is smaller than the smallest float above zero, about 1.4e-45, so it rounds to 0 and is
    // accepted, whereas 1e40 is too large and is refused.
    EXPECT_EQ(parsed.options.pose[0].angle, 0.0f) << "below a float's range: as near as it gets";
    EXPECT_EQ(parsed.options.pictureFile, "Picture.PNG");
}

TEST(CommandLineTest, AViewAndASizeAreReadWhole) {
    const CommandLine fit = Parse({"--view", "fit"}).options;
    EXPECT_TRUE(fit.viewGiven && fit.viewFit);
    // The values are exact in binary, so the view can be compared without a tolerance. The height
    // of 16 is the smallest side allowed, which checks that the limit itself is accepted.
    const ParsedCommandLine given =
        Parse({"--view=-2.5,1e3,0.125", "--size", "1024x16", "--screenshot", "a.png"});
    ASSERT_EQ(given.error, "");
    EXPECT_FALSE(given.options.viewFit);
    EXPECT_EQ(given.options.viewX, -2.5);
    EXPECT_EQ(given.options.viewY, 1000.0);
    EXPECT_EQ(given.options.viewScale, 0.125);
    EXPECT_EQ(given.options.width, 1024);
    EXPECT_EQ(given.options.height, 16);
    EXPECT_EQ(Parse({"--threads", "12"}).options.threads, 12);
    // Zero cannot be typed, since --threads takes 1 to 256, so it can stand for the option not
    // having been given.
    EXPECT_EQ(Parse({}).options.threads, 0) << "every core unless told";
    EXPECT_EQ(Parse({"--crowd", "10000"}).options.crowd, 10000);
    EXPECT_EQ(Parse({}).options.crowd, 1) << "the rig's own character alone";
    EXPECT_EQ(ClashingOptions(given.options), "");
    // The size itself is valid and parses; it is refused because nothing on the line makes a
    // picture.
    EXPECT_EQ(ClashingOptions(Parse({"--size", "640x480"}).options),
              "--size sets the size of a picture, so it needs --screenshot or --record (the "
              "window is 800 x 600)");
    EXPECT_EQ(ClashingOptions(Parse({"--write-rig", "a.json", "--view", "fit"}).options),
              "--write-rig writes the rig file and ends, so it does not take --view");
}

TEST(CommandLineTest, WritingARigTakesNothingThatOnlyActsOnAPicture) {
    struct Case {
        std::initializer_list<const char*> args;
        const char* clash;
    };
    // The second case puts --screenshot first and gets the same kind of message, so the order on
    // the command line does not matter. The last two must pass: a rig may be written over the file
    // it was read from, and --pose and --panel go with a picture when no rig is written.
    const Case cases[] = {
        {{"--write-rig", "a.json", "--pose", "1=1"},
         "--write-rig writes the rig file and ends, so it does not take --pose"},
        {{"--screenshot", "a.png", "--write-rig", "a.json"},
         "--write-rig writes the rig file and ends, so it does not take --screenshot"},
        {{"--write-rig=a.json", "--panel"},
         "--write-rig writes the rig file and ends, so it does not take --panel"},
        {{"--write-rig", "a.json", "--crowd", "4"},
         "--write-rig writes the rig file and ends, so it does not take --crowd"},
        {{"--rig", "a.json", "--write-rig", "a.json"}, ""},
        {{"--pose", "1=1", "--screenshot", "a.png", "--panel"}, ""},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine parsed = Parse(c.args);
        // Parsing is asserted first, since a line that failed to parse would leave options whose
        // clashes mean nothing.
        ASSERT_EQ(parsed.error, "") << *c.args.begin();
        EXPECT_EQ(ClashingOptions(parsed.options), c.clash) << *c.args.begin();
    }
}

TEST(CommandLineTest, ARigFromAPictureTakesNoRigFile) {
    const ParsedCommandLine parsed =
        Parse({"--rig-from-image", "art.png", "--write-rig", "art.json"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.rigFromImage, "art.png");
    EXPECT_EQ(ClashingOptions(parsed.options), "");
    EXPECT_EQ(ClashingOptions(Parse({"--rig-from-image=art.png", "--rig", "a.json"}).options),
              "--rig-from-image makes the rig from a picture, so it does not take --rig");
    // A rig made from a picture does not count as one opened by --rig, so --atlas is refused here
    // for want of --rig.
    EXPECT_EQ(ClashingOptions(Parse({"--rig-from-image", "art.png", "--atlas", "a.json"}).options),
              "--atlas says how to open a DragonBones export, so it needs --rig");
    EXPECT_EQ(Parse({"--rig-from-image"}).error, "option '--rig-from-image' needs a value");
    EXPECT_NE(Usage("skinned-mesh").find("--rig-from-image PICTURE.png"), std::string::npos);
}

// An edit script is applied to the rig --edit opens, without a window:
// without --edit, or with what only a window or a picture takes, it is bad
// usage; --write-rig with --edit writes what a script edited.
TEST(CommandLineTest, AnEditScriptNeedsEditAndNoWindow) {
    struct Case {
        std::initializer_list<const char*> args;
        const char* clash;
    };
    // The first two cases are the valid forms, with and without a file to write. --rig does not
    // stand in for --edit, and --write-rig beside --edit needs a script, although --write-rig
    // alone is fine without one.
    const Case cases[] = {
        {{"--edit", "a.json", "--script", "e.jsonl"}, ""},
        {{"--edit", "a.json", "--script=e.jsonl", "--write-rig", "b.json"}, ""},
        {{"--script", "e.jsonl"},
         "--script applies its edits to the rig --edit opens, so it needs --edit"},
        {{"--rig", "a.json", "--script", "e.jsonl"},
         "--script applies its edits to the rig --edit opens, so it needs --edit"},
        {{"--edit", "a.json", "--write-rig", "b.json"},
         "--write-rig with --edit writes the rig a script edits, so it needs --script"},
        {{"--edit", "a.json", "--script", "e.jsonl", "--screenshot", "a.png"},
         "--script edits without a window and ends, so it does not take --screenshot"},
        {{"--edit", "a.json", "--script", "e.jsonl", "--panel"},
         "--script edits without a window and ends, so it does not take --panel"},
        {{"--edit", "a.json", "--script", "e.jsonl", "--show", "bones"},
         "--script edits without a window and ends, so it does not take --show"},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine parsed = Parse(c.args);
        std::string args;
        // Nearly all these cases begin with --edit, so the whole line is joined to tell a failing
        // one from the others.
        for (const char* arg : c.args) args += std::string(" ") + arg;
        ASSERT_EQ(parsed.error, "") << args;
        EXPECT_EQ(ClashingOptions(parsed.options), c.clash) << args;
    }
    EXPECT_EQ(Parse({"--edit", "a.json", "--script", "e.jsonl"}).options.editScript, "e.jsonl");
    EXPECT_EQ(Parse({"--script", "a", "--script", "b"}).error,
              "option '--script' is given twice; it takes one value");
}

// The editor opens its file itself, in a window: what opens another rig or
// draws without a window clashes; a picture of the editor and a view do not.
TEST(CommandLineTest, EditOpensItsFileInTheEditor) {
    struct Case {
        std::initializer_list<const char*> args;
        const char* clash;
    };
    // One clash is reported even when several options are wrong. With --clip and --record the
    // message names --record, and with --sheet it names --sheet, although --clip comes earlier on
    // the line and is refused by itself. Reordering the checks in ClashingOptions would therefore
    // change these expected messages.
    const Case cases[] = {
        {{"--edit", "a.json"}, ""},
        {{"--edit", "a.json", "--screenshot", "a.png", "--view", "0,0,50"}, ""},
        {{"--edit", "a_ske.json", "--armature", "lamp"}, ""},
        {{"--edit", "a.json", "--rig", "b.json"},
         "--edit opens its file in the editor, so it does not take --rig"},
        {{"--edit", "a.json", "--clip", "walk", "--record", "a.gif"},
         "--edit opens its file in the editor, so it does not take --record"},
        {{"--edit", "a.json", "--clip", "walk"},
         "--edit opens its file in the editor, so it does not take --clip"},
        {{"--edit", "a.json", "--pose", "0=1"},
         "--edit opens its file in the editor, so it does not take --pose"},
        {{"--edit", "a.json", "--rig-from-image", "b.png"},
         "--edit opens its file in the editor, so it does not take --rig-from-image"},
        {{"--edit", "a.json", "--export-gltf", "b.glb"},
         "--edit opens its file in the editor, so it does not take --export-gltf"},
        {{"--edit", "a.json", "--clip", "walk", "--sheet", "b.png"},
         "--edit opens its file in the editor, so it does not take --sheet"},
        {{"--edit", "a.json", "--crowd", "4"},
         "--edit opens its file in the editor, so it does not take --crowd"},
        {{"--edit", "a.json", "--show", "bones", "--screenshot", "a.png"}, ""},
        {{"--edit", "a.json", "--skinning", "dual-complex"},
         "--edit opens its file in the editor, so it does not take --skinning"},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine parsed = Parse(c.args);
        std::string args;
        for (const char* arg : c.args) args += std::string(" ") + arg;
        ASSERT_EQ(parsed.error, "") << args;
        EXPECT_EQ(ClashingOptions(parsed.options), c.clash) << args;
    }
    EXPECT_EQ(Parse({"--edit", "a.json"}).options.editFile, "a.json");
    EXPECT_NE(Usage("skinned-mesh").find("--edit FILE"), std::string::npos);
}

TEST(CommandLineTest, UsageNamesEveryOption) {
    const std::string usage = Usage("skinned-mesh");
    // The placeholder is part of the text looked for, so renaming FILE or N in the usage fails
    // here as surely as dropping the option.
    for (const char* option : {"--rig FILE", "--write-rig FILE", "--pose BONE=ANGLE",
                               "--screenshot FILE.png", "--view fit|X,Y,SCALE", "--size WxH",
                               "--threads N", "--crowd N", "--help", "--version"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(UsageHint("skinned-mesh"), "Try 'skinned-mesh --help' for more information.");
}

// The usage's entry for `option`: its lines up to the next option's, with
// every run of spaces and line breaks as one space.
std::string UsageEntry(const std::string& option) {
    const std::string usage = Usage("skinned-mesh");
    // The line break and indent match the start of an entry and not a mention inside another's
    // text. The space after the name keeps --rig from matching --rig-from-image.
    const std::size_t start = usage.find("\n  " + option + " ");
    if (start == std::string::npos) return "";
    // The search starts one past the entry's own line break, or it would find that same entry
    // again. For the last entry there is no next one, and the huge length that results makes
    // substr run to the end of the text.
    const std::size_t end = usage.find("\n  -", start + 1);
    const std::string entry = usage.substr(start, end - start);
    // Flattening the spaces lets a range that wraps over two lines of the usage match a pattern
    // written on one.
    return std::regex_replace(entry, std::regex("\\s+"), " ");
}

// A number as the parser reads it back exactly.
std::string Exactly(double value) {
    // Seventeen significant digits are enough for any double to be read back unchanged, and with
    // sign, point and exponent they fit well within 40 characters.
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

TEST(CommandLineTest, UsageStatesTheRangeEachOptionTakes) {
    struct Case {
        const char* option;
        bool whole;        // whole numbers: just outside is one beyond
        bool lowExcluded;  // "more than LOW up to HIGH" rather than "LOW to HIGH"
        // Turns a bare number into the option's whole value: 16 becomes "16x16" for --size, and
        // for --view a scale with its centre at the origin, where the centre can't be too far out.
        // Lambdas in the table must capture nothing, or they would not convert to this function
        // pointer.
        std::string (*argument)(const std::string& number);
    };
    const auto same = [](const std::string& n) { return n; };
    const Case cases[] = {
        {"--time", false, false, same},
        {"--fps", true, false, same},
        {"--seconds", false, true, same},
        {"--view", false, false, [](const std::string& n) { return "0,0," + n; }},
        {"--size", true, false, [](const std::string& n) { return n + "x" + n; }},
        {"--threads", true, false, same},
        {"--crowd", true, false, same},
    };
    // Must start with a digit, then takes a decimal or an exponent form. Its brackets make the low
    // and high ends the first and second captures.
    const std::string number = "([0-9][0-9.e+-]*)";
    for (const Case& c : cases) {
        const std::string entry = UsageEntry(c.option);
        ASSERT_NE(entry, "") << c.option;
        std::smatch range;
        const std::regex stated(c.lowExcluded ? "more than " + number + " up to " + number
                                              : number + " to " + number);
        // The entry has to state its range in one of the two wordings. Rephrasing the usage stops
        // the test here, before an empty capture reaches stod.
        ASSERT_TRUE(std::regex_search(entry, range, stated)) << c.option << ":" << entry;
        const double low = std::stod(range[1]);
        const double high = std::stod(range[2]);
        const auto accepts = [&](double value) {
            // Whole numbers are printed without a point or exponent, since an option such as
            // --crowd refuses 1e3. The string is named so that its pointer is good during the call
            // to Parse.
            const std::string text =
                c.argument(c.whole ? std::to_string(std::lround(value)) : Exactly(value));
            return Parse({c.option, text.c_str()}).error.empty();
        };
        // Just outside means the nearest value there is: 0 and 257 for a range of 1 to 256, or the
        // neighbouring double where fractions are allowed. A limit in the parser that differs from
        // the usage even slightly is then caught on one side or the other.
        const double below = c.whole ? low - 1 : std::nextafter(low, -HUGE_VAL);
        const double above = c.whole ? high + 1 : std::nextafter(high, HUGE_VAL);
        EXPECT_TRUE(accepts(high)) << c.option << " " << high;
        EXPECT_FALSE(accepts(above)) << c.option << " " << above;
        if (c.lowExcluded) {
            EXPECT_FALSE(accepts(low)) << c.option << " " << low;
            // With the low end excluded, the smallest double above it must already be accepted, so
            // the limit is tested from both sides here as well.
            EXPECT_TRUE(accepts(std::nextafter(low, HUGE_VAL))) << c.option << " above " << low;
        } else {
            EXPECT_TRUE(accepts(low)) << c.option << " " << low;
            EXPECT_FALSE(accepts(below)) << c.option << " " << below;
        }
    }
}

}  // namespace
