#include <gtest/gtest.h>

#include <string>

#include "skm/rig/ClipFields.h"
#include "skm/rig/RigFile.h"

namespace skm {
namespace {

// A rig of two bones whose one clip has `head` before its bones.
std::string WaveRig(const std::string& head) {
    return R"({"version":2,"bones":[{"name":"hip","parent":-1,"x":0,"y":0,"angle":0},)"
           R"({"name":"knee","parent":0,"x":2,"y":0,"angle":0}],"vertices":[],"animations":[{)" +
           head + R"(,"bones":{"knee":{"rotate":[{"time":0,"angle":0},{"time":2,"angle":1}]}}}]})";
}

// A clip carries the frame rate an editor snaps its keys to: 30 unless it
// says otherwise, written only where it does, so that a rig without one
// writes as it always did. A rate that is not above 0 and up to 1000 is
// refused.
TEST(ClipFieldsTest, AClipsFrameRateIsWrittenOnlyWhereItIsNotThirty) {
    const struct {
        const char* head;
        float frameRate;
        bool written;
    } good[] = {{R"("name":"wave","duration":2,"frameRate":24)", 24.0f, true},
                {R"("name":"wave","duration":2,"frameRate":29.97)", 29.97f, true},
                {R"("name":"wave","duration":2,"frameRate":30)", 30.0f, false},
                {R"("name":"wave","duration":2)", 30.0f, false}};
    for (const auto& c : good) {
        const RigLoad load = ParseRig(WaveRig(c.head), "rate.json");
        ASSERT_TRUE(load.rig.has_value()) << c.head << ": " << load.error;
        EXPECT_EQ(load.rig->clips[0].frameRate, c.frameRate) << c.head;
        const std::string text = RigToJson(*load.rig);
        EXPECT_NE(text.find("\"version\": 2"), std::string::npos) << text;
        EXPECT_EQ(text.find("\"frameRate\"") != std::string::npos, c.written) << text;
        const RigLoad back = ParseRig(text, "written.json");
        ASSERT_TRUE(back.rig.has_value()) << back.error;
        EXPECT_EQ(back.rig->clips[0].frameRate, c.frameRate) << c.head;
        EXPECT_EQ(RigToJson(*back.rig), text) << c.head;
    }
    const struct {
        const char* head;
        const char* error;
    } bad[] = {
        {R"("name":"wave","duration":2,"frameRate":0)",
         "rate.json: animations[0].frameRate: 0 is not a frame rate above 0 and up to 1000"},
        {R"("name":"wave","duration":2,"frameRate":1001)",
         "rate.json: animations[0].frameRate: 1001 is not a frame rate above 0 and up to 1000"},
        {R"("name":"wave","duration":2,"frameRate":"fast")",
         "rate.json: animations[0].frameRate: expected a number, found the string \"fast\""},
    };
    for (const auto& c : bad) {
        const RigLoad load = ParseRig(WaveRig(c.head), "rate.json");
        EXPECT_FALSE(load.rig.has_value()) << c.head;
        EXPECT_EQ(load.error, c.error) << c.head;
    }
}

// A name is checked one way wherever one is given: 1 to 100 characters,
// counted as characters, not bytes.
TEST(ClipFieldsTest, ANameIsOneToAHundredCharacters) {
    EXPECT_EQ(BadName("wave"), "");
    EXPECT_EQ(BadName(""), "a name is 1 to 100 characters, found 0");
    EXPECT_EQ(BadName(std::string(100, 'a')), "");
    EXPECT_EQ(BadName(std::string(101, 'a')), "a name is 1 to 100 characters, found 101");
    std::string wide;
    for (int i = 0; i < 100; ++i) wide += "\xC3\xA4";  // 100 characters of 2 bytes
    EXPECT_EQ(BadName(wide), "");
}

}  // namespace
}  // namespace skm
