#include <benchmark/benchmark.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/Benchmarks.h"
#include "bench/ScopedSkinningThreads.h"
#include "bench/Workloads.h"
#include "skm/anim/Player.h"
#include "skm/anim/Sampler.h"
#include "skm/character/Character.h"
#include "skm/character/CharacterInstance.h"
#include "skm/ik/IkConstraints.h"
#include "skm/mesh/SkinnedMesh.h"
#include "skm/skeleton/Skeleton.h"
#include "tests/support/MallocCounter.h"

namespace skm {

namespace {

constexpr std::size_t kBones = 64;
constexpr std::size_t kVertices = 600;
constexpr double kFrame = 1.0 / 60.0;

struct AnimationCase {
    explicit AnimationCase(bool linearOnly = false) : clip(CharacterClip(kBones, linearOnly)) {
        Start();
    }
    Clip clip;
    std::vector<BoneSetup> tree = RandomTree(kBones, 5);
    std::vector<BoneLocal> rest = std::vector<BoneLocal>(kBones);
    std::vector<BoneLocal> out = std::vector<BoneLocal>(kBones);
    ClipCursor cursor;
    double time = 0.0;
    std::vector<double> seeks;
    std::size_t seek = 0;
    std::size_t channels = 0;

    void Start() {
        RestPose(tree, rest);
        cursor.Reset(clip);
        channels = clip.timelines.size();
        std::mt19937 random(9);
        std::uniform_real_distribution<double> anywhere(0.0, clip.duration);
        for (int i = 0; i < 4096; ++i) seeks.push_back(anywhere(random));
    }

    double Next() {
        time += kFrame;
        if (time >= clip.duration) time -= clip.duration;
        return time;
    }

    // Each timeline searched plainly for its key and its segment decoded,
    // every time: SampleClip without a cursor, the same compiled code in
    // every other step (the lanes' solve of the curves, the interpolation,
    // the pose written), so that the ratio is the cursor's alone.
    void SamplePlainly(double at) { SampleClip(clip, at, rest, out); }

    // Both ways must give every bit alike, played forward and seeking.
    void CheckAgreement() {
        std::vector<BoneLocal> fast(kBones);
        for (int i = 0; i < 2000; ++i) {
            const double at = i < 1000 ? Next() : seeks[static_cast<std::size_t>(i) % seeks.size()];
            SampleClip(clip, at, rest, fast, &cursor);
            SamplePlainly(at);
            for (std::size_t b = 0; b < kBones; ++b) {
                const float* x = &fast[b].angle;
                const float* y = &out[b].angle;
                for (int f = 0; f < 5; ++f) {
                    if (std::bit_cast<std::uint32_t>(x[f]) != std::bit_cast<std::uint32_t>(y[f])) {
                        std::fprintf(stderr, "sample: the cursor and the plain search differ\n");
                        std::exit(1);
                    }
                }
            }
        }
    }
};

// A character: one instance of it updated a frame on, its clip sampled,
// the pose set, forward kinematics and the mesh skinned, as one frame of
// the window does.
struct CharacterCase {
    AnimationCase animation;
    std::vector<Clip> clips = {animation.clip};
    CSkeleton skeleton{animation.tree};
    std::vector<MeshVertex> vertices;
    CSkinnedMesh mesh{skeleton};
    CCharacter character;
    std::optional<CCharacterInstance> instance;

    CharacterCase() {
        skeleton.Init();
        skeleton.Scale(0);
        vertices = RandomVertices(kVertices, 4, kBones, 3);
        mesh = CSkinnedMesh(skeleton, vertices);
        mesh.Update();
        character.Reset(mesh, skeleton, animation.tree, clips, {});
        instance.emplace(character);
        instance->Play(0);
    }

    void Frame() { instance->Update(kFrame); }
};

// A character of 70 bones with four two-bone constraints, as a public
// DragonBones character has them: each arm a bone and its child, reaching
// for a bone elsewhere in the tree. One instance plays with them, another
// with them disabled, a frame on each call.
struct CharacterIkCase {
    static constexpr std::size_t kIkBones = 70;
    std::vector<BoneSetup> tree = RandomTree(kIkBones, 12);
    std::vector<Clip> clips = {CharacterClip(kIkBones)};
    CSkeleton skeleton{tree};
    std::vector<MeshVertex> vertices;
    CSkinnedMesh mesh{skeleton};
    std::vector<IkConstraint> constraints;
    std::vector<IkConstraint> disabled;
    CCharacter character;
    std::optional<CCharacterInstance> solving;
    std::optional<CCharacterInstance> plain;

    // Whether `bone` is `above` or hangs below it.
    bool Below(std::size_t bone, std::size_t above) const {
        for (auto b = static_cast<std::int32_t>(bone); b >= 0;
             b = tree[static_cast<std::size_t>(b)].parent) {
            if (static_cast<std::size_t>(b) == above) return true;
        }
        return false;
    }

    // Four arms, none inside another's, each with a target outside them all.
    void ChooseArms() {
        std::vector<std::size_t> firsts;
        for (std::size_t child = kIkBones; child-- > 2 && firsts.size() < 4;) {
            const auto first = static_cast<std::size_t>(tree[child].parent);
            if (first == 0) continue;
            bool apart = true;
            for (const std::size_t f : firsts)
                apart = apart && !Below(first, f) && !Below(f, first);
            if (!apart) continue;
            firsts.push_back(first);
            IkConstraint k;
            k.name = "arm" + std::to_string(firsts.size());
            k.bones[0] = static_cast<std::int32_t>(first);
            k.bones[1] = static_cast<std::int32_t>(child);
            k.count = 2;
            k.bend = firsts.size() % 2 == 0 ? 1 : -1;
            constraints.push_back(k);
        }
        for (IkConstraint& k : constraints) {
            for (std::size_t t = kIkBones; t-- > 1;) {
                bool outside = true;
                for (const std::size_t f : firsts) outside = outside && !Below(t, f);
                if (outside) {
                    k.target = static_cast<std::int32_t>(t);
                    break;
                }
            }
        }
        if (constraints.size() != 4) {
            std::fprintf(stderr, "character-update-ik: the tree has no four arms apart\n");
            std::exit(1);
        }
        disabled = constraints;
        for (IkConstraint& k : disabled) k.enabled = false;
    }

    CharacterIkCase() {
        ChooseArms();
        skeleton.Init();
        skeleton.Scale(0);
        vertices = RandomVertices(kVertices, 4, kIkBones, 13);
        mesh = CSkinnedMesh(skeleton, vertices);
        mesh.Update();
        character.Reset(mesh, skeleton, tree, clips, constraints);
        solving.emplace(character);
        solving->Play(0);
        plain.emplace(character);
        plain->Play(0);
    }

    void Solving() { solving->Update(kFrame); }
    void Plain() { plain->Update(kFrame, disabled); }
};

void Register(const char* name, std::size_t items, std::function<void()> step) {
    benchmark::RegisterBenchmark(name, [items, step](benchmark::State& state) {
        for (auto _ : state) {
            step();
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
    });
}

// sample/PREFIXforward and sample/PREFIXsearch over `c`, and their ratio.
void RegisterSampling(AnimationCase* c, const std::string& prefix, const std::string& ratio,
                      double target) {
    c->CheckAgreement();
    const auto forward = [c] {
        SampleClip(c->clip, c->Next(), c->rest, c->out, &c->cursor);
        benchmark::DoNotOptimize(c->out.data());
    };
    const auto plain = [c] {
        c->SamplePlainly(c->Next());
        benchmark::DoNotOptimize(c->out.data());
    };
    Register(("sample/" + prefix + "forward").c_str(), c->channels, forward);
    Register(("sample/" + prefix + "search").c_str(), c->channels, plain);
    Comparisons().push_back({ratio, forward, plain, target});
}

}  // namespace

void RegisterAnimationBenchmarks() {
    auto* c = new AnimationCase;  // lives for the run
    RegisterSampling(c, "", "sample-vs-search", 0.3);
    Register("sample/seek", c->channels, [c] {
        SampleClip(c->clip, c->seeks[c->seek++ % c->seeks.size()], c->rest, c->out, &c->cursor);
        benchmark::DoNotOptimize(c->out.data());
    });
    // The same with every segment linear: the search alone, without the
    // exact Bezier solution both sides share.
    RegisterSampling(new AnimationCase(true), "linear-", "sample-vs-search-linear", 0);

    auto* character = new CharacterCase;
    Register("character/update", 1, [character] { character->Frame(); });
    auto* ik = new CharacterIkCase;
    Register("character/update-ik", 1, [ik] { ik->Solving(); });
    Register("character/update-ik-off", 1, [ik] { ik->Plain(); });
    // The constraints' share of the frame: 1 - (the frame without them) /
    // (the frame with them), pair by pair.
    Comparison share{"ik-share", [ik] { ik->Solving(); }, [ik] { ik->Plain(); }, 0.15};
    share.share = true;
    Comparisons().push_back(share);

    // Dual-complex skinning against linear, the same mesh and pose: 100 000
    // vertices of four influences over 64 bones.
    struct SkinningCase {
        std::vector<BoneSetup> tree = RandomTree(kBones, 8);
        CSkeleton skeleton{tree};
        std::vector<MeshVertex> vertices = RandomVertices(100'000, 4, kBones, 4);
        CSkinnedMesh linear{skeleton};
        CSkinnedMesh dual{skeleton};
        SkinningCase() {
            skeleton.Init();
            const std::vector<float> angles = RandomAngles(kBones, 6);
            for (std::size_t b = 0; b < kBones; ++b) skeleton.Angle(b) = angles[b];
            skeleton.UpdateTransforms();
            linear = CSkinnedMesh(skeleton, vertices);
            dual = CSkinnedMesh(skeleton, vertices);
            dual.SetSkinning(SkinningMethod::DualComplex);
            linear.Update();
            dual.Update();
        }
    };
    auto* skin = new SkinningCase;
    const auto linearSkin = [skin] {
        const ScopedSkinningThreads one(1);
        skin->linear.Update();
    };
    const auto dualSkin = [skin] {
        const ScopedSkinningThreads one(1);
        skin->dual.Update();
    };
    Register("skin/linear/100000/4/64", 100'000, linearSkin);
    Register("skin/dual-complex/100000/4/64", 100'000, dualSkin);
    Comparisons().push_back({"dual-vs-linear", dualSkin, linearSkin, 1.5});
}

std::size_t AnimationChannels() { return 3 * kBones; }

double AnimationAllocationsPerFrame() {
    CharacterCase character;
    std::vector<Clip> clips = {character.animation.clip, character.animation.clip};
    clips[1].name = "again";
    CAnimationPlayer player;
    player.Reset(character.animation.tree, clips);
    player.Prepare(character.skeleton);
    player.Play(0, 0.0, character.skeleton);
    constexpr int kFrames = 600;
    for (int i = 0; i < 10; ++i) {  // warm up
        player.Advance(kFrame);
        player.ApplyTo(character.skeleton);
        character.mesh.Update();
    }
    const std::size_t before = HeapAllocationCalls();
    for (int i = 0; i < kFrames; ++i) {
        if (i % 30 == 0) player.Play((i / 30) % 2, 0.5 * i / 30, character.skeleton);  // a fade
        if (i % 100 == 99) player.Step(1);
        if (i % 100 == 0) player.Resume(character.skeleton);
        player.Advance(kFrame);
        player.ApplyTo(character.skeleton);
        character.mesh.Update();
    }
    return static_cast<double>(HeapAllocationCalls() - before) / kFrames;
}

}  // namespace skm
