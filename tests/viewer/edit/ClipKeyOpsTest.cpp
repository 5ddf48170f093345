/*
 * Applies clip and key edits to a small rig and checks the result, the undo and the redo, both on
 * the operations directly and through CEditDocument. An operation's Apply either changes the rig
 * or returns false with a message and leaves it alone; Revert then gives back the rig from before.
 * Rigs are compared twice, by RigDifference, which is empty when they match, and by their JSON
 * text. Revert gets only the operation and the applied rig, so whatever else an undo needs has to
 * be kept in the operation by Apply.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "skm/anim/Sampler.h"
#include "skm/rig/RigFile.h"
#include "tests/support/SameRig.h"
#include "viewer/edit/ClipOps.h"
#include "viewer/edit/Document.h"
#include "viewer/edit/KeyOps.h"

namespace skm {
namespace {

using ClipKeyOp =
    std::variant<AddClip, RenameClip, DuplicateClip, DeleteClip, SetClipDuration, SetClipLoop,
                 SetClipFrameRate, KeyBones, DeleteKeys, MoveKeys, PasteKeys, SetKeyCurve, KeyPart,
                 DeletePartKey, KeyDrawOrder, DeleteDrawOrderKey>;

// The built-in rig with two images, two parts and two clips: "wave" keys
// bone 1's rotation at 0, 0.5 and 1 and bone 2's translation at 0.5, and the
// first part's tint; "idle" is empty.
Rig ClipRig() {
    // The built-in rig has five bones, which the five names below match. Neither clip sets a frame
    // rate, so snapping in the tests uses the default of 30 frames a second.
    Rig rig = BuiltInRig();
    rig.boneNames = {"root", "arm", "hand", "finger", "tip"};
    rig.images = {{"red", "red.png", "red.png", {}}, {"blue", "blue.png", "blue.png", {}}};
    MeshPart front;
    front.name = "front";
    MeshPart back;
    back.name = "back";
    back.image = 1;
    rig.parts = {front, back};
    Clip wave;
    wave.name = "wave";
    wave.duration = 1.0f;
    // Key values are relative to the rest pose: rotation and translation are added to it and scale
    // multiplies it. A key's curve shapes the stretch that follows it, so the Bezier acts from 0.5
    // to 1 and the stretch before it is linear.
    wave.timelines = {{1,
                       Channel::Rotate,
                       {{0.0f, 0.0f, 0.0f, {}},
                        {0.5f, 1.0f, 0.0f, {CurveKind::Bezier, 0.25f, 0.1f, 0.75f, 0.9f}},
                        {1.0f, 0.0f, 0.0f, {}}}},
                      {2, Channel::Translate, {{0.5f, 2.0f, -1.0f, {}}}}};
    wave.parts = {{0, PartChannel::Tint, {{0.0f, 0xFF00FF00u, -1, {}}}, {}}};
    Clip idle;
    idle.name = "idle";
    idle.duration = 2.0f;
    rig.clips = {wave, idle};
    return rig;
}

// The bone's rest pose, ready to be changed and keyed. The index is not checked, so a request for
// a bone that does not exist has to be written out by hand.
PosedBone Posed(const Rig& rig, std::int32_t bone) {
    const BoneSetup& b = rig.bones[static_cast<std::size_t>(bone)];
    return {bone, {b.angle, b.x, b.y, b.scaleX, b.scaleY}};
}

// Returns a pointer into the clip's own list, good only until that list changes, or null when the
// bone has no timeline for the channel.
const Timeline* Find(const Clip& clip, std::int32_t bone, Channel channel) {
    for (const Timeline& t : clip.timelines) {
        if (t.bone == bone && t.channel == channel) return &t;
    }
    return nullptr;
}

// A missing timeline gives an empty list, just as one without keys would; tests that care about
// the timeline being gone compare Find with null.
std::vector<float> Times(const Timeline* t) {
    std::vector<float> times;
    if (t != nullptr) {
        for (const Key& k : t->keys) times.push_back(k.time);
    }
    return times;
}

struct Case {
    const char* what;
    // Built from the rig because some requests need its rest pose or its existing keys.
    std::function<ClipKeyOp(const Rig&)> op;
    // What the applied rig must show beyond the rig before.
    std::function<void(const Rig& before, const Rig& after)> check;
};

// Every operation kind: applied, it changes what it says; undone, the rig
// before comes back exactly; redone, the applied rig exactly; and the rig
// file text follows each.
TEST(ClipKeyOpsTest, EveryKindAppliesRevertsAndReappliesExactly) {
    const Case cases[] = {
        {"add a clip",
         [](const Rig&) {
             // New clips go to the end of the list, so the indices of the others stay as they
             // were.
             return AddClip{"run", 0.75f, true, 24.0f};
         },
         [](const Rig& b, const Rig& a) {
             ASSERT_EQ(a.clips.size(), b.clips.size() + 1);
             EXPECT_EQ(a.clips.back().name, "run");
             EXPECT_EQ(a.clips.back().duration, 0.75f);
             EXPECT_TRUE(a.clips.back().loop);
             EXPECT_EQ(a.clips.back().frameRate, 24.0f);
             EXPECT_TRUE(a.clips.back().timelines.empty());
         }},
        {"rename a clip",
         [](const Rig&) {
             return RenameClip{1, "rest", {}};
         },
         [](const Rig&, const Rig& a) { EXPECT_EQ(a.clips[1].name, "rest"); }},
        {"duplicate a clip",
         [](const Rig&) {
             // The copy is also appended, at index 2, not placed next to its source. Giving it the
             // old name back lets SameClips compare the rest of it.
             return DuplicateClip{0, "wave 2"};
         },
         [](const Rig& b, const Rig& a) {
             ASSERT_EQ(a.clips.size(), 3u);
             EXPECT_EQ(a.clips[2].name, "wave 2");
             Clip renamed = a.clips[2];
             renamed.name = "wave";
             EXPECT_TRUE(SameClips({renamed}, {b.clips[0]}));
         }},
        {"delete a clip",
         [](const Rig&) {
             // Removing clip 0 moves "idle" down to index 0. The undo must put "wave" back in
             // front, or the later comparison with the opened rig fails.
             return DeleteClip{0, {}};
         },
         [](const Rig&, const Rig& a) {
             ASSERT_EQ(a.clips.size(), 1u);
             EXPECT_EQ(a.clips[0].name, "idle");
         }},
        {"set a duration",
         [](const Rig&) {
             return SetClipDuration{0, 3.5f, 0.0f};
         },
         [](const Rig&, const Rig& a) { EXPECT_EQ(a.clips[0].duration, 3.5f); }},
        {"set a loop",
         [](const Rig&) {
             return SetClipLoop{0, true, false};
         },
         [](const Rig&, const Rig& a) { EXPECT_TRUE(a.clips[0].loop); }},
        {"set a frame rate",
         [](const Rig&) {
             return SetClipFrameRate{0, 12.0f, 0.0f};
         },
         [](const Rig&, const Rig& a) { EXPECT_EQ(a.clips[0].frameRate, 12.0f); }},
        {"key the changed channels",
         [](const Rig& rig) {
             PosedBone arm = Posed(rig, 1);
             arm.local.angle += 0.2f;  // the clip has 0.5 there
             PosedBone hand = Posed(rig, 2);
             hand.local.scaleX *= 2.0f;
             hand.local.x += 2.0f;  // as the clip has it (2, -1)
             hand.local.y -= 1.0f;
             // With the flag false, only channels where the pose differs from what the clip gives
             // at that time are keyed. The arm's rotation is 0.2 against the clip's 0.5, so it
             // gets a key; the hand's translation already equals the clip's (2, -1), so it gets
             // none.
             return KeyBones{0, 0.25f, {arm, hand}, false, {}};
         },
         [](const Rig& b, const Rig& a) {
             const Clip& c = a.clips[0];
             // A key at 0.25 between the others.
             EXPECT_EQ(Times(Find(c, 1, Channel::Rotate)),
                       (std::vector<float>{0.0f, 0.25f, 0.5f, 1.0f}));
             EXPECT_EQ(Find(c, 1, Channel::Rotate)->keys[1].a, 0.2f);
             EXPECT_EQ(Find(c, 1, Channel::Translate), nullptr) << "unchanged";
             EXPECT_EQ(Find(c, 1, Channel::Scale), nullptr) << "unchanged";
             EXPECT_EQ(Times(Find(c, 2, Channel::Translate)),
                       Times(Find(b.clips[0], 2, Channel::Translate)))
                 << "held at the clip's value";
             ASSERT_NE(Find(c, 2, Channel::Scale), nullptr);
             // Scale is kept as a factor: the doubled scaleX gives 2 and the untouched scaleY
             // gives 1.
             EXPECT_EQ(Find(c, 2, Channel::Scale)->keys[0].a, 2.0f);
             EXPECT_EQ(Find(c, 2, Channel::Scale)->keys[0].b, 1.0f);
             // In the order the rig file reads them back.
             ASSERT_EQ(c.timelines.size(), 3u);
             EXPECT_EQ(c.timelines[1].bone, 2);
             EXPECT_EQ(c.timelines[1].channel, Channel::Translate);
             EXPECT_EQ(c.timelines[2].channel, Channel::Scale);
         }},
        {"key every channel",
         [](const Rig& rig) {
             // With the flag true, all three channels are keyed even though the pose is the rest
             // pose, so an unchanged scale is written as 1.
             return KeyBones{1, 1.0f, {Posed(rig, 3)}, true, {}};
         },
         [](const Rig&, const Rig& a) {
             const Clip& c = a.clips[1];
             ASSERT_EQ(c.timelines.size(), 3u);
             EXPECT_EQ(c.timelines[0].channel, Channel::Rotate);
             EXPECT_EQ(c.timelines[1].channel, Channel::Translate);
             EXPECT_EQ(c.timelines[2].channel, Channel::Scale);
             EXPECT_EQ(c.timelines[2].keys[0].a, 1.0f);
             EXPECT_EQ(c.timelines[0].keys[0].time, 1.0f);
         }},
        {"key over a key keeps its curve",
         [](const Rig& rig) {
             PosedBone arm = Posed(rig, 1);
             arm.local.angle += 2.0f;
             // There is already a rotation key at 0.5, so its value goes from 1 to 2 in place and
             // the count stays at three.
             return KeyBones{0, 0.5f, {arm}, false, {}};
         },
         [](const Rig&, const Rig& a) {
             const Timeline* t = Find(a.clips[0], 1, Channel::Rotate);
             ASSERT_EQ(t->keys.size(), 3u);
             EXPECT_EQ(t->keys[1].a, 2.0f);
             EXPECT_EQ(t->keys[1].curve.kind, CurveKind::Bezier);
         }},
        {"delete keys",
         [](const Rig&) {
             // The hand's translation has just this one key. Deleting it removes the whole
             // timeline, which the undo must then create again.
             return DeleteKeys{0, {{1, Channel::Rotate, 0.5f}, {2, Channel::Translate, 0.5f}}, {}};
         },
         [](const Rig&, const Rig& a) {
             EXPECT_EQ(Times(Find(a.clips[0], 1, Channel::Rotate)),
                       (std::vector<float>{0.0f, 1.0f}));
             EXPECT_EQ(Find(a.clips[0], 2, Channel::Translate), nullptr) << "its last key";
         }},
        {"move keys, snapped",
         [](const Rig&) {
             // 0.5 + 0.11 = 0.61 s is 18.3 frames at 30 a second, so both keys land on frame 18,
             // at 0.6 s. Each keeps its value.
             return MoveKeys{
                 0, {{1, Channel::Rotate, 0.5f}, {2, Channel::Translate, 0.5f}}, 0.11f, true, {}};
         },
         [](const Rig&, const Rig& a) {
             const float frame = SnapToFrame(0.61f, 30.0f);
             EXPECT_EQ(frame, static_cast<float>(18.0 / 30.0));
             EXPECT_EQ(Times(Find(a.clips[0], 1, Channel::Rotate)),
                       (std::vector<float>{0.0f, frame, 1.0f}));
             EXPECT_EQ(Find(a.clips[0], 1, Channel::Rotate)->keys[1].a, 1.0f);
             EXPECT_EQ(Times(Find(a.clips[0], 2, Channel::Translate)), (std::vector<float>{frame}));
         }},
        {"move keys past each other, free",
         [](const Rig&) {
             // Without snapping, both keys shift by exactly 0.3 s, to 0.3 and 0.8, and stay clear
             // of the unmoved key at 1.
             return MoveKeys{
                 0, {{1, Channel::Rotate, 0.0f}, {1, Channel::Rotate, 0.5f}}, 0.3f, false, {}};
         },
         [](const Rig&, const Rig& a) {
             EXPECT_EQ(Times(Find(a.clips[0], 1, Channel::Rotate)),
                       (std::vector<float>{0.0f + 0.3f, 0.5f + 0.3f, 1.0f}));
         }},
        {"paste keys",
         [](const Rig& rig) {
             std::vector<CopiedKey> copied;
             std::string error;
             // Copied keys hold their times counted from the first one, here 0 and 0.5. Pasted at
             // 1.25 they land at 1.25 and 1.75, with their values and curves.
             const KeyRef refs[] = {{1, Channel::Rotate, 0.5f}, {1, Channel::Rotate, 1.0f}};
             EXPECT_TRUE(CopyKeys(rig.clips[0], refs, copied, error)) << error;
             return PasteKeys{1, 1.25f, copied, {}};
         },
         [](const Rig& b, const Rig& a) {
             const Timeline* t = Find(a.clips[1], 1, Channel::Rotate);
             ASSERT_NE(t, nullptr);
             EXPECT_EQ(Times(t), (std::vector<float>{1.25f, 1.75f}));
             EXPECT_TRUE(
                 SameCurves(t->keys[0].curve, Find(b.clips[0], 1, Channel::Rotate)->keys[1].curve));
             EXPECT_EQ(t->keys[0].a, 1.0f);
         }},
        {"set a Bezier",
         [](const Rig&) {
             // The last number may pass 1: a curve's values can overshoot, while its two times
             // must lie within 0 to 1.
             return SetKeyCurve{
                 0, {1, Channel::Rotate, 0.0f}, {CurveKind::Bezier, 0.1f, 0.2f, 0.3f, 1.4f}, {}};
         },
         [](const Rig&, const Rig& a) {
             const Curve c = Find(a.clips[0], 1, Channel::Rotate)->keys[0].curve;
             EXPECT_TRUE(SameCurves(c, {CurveKind::Bezier, 0.1f, 0.2f, 0.3f, 1.4f}));
         }},
        {"set a stepped curve",
         [](const Rig&) {
             // Only the curve's kind is named; the key's time and value are not part of the
             // request.
             return SetKeyCurve{0, {1, Channel::Rotate, 0.5f}, {CurveKind::Stepped}, {}};
         },
         [](const Rig&, const Rig& a) {
             EXPECT_EQ(Find(a.clips[0], 1, Channel::Rotate)->keys[1].curve.kind,
                       CurveKind::Stepped);
         }},
        {"key a tint",
         [](const Rig&) {
             return KeyPart{0,           1,  PartChannel::Tint,    0.5f,
                            0x80FF0000u, -1, {CurveKind::Stepped}, {}};
         },
         [](const Rig&, const Rig& a) {
             ASSERT_EQ(a.clips[0].parts.size(), 2u);
             // Part timelines are kept in the order of their parts, so the new one for part 1
             // follows the one for part 0.
             EXPECT_EQ(a.clips[0].parts[1].part, 1);
             EXPECT_EQ(a.clips[0].parts[1].keys[0].tint, 0x80FF0000u);
             EXPECT_EQ(a.clips[0].parts[1].keys[0].curve.kind, CurveKind::Stepped);
         }},
        {"key an image before a tint",
         [](const Rig&) { return KeyPart{0, 0, PartChannel::Image, 1.0f, 0, -1, {}, {}}; },
         [](const Rig&, const Rig& a) {
             // Both timelines belong to part 0, with the tint ahead of the image. An image of -1
             // means the part shows none.
             ASSERT_EQ(a.clips[0].parts.size(), 2u);
             EXPECT_EQ(a.clips[0].parts[0].channel, PartChannel::Tint);
             EXPECT_EQ(a.clips[0].parts[1].channel, PartChannel::Image);
             EXPECT_EQ(a.clips[0].parts[1].keys[0].image, -1);
         }},
        {"delete a part's key",
         [](const Rig&) {
             // The tint timeline has a single key, so deleting it leaves the clip with no part
             // timelines at all.
             return DeletePartKey{0, 0, PartChannel::Tint, 0.0f, {}};
         },
         [](const Rig&, const Rig& a) { EXPECT_TRUE(a.clips[0].parts.empty()); }},
        {"key the draw order",
         [](const Rig&) {
             // A draw order names the parts from first drawn to last, so this one draws "back"
             // after... the order is stored as given, part 1 ahead of part 0.
             return KeyDrawOrder{1, 0.5f, {1, 0}, {}};
         },
         [](const Rig&, const Rig& a) {
             ASSERT_EQ(a.clips[1].drawOrder.size(), 1u);
             EXPECT_EQ(a.clips[1].drawOrder[0].parts, (std::vector<std::int32_t>{1, 0}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig = ClipRig();
        // A full copy, because the operation changes rig in place.
        const Rig opened = rig;
        const std::string openedText = RigToJson(rig);
        ClipKeyOp op = c.op(rig);
        std::string error;
        // The operation is visited as non-const so that Apply can store what the undo will need;
        // Revert below is called on a const one.
        ASSERT_TRUE(std::visit([&](auto& o) { return o.Apply(rig, error); }, op)) << error;
        // A failed ASSERT in the check leaves only that function, so the undo and redo below still
        // run.
        c.check(opened, rig);
        const Rig applied = rig;
        const std::string appliedText = RigToJson(rig);
        EXPECT_NE(appliedText, openedText);
        // Read back as the file gives it, the applied rig is the same.
        std::visit([&](const auto& o) { o.Revert(rig); }, op);
        EXPECT_EQ(RigDifference(rig, opened), "");
        EXPECT_EQ(RigToJson(rig), openedText);
        // The same operation is applied a second time while it still holds what it kept the first
        // time. Apply therefore has to replace that data, not add to it.
        ASSERT_TRUE(std::visit([&](auto& o) { return o.Apply(rig, error); }, op)) << error;
        EXPECT_EQ(RigDifference(rig, applied), "");
        EXPECT_EQ(RigToJson(rig), appliedText);
    }
}

// A request that does not fit the rig says why and changes nothing.
TEST(ClipKeyOpsTest, ABadRequestSaysWhyAndChangesNothing) {
    const struct {
        const char* what;
        std::function<ClipKeyOp(const Rig&)> op;
        // The whole message is compared, so a change of wording in an operation has to be made
        // here too. Messages call clips "animations".
        const char* error;
    } cases[] = {
        {"a clip's name taken",
         [](const Rig&) {
             // Clip names are unique in the rig, and the message names the clip that holds this
             // one.
             return AddClip{"idle", 1.0f, false, 30.0f};
         },
         "\"idle\" is already the name of animations[1]"},
        {"an empty name",
         [](const Rig&) {
             return RenameClip{0, "", {}};
         },
         "a name is 1 to 100 characters, found 0"},
        {"a rename onto another",
         [](const Rig&) {
             return RenameClip{0, "idle", {}};
         },
         "\"idle\" is already the name of animations[1]"},
        {"no such clip",
         [](const Rig&) {
             // Index 2 is one past the end of a two clip rig, the nearest index that must be
             // refused.
             return DuplicateClip{2, "copy"};
         },
         "animations[2]: no such clip; the rig has 2"},
        {"delete no such clip",
         [](const Rig&) {
             return DeleteClip{7, {}};
         },
         "animations[7]: no such clip; the rig has 2"},
        {"a negative duration",
         [](const Rig&) {
             return AddClip{"run", -1.0f, false, 30.0f};
         },
         "a duration is 0 to 86400 seconds"},
        {"a duration short of the keys",
         [](const Rig&) {
             // "wave" has a rotation key at 1 s. Shortening the clip below it is refused instead
             // of dropping the key.
             return SetClipDuration{0, 0.75f, 0};
         },
         "a key lies at 1 s, past that duration; delete or move it first"},
        {"no frames",
         [](const Rig&) {
             return SetClipFrameRate{0, 0.0f, 0};
         },
         "a frame rate is above 0 and up to 1000 frames a second"},
        {"a bad bone",
         [](const Rig&) {
             // Bones run from 0 to 4. The pose is written out because Posed would read past the
             // bones.
             return KeyBones{0, 0.5f, {{5, {0, 0, 0, 1, 1}}}, true, {}};
         },
         "bones[5]: no such bone; the rig has 5"},
        {"a bone twice",
         [](const Rig& rig) {
             // Two poses for one bone would ask for two keys at the same time on each channel.
             return KeyBones{0, 0.5f, {Posed(rig, 1), Posed(rig, 1)}, true, {}};
         },
         "bone 1 is posed twice"},
        {"a key past the clip",
         [](const Rig& rig) {
             return KeyBones{0, 1.5f, {Posed(rig, 1)}, true, {}};
         },
         "a key's time is within the clip, 0 to 1 s; found 1.5"},
        {"delete a key not there",
         [](const Rig&) {
             // The first key exists and the second does not. The request is refused as a whole, so
             // the first must still be there afterwards.
             return DeleteKeys{0, {{1, Channel::Rotate, 0.5f}, {1, Channel::Rotate, 0.25f}}, {}};
         },
         "no rotate key of bone 1 at 0.25 s in the clip"},
        {"keys moved onto another",
         [](const Rig&) {
             // 0.5 + 0.5 puts the key on the one at 1 s, which is not moving. A timeline holds one
             // key at a time, so neither is overwritten.
             return MoveKeys{0, {{1, Channel::Rotate, 0.5f}}, 0.5f, true, {}};
         },
         "two rotate keys of 1 would lie at 1 s"},
        {"keys moved out of the clip",
         [](const Rig&) {
             return MoveKeys{0, {{2, Channel::Translate, 0.5f}}, -0.75f, false, {}};
         },
         "the translate key of bone 2 at 0.5 s would leave the clip: a key's time is within the "
         "clip, 0 to 1 s; found -0.25"},
        {"pasted past the clip",
         [](const Rig&) {
             // The first key fits at 0.75, but the second lands at 0.75 + 0.5 = 1.25, past the end
             // of the 1 s clip, so nothing is pasted.
             return PasteKeys{
                 0,
                 0.75f,
                 {{1, Channel::Rotate, 0.0f, 1, 0, {}}, {1, Channel::Rotate, 0.5f, 1, 0, {}}},
                 {}};
         },
         "a key's time is within the clip, 0 to 1 s; found 1.25"},
        {"a handle out of its segment",
         [](const Rig&) {
             // The first handle's time of 1.5 lies beyond the next key, which the 0 to 1 range
             // rules out.
             return SetKeyCurve{
                 0, {1, Channel::Rotate, 0.0f}, {CurveKind::Bezier, 1.5f, 0, 1, 1}, {}};
         },
         "a curve's x1 and x2 are times within its segment, 0 to 1"},
        {"no such part",
         [](const Rig&) { return KeyPart{0, 2, PartChannel::Tint, 0.0f, 0, -1, {}, {}}; },
         "parts[2]: no such part; the rig has 2"},
        {"no such image",
         [](const Rig&) { return KeyPart{0, 0, PartChannel::Image, 0.0f, 0, 2, {}, {}}; },
         "images[2]: no such image; the rig has 2 (-1 for none)"},
        {"a part twice in the order",
         [](const Rig&) {
             return KeyDrawOrder{0, 0.0f, {0, 0}, {}};
         },
         "part 0 is in the draw order twice"},
        {"no draw order key there",
         [](const Rig&) {
             // "wave" has no draw order keys, so there is nothing to find at that time.
             return DeleteDrawOrderKey{0, 0.5f, {}};
         },
         "no draw order key at 0.5 s in the clip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig = ClipRig();
        const Rig opened = rig;
        ClipKeyOp op = c.op(rig);
        std::string error;
        EXPECT_FALSE(std::visit([&](auto& o) { return o.Apply(rig, error); }, op));
        EXPECT_EQ(error, c.error);
        // A refusal must leave no partial edit behind, which matters most for requests whose first
        // item was good.
        EXPECT_EQ(RigDifference(rig, opened), "");
    }
}

// A key made by K lands where the clip then gives the pose keyed: sampled
// back at its time, the value is the pose's.
TEST(ClipKeyOpsTest, AKeyedPoseIsWhatTheClipGivesThere) {
    Rig rig = ClipRig();
    // At 0.3 s the clip turns the arm by 0.6 and does not translate it. The pose differs in both,
    // so one key joins the rotation timeline and a new translation timeline is made.
    PosedBone arm = Posed(rig, 1);
    arm.local.angle += 0.75f;
    arm.local.x += 0.5f;
    KeyBones op{0, 0.3f, {arm}, false, {}};
    std::string error;
    ASSERT_TRUE(op.Apply(rig, error)) << error;
    float a = 0.0f;
    float b = 0.0f;
    ASSERT_TRUE(SampleTimeline(*Find(rig.clips[0], 1, Channel::Rotate), 0.3, a, b));
    EXPECT_EQ(a, 0.75f);
    ASSERT_TRUE(SampleTimeline(*Find(rig.clips[0], 1, Channel::Translate), 0.3, a, b));
    EXPECT_EQ(a, 0.5f);
    EXPECT_EQ(b, 0.0f);
}

// Wraps a copy, so what Apply stores goes into the document's operation and the table the tests
// loop over stays as written.
Operation AsOperation(const ClipKeyOp& op) {
    return std::visit([](const auto& o) { return Operation{o}; }, op);
}

// Seeded random edits of clips and keys through the document, many of them
// refused: every one undone gives the opened rig back bit for bit, and every
// one redone the edited rig.
TEST(ClipKeyOpsTest, RandomEditsUndoneGiveTheOpenedRigBack) {
    // A fixed seed repeats the same edits on one standard library. The real number distribution is
    // not fixed by the standard, so another library may draw different ones.
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        CEditDocument document(ClipRig(), "unused.json");
        const Rig opened = document.GetRig();
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        // Gives 0 to n - 1, and n must not be 0.
        const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
        std::size_t done = 0;
        for (int i = 0; i < 400; ++i) {
            // Read again on each turn, since the last edit may have added or removed clips.
            const Rig& rig = document.GetRig();
            // One more than the number of clips: this now and then names a clip that is not there,
            // and keeps pick from getting 0 once all clips are deleted.
            const std::size_t clip = pick(rig.clips.size() + 1);
            const std::int32_t bone = static_cast<std::int32_t>(pick(5));
            // Times reach 1.5 s, past the end of "wave", so some are refused. Snapping them to
            // 30ths makes later deletes and moves meet keys set earlier.
            const float time = SnapToFrame(unit(random) * 1.5f, 30.0f);
            const Channel channel = pick(2) == 0 ? Channel::Rotate : Channel::Translate;
            const auto make = [&]() -> Operation {
                switch (pick(12)) {
                    case 0:
                        // With just eight names to draw from, some are already taken and the edit
                        // is refused.
                        return AddClip{"clip " + std::to_string(pick(8)), 1.0f + unit(random),
                                       pick(2) == 0, pick(2) == 0 ? 30.0f : 24.0f};
                    case 1:
                        return RenameClip{clip, "clip " + std::to_string(pick(8)), {}};
                    case 2:
                        // The turn's number makes the copy's name new, so only a bad clip index
                        // can refuse it.
                        return pick(2) == 0
                                   ? Operation{DuplicateClip{clip, "copy " + std::to_string(i)}}
                                   : Operation{DeleteClip{clip, {}}};
                    case 3:
                        // Up to 2 s, which is refused when a key of the clip lies later than the
                        // new end.
                        return SetClipDuration{clip, unit(random) * 2.0f, 0.0f};
                    case 4: {
                        PosedBone pose = Posed(rig, bone);
                        pose.local.angle += unit(random);
                        pose.local.scaleY *= 1.0f + unit(random);
                        return KeyBones{clip, time, {pose}, pick(2) == 0, {}};
                    }
                    case 5:
                        return DeleteKeys{clip, {{bone, channel, time}}, {}};
                    case 6:
                        // Shifts by -0.5 to 0.5 s, so a key found there can leave the clip at
                        // either end or meet another key.
                        return MoveKeys{
                            clip, {{bone, channel, time}}, unit(random) - 0.5f, pick(2) == 0, {}};
                    case 7:
                        return PasteKeys{
                            clip, time, {{bone, channel, 0.0f, unit(random), 0.0f, {}}}, {}};
                    case 8:
                        return SetKeyCurve{clip,
                                           {bone, channel, time},
                                           {CurveKind::Bezier, unit(random), unit(random),
                                            unit(random), unit(random)},
                                           {}};
                    case 9:
                        return KeyPart{clip,
                                       static_cast<std::int32_t>(pick(2)),
                                       PartChannel::Tint,
                                       time,
                                       static_cast<std::uint32_t>(random()),
                                       -1,
                                       {},
                                       {}};
                    case 10:
                        return pick(2) == 0 ? Operation{KeyDrawOrder{clip, time, {1, 0}, {}}}
                                            : Operation{DeleteDrawOrderKey{clip, time, {}}};
                    default:
                        return SetClipFrameRate{clip, 1.0f + unit(random) * 59.0f, 0.0f};
                }
            };
            Operation op = make();
            std::string error;
            // A refused edit must give a reason. Only accepted ones are counted, and only those
            // are there to undo.
            if (document.Do(std::move(op), error)) {
                ++done;
            } else {
                EXPECT_FALSE(error.empty());
            }
        }
        // Guards against a run in which nearly everything was refused, which would make the undo
        // checks below prove little.
        EXPECT_GT(done, 100u);
        // Copied before the undo loop, which changes the document's rig.
        const Rig edited = document.GetRig();
        const std::string editedText = RigToJson(edited);
        // Undo returns false once nothing is left, so this walks back to the opened rig. The
        // history has to hold all accepted edits, up to 400 of them.
        while (document.Undo()) {
        }
        EXPECT_EQ(RigDifference(document.GetRig(), opened), "");
        EXPECT_EQ(RigToJson(document.GetRig()), RigToJson(opened));
        while (document.Redo()) {
        }
        EXPECT_EQ(RigDifference(document.GetRig(), edited), "");
        EXPECT_EQ(RigToJson(document.GetRig()), editedText);
    }
}

// Each kind done, undone and redone through the document: the exact rigs,
// and the unsaved mark following them.
TEST(ClipKeyOpsTest, EveryKindUndoesAndRedoesThroughTheDocument) {
    // Used only to take bone 3's rest pose for the table; each operation runs on a document with a
    // rig of its own.
    Rig rig = ClipRig();
    const ClipKeyOp ops[] = {
        AddClip{"run", 0.75f, true, 24.0f},
        RenameClip{1, "rest", {}},
        DuplicateClip{0, "wave 2"},
        DeleteClip{0, {}},
        SetClipDuration{0, 3.5f, 0.0f},
        SetClipLoop{0, true, false},
        SetClipFrameRate{0, 12.0f, 0.0f},
        KeyBones{1, 1.0f, {Posed(rig, 3)}, true, {}},
        DeleteKeys{0, {{1, Channel::Rotate, 0.5f}}, {}},
        MoveKeys{0, {{1, Channel::Rotate, 0.5f}}, 0.1f, true, {}},
        PasteKeys{1, 0.5f, {{1, Channel::Rotate, 0.0f, 1.0f, 0.0f, {}}}, {}},
        SetKeyCurve{0, {1, Channel::Rotate, 0.0f}, {CurveKind::Stepped}, {}},
        KeyPart{0, 1, PartChannel::Tint, 0.5f, 0x80FF0000u, -1, {}, {}},
        DeletePartKey{0, 0, PartChannel::Tint, 0.0f, {}},
        KeyDrawOrder{1, 0.5f, {1, 0}, {}},
    };
    for (const ClipKeyOp& op : ops) {
        // The index is the operation's position in the ClipKeyOp list, from 0, and tells which one
        // failed.
        SCOPED_TRACE(op.index());
        CEditDocument document(ClipRig(), "unused.json");
        const Rig opened = document.GetRig();
        std::string error;
        ASSERT_TRUE(document.Do(AsOperation(op), error)) << error;
        EXPECT_TRUE(document.Unsaved());
        const Rig applied = document.GetRig();
        EXPECT_NE(RigToJson(applied), RigToJson(opened));
        ASSERT_TRUE(document.Undo());
        EXPECT_EQ(RigDifference(document.GetRig(), opened), "");
        // The mark compares the document with its saved state, not with whether it was ever
        // edited: undoing the only edit clears it and the redo sets it again.
        EXPECT_FALSE(document.Unsaved());
        ASSERT_TRUE(document.Redo());
        EXPECT_EQ(RigDifference(document.GetRig(), applied), "");
        EXPECT_TRUE(document.Unsaved());
    }
}

}  // namespace
}  // namespace skm
