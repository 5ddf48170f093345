#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "skm/anim/PartPose.h"
#include "skm/anim/Pose.h"
#include "skm/anim/Sampler.h"

using namespace skm;

// Every call of the runtime's animation that takes a caller's span or pose
// checks its size in every build, so these run as they are in a build
// without assertions too: given the wrong size, the call returns false and
// writes nothing, neither into the span nor past its end (each span here is
// the front of a longer buffer, all of it one marker).

namespace {

constexpr float kMarker = -12345.5f;
constexpr std::size_t kRoom = 16;  // every buffer's whole size, past any span

BoneLocal MarkedBone() { return {kMarker, kMarker, kMarker, kMarker, kMarker}; }

bool AllMarked(const std::vector<BoneLocal>& buffer) {
    for (const BoneLocal& b : buffer) {
        for (float v : {b.angle, b.x, b.y, b.scaleX, b.scaleY}) {
            if (std::bit_cast<std::uint32_t>(v) != std::bit_cast<std::uint32_t>(kMarker)) {
                return false;
            }
        }
    }
    return true;
}

std::vector<BoneLocal> Rest(std::size_t bones) {
    std::vector<BoneLocal> rest;
    for (std::size_t i = 0; i < bones; ++i) {
        rest.push_back({0.1f * static_cast<float>(i), 1.0f, 2.0f, 1.0f, 1.0f});
    }
    return rest;
}

// A clip that keys every one of `bones` bones and a constraint's mix.
Clip Keying(std::size_t bones) {
    Clip clip;
    clip.name = "every bone";
    clip.duration = 1.0f;
    for (std::size_t i = 0; i < bones; ++i) {
        clip.timelines.push_back({static_cast<std::int32_t>(i),
                                  Channel::Rotate,
                                  {{0.0f, 0.5f, 0.0f, {}}, {1.0f, 1.5f, 0.0f, {}}}});
    }
    clip.timelines.push_back({0, Channel::IkMix, {{0.0f, 0.25f, 0.0f, {}}}});
    return clip;
}

struct SizeCase {
    const char* name;
    std::size_t rest;
    std::size_t out;
};

// A pose one bone short (the old sampler wrote past it), one bone over,
// and none for some.
constexpr SizeCase kWrongSizes[] = {
    {"out one bone short", 5, 4},
    {"out one bone over", 5, 6},
    {"no out for five bones", 5, 0},
    {"out of three bones for none", 0, 3},
};

TEST(WrongSizesTest, SampleClipWritesNothingIntoAPoseOfAnotherSize) {
    for (const SizeCase& c : kWrongSizes) {
        SCOPED_TRACE(c.name);
        const std::vector<BoneLocal> rest = Rest(c.rest);
        const Clip clip = Keying(c.rest);
        std::vector<BoneLocal> buffer(kRoom, MarkedBone());
        std::vector<float> mixes(1, kMarker);
        ClipCursor cursor;
        cursor.Reset(clip);
        EXPECT_FALSE(SampleClip(clip, 0.5, rest, std::span(buffer).first(c.out), &cursor, mixes));
        EXPECT_FALSE(SampleClip(clip, 0.5, rest, std::span(buffer).first(c.out)));
        EXPECT_TRUE(AllMarked(buffer));
        EXPECT_EQ(mixes[0], kMarker);
    }
}

// A cursor is the clip's own: one reset for another clip (fewer timelines,
// or none) is refused, pose untouched; the old sampler stepped its cursor
// past its end.
TEST(WrongSizesTest, SampleClipRefusesACursorOfAnotherClip) {
    const std::vector<BoneLocal> rest = Rest(5);
    const Clip clip = Keying(5);
    const Clip shorter = Keying(2);
    for (const bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "reset for a shorter clip" : "never reset");
        ClipCursor cursor;
        if (reset) cursor.Reset(shorter);
        std::vector<BoneLocal> buffer(kRoom, MarkedBone());
        EXPECT_FALSE(SampleClip(clip, 0.5, rest, std::span(buffer).first(5), &cursor));
        EXPECT_TRUE(AllMarked(buffer));
    }
    // The same call with the cursor reset for it samples, as ever.
    ClipCursor own;
    own.Reset(clip);
    std::vector<BoneLocal> out(5, MarkedBone());
    EXPECT_TRUE(SampleClip(clip, 0.5, rest, out, &own));
    EXPECT_EQ(out[3].angle, rest[3].angle + 1.0f);
}

TEST(WrongSizesTest, PosesOfAnotherSizeAreNeitherReadNorWritten) {
    for (const SizeCase& c : kWrongSizes) {
        SCOPED_TRACE(c.name);
        std::vector<BoneSetup> setup(c.rest, BoneSetup{0, 1.0f, 0.0f, 0.5f});
        if (!setup.empty()) setup[0].parent = -1;
        std::vector<BoneLocal> buffer(kRoom, MarkedBone());
        EXPECT_FALSE(RestPose(setup, std::span(buffer).first(c.out)));
        EXPECT_TRUE(AllMarked(buffer));

        const std::vector<BoneLocal> from = Rest(c.rest);
        const std::vector<BoneLocal> to = Rest(c.rest);
        for (const float weight : {0.0f, 0.5f, 1.0f}) {
            EXPECT_FALSE(MixPoses(from, to, weight, std::span(buffer).first(c.out)));
            // `from` and `to` of sizes apart, into an `out` of either.
            EXPECT_FALSE(MixPoses(std::span(from), std::span(buffer).first(c.out), weight,
                                  std::span(buffer).first(c.out)));
        }
        EXPECT_TRUE(AllMarked(buffer));
    }
}

// The skeleton's side: a pose read into, or applied from, a span of
// another count of bones than the skeleton's leaves both as they were.
TEST(WrongSizesTest, ReadPoseAndApplyPoseTakeOnlyTheSkeletonsSize) {
    CSkeleton skeleton;  // the built-in five bones
    ASSERT_TRUE(skeleton.Init());
    skeleton.Angle(2) = 0.75f;
    skeleton.UpdateTransforms();
    const std::vector<Bone> before(skeleton.Bones().begin(), skeleton.Bones().end());
    for (const std::size_t size : {std::size_t{0}, std::size_t{4}, std::size_t{6}, kRoom}) {
        SCOPED_TRACE(size);
        std::vector<BoneLocal> buffer(kRoom, MarkedBone());
        EXPECT_FALSE(ReadPose(skeleton, std::span(buffer).first(size)));
        EXPECT_TRUE(AllMarked(buffer));

        const std::vector<BoneLocal> pose(size, BoneLocal{2.0f, 3.0f, 4.0f, 1.5f, 1.5f});
        EXPECT_FALSE(ApplyPose(pose, skeleton));
        ASSERT_EQ(skeleton.Bones().size(), before.size());
        EXPECT_EQ(std::memcmp(skeleton.Bones().data(), before.data(), before.size() * sizeof(Bone)),
                  0);
        EXPECT_TRUE(skeleton.Scales().empty());
    }
    // Of its size, both work as ever.
    std::vector<BoneLocal> pose(5, MarkedBone());
    EXPECT_TRUE(ReadPose(skeleton, pose));
    EXPECT_EQ(pose[2].angle, 0.75f);
    pose[1].angle = 0.25f;
    EXPECT_TRUE(ApplyPose(pose, skeleton));
    EXPECT_EQ(skeleton.Bones()[1].angle, 0.25f);
}

// Parts posed into, or mixed from, a PartsPose not sized for them.
TEST(WrongSizesTest, PartsOfAnotherSizeAreNeitherSampledNorMixed) {
    const std::vector<PartRest> parts = {{0, 2, 0xFF102030, 0}, {2, 2, 0xFF405060, 1}};
    Clip clip;
    clip.name = "parts";
    clip.duration = 1.0f;
    clip.parts.push_back({1, PartChannel::Tint, {{0.0f, 0xFF000000, -1, {}}}, {}});
    clip.drawOrder.push_back({0.0f, {1, 0}});

    PartsPose sized;
    RestParts(parts, 4, sized);
    PartsPose marked;
    RestParts(parts, 4, marked);
    for (std::uint32_t& tint : marked.tints) tint = 0x12345678;
    for (std::int32_t& image : marked.images) image = 77;
    for (std::int32_t& order : marked.order) order = 77;
    for (Point2D& offset : marked.offsets) offset = {kMarker, kMarker};

    struct PartsCase {
        const char* name;
        void (*spoil)(PartsPose&);
    };
    const PartsCase cases[] = {
        {"a tint short", [](PartsPose& p) { p.tints.pop_back(); }},
        {"an image short", [](PartsPose& p) { p.images.pop_back(); }},
        {"a draw order short", [](PartsPose& p) { p.order.pop_back(); }},
        {"an image over", [](PartsPose& p) { p.images.push_back(77); }},
        {"offsets short", [](PartsPose& p) { p.offsets.pop_back(); }},
        {"nothing sized", [](PartsPose& p) { p = PartsPose{}; }},
    };
    for (const PartsCase& c : cases) {
        SCOPED_TRACE(c.name);
        PartsPose out = marked;
        c.spoil(out);
        const PartsPose spoiled = out;
        const auto same = [](const PartsPose& a, const PartsPose& b) {
            return a.tints == b.tints && a.images == b.images && a.order == b.order &&
                   std::equal(a.offsets.begin(), a.offsets.end(), b.offsets.begin(),
                              b.offsets.end(),
                              [](Point2D p, Point2D q) {
                                  return std::bit_cast<std::uint64_t>(p) ==
                                         std::bit_cast<std::uint64_t>(q);
                              }) &&
                   a.deformed == b.deformed;
        };
        // Offsets are the mesh's, not the parts': SampleParts passes a
        // deform of another size over and needs none.
        if (out.offsets.size() == sized.offsets.size()) {
            EXPECT_FALSE(SampleParts(clip, 0.5, parts, out));
            EXPECT_TRUE(same(out, spoiled));
        }
        // Into a spoiled pose, and from one.
        for (const float weight : {0.0f, 0.5f, 1.0f}) {
            EXPECT_FALSE(MixParts(sized, sized, weight, out));
            EXPECT_TRUE(same(out, spoiled));
            PartsPose into = marked;
            EXPECT_FALSE(MixParts(spoiled, sized, weight, into));
            EXPECT_FALSE(MixParts(sized, spoiled, weight, into));
            EXPECT_TRUE(same(into, marked));
        }
    }
    // Sized for the parts, both work as ever.
    PartsPose out = marked;
    EXPECT_TRUE(SampleParts(clip, 0.5, parts, out));
    EXPECT_EQ(out.tints[1], 0xFF000000u);
    EXPECT_EQ(out.order, (std::vector<std::int32_t>{1, 0}));
    EXPECT_TRUE(MixParts(sized, out, 1.0f, out));
}

// A timeline with no keys has no value: nothing is read from its keys, and
// the caller's values stay (the old search read the first of none).
TEST(WrongSizesTest, ATimelineWithoutKeysGivesNoValue) {
    const Timeline none{0, Channel::Translate, {}};
    float a = kMarker;
    float b = kMarker;
    EXPECT_FALSE(SampleTimeline(none, 0.5, a, b));
    EXPECT_EQ(a, kMarker);
    EXPECT_EQ(b, kMarker);
    const Timeline one{0, Channel::Translate, {{0.0f, 1.0f, 2.0f, {}}}};
    EXPECT_TRUE(SampleTimeline(one, 0.5, a, b));
    EXPECT_EQ(a, 1.0f);
    EXPECT_EQ(b, 2.0f);
}

}  // namespace
