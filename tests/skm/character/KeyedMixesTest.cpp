#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "skm/character/KeyedMixes.h"

using namespace skm;

namespace {

IkConstraint Constraint(float mix, bool enabled) {
    IkConstraint k;
    k.bones[0] = 1;
    k.target = 0;
    k.mix = mix;
    k.enabled = enabled;
    return k;
}

// Each constraint takes its switch from the settings and its mix from the
// clip where it keys one, from the settings where it keys none; what lies
// past either span is left as it was.
TEST(KeyedMixesTest, TheClipsMixWhereItKeysOneTheSettingsElsewhere) {
    const float none = std::nanf("");
    struct Case {
        const char* name;
        std::vector<float> keyed;
        std::size_t settingsCount;
        std::vector<float> mixes;  // expected
        std::vector<bool> enabled;
    };
    const Case cases[] = {
        {"nothing keyed", {}, 3, {0.25f, 0.5f, 1.0f}, {true, false, true}},
        {"all NaN", {none, none, none}, 3, {0.25f, 0.5f, 1.0f}, {true, false, true}},
        {"the middle keyed", {none, 0.0f, none}, 3, {0.25f, 0.0f, 1.0f}, {true, false, true}},
        {"all keyed", {0.1f, 0.2f, 0.3f}, 3, {0.1f, 0.2f, 0.3f}, {true, false, true}},
        {"keys for fewer", {0.7f}, 3, {0.7f, 0.5f, 1.0f}, {true, false, true}},
        {"fewer settings", {0.7f, 0.8f, 0.9f}, 2, {0.7f, 0.8f, 0.6f}, {true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<IkConstraint> settings = {
            Constraint(0.25f, true), Constraint(0.5f, false), Constraint(1.0f, true)};
        std::vector<IkConstraint> solved(3, Constraint(0.6f, false));
        ApplyKeyedMixes(std::span(settings).first(c.settingsCount), c.keyed, solved);
        for (std::size_t k = 0; k < solved.size(); ++k) {
            EXPECT_EQ(solved[k].mix, c.mixes[k]) << k;
            EXPECT_EQ(solved[k].enabled, c.enabled[k]) << k;
        }
    }
}

// Given the same constraints as settings and as solved (as the viewer's own
// character does), a keyed mix stays once the clip stops keying it.
TEST(KeyedMixesTest, InPlaceTheLastKeyedMixHolds) {
    std::vector<IkConstraint> own = {Constraint(1.0f, true), Constraint(0.5f, false)};
    const std::vector<float> keyed = {0.3f, std::nanf("")};
    ApplyKeyedMixes(own, keyed, own);
    EXPECT_EQ(own[0].mix, 0.3f);
    EXPECT_EQ(own[1].mix, 0.5f);
    EXPECT_FALSE(own[1].enabled);
    const std::vector<float> none = {std::nanf(""), std::nanf("")};
    ApplyKeyedMixes(own, none, own);
    EXPECT_EQ(own[0].mix, 0.3f);
}

}  // namespace
