#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/PairedRatio.h"
#include "skm/rig/Rig.h"

namespace skm {

// Each file registers its Google Benchmark timings, after checking that every
// implementation it times computes the same numbers as the program, and the
// comparisons that matter, which main measures side by side afterwards.

struct Comparison {
    std::string name;  // printed as `ratio <name> ...`
    std::function<void()> ours;
    std::function<void()> other;
    double target;  // the ratio must be at most this; 0 for a figure shown for information
    Clock clock = Clock::Wall;
    // Seconds a call of `other` takes at least, whatever a sample says: a
    // floor with a part worked out rather than timed (the skinning's loads).
    double otherAtLeastSeconds = 0.0;
    // Printed as the share of ours that the other leaves out, 1 - other /
    // ours, rather than as ours / other.
    bool share = false;
};

// Every comparison registered so far, in the order they are printed.
std::vector<Comparison>& Comparisons();

// skin/{ours,eigen,glm}/VERTICES/INFLUENCES/BONES, skin/{floor-bytes,memcpy}/VERTICES/INFLUENCES;
// and prints each floor's two parts.
void RegisterSkinningBenchmarks();
// The floor's loads part, ns a vertex, by VERTICES/INFLUENCES.
std::map<std::string, double>& FloorLoads();
// fk/{ours,eigen,trig,trig-fast}/BONES.
void RegisterKinematicsBenchmarks();
// frame/ours and frame/raw-sdl (whole iterations of the loop), logic/ours and
// logic/direct, on one offscreen window. Gives a line describing the
// renderer, or an error.
std::string RegisterFrameBenchmarks();
// rig/load (the program's loader) and rig/parse (nlohmann-json alone) on
// the same 100 000-vertex rig.
void RegisterRigLoadBenchmarks();
// That rig: 100 bones in a chain, a strip of 100 000 vertices along it.
Rig BigRig();
// gltf/export/100000 and gltf/export/squid (MakeGltf and WriteGltf, the
// file written), and the export against --write-rig's writing of the same
// rig.
void RegisterGltfBenchmarks();
// Heap allocations per steady-state frame of the program, counted.
double AllocationsPerFrame();
// sample/{forward,search,seek} over a 64-bone clip, and character/update (a
// CCharacterInstance's Update): sample, forward kinematics and skinning of 600
// vertices.
void RegisterAnimationBenchmarks();
// ik/two-bone (one solve a call) and ik/chain-sweep/8 (one sweep of
// descent over eight bones a call).
void RegisterIkBenchmarks();
// crowd/1000/threads-{1,2,4,8}: a crowd of 1000 characters of 64 bones and
// 600 vertices, each sampling its clip, posed and skinned; and
// crowd/skin-1000/{shared,own-copies}: their skinning alone, through the
// character's one mesh or a mesh each.
void RegisterCrowdBenchmarks();
// import/dragonbones (a DragonBones export of 200 bones, 20 weighted meshes
// and 10 clips opened, atlas and picture included) and import/parse
// (nlohmann-json's parse of the same skeleton file).
void RegisterImportBenchmarks();
// weights/auto-weights/10000/30 (bone heat of a figure's 10 000 vertices and
// 30 bones), weights/factor-solve/10000/30 (Eigen's factorisation of the
// same heat equation and its solve for every bone) and
// weights/auto-weights/40000/64; and prints how rough each method's weights
// are on the tests' shapes.
void RegisterWeightsBenchmarks();
// mesh-from-image/{1024,2048} (MeshFromImage on a character's silhouette,
// anti-aliased) and mesh-from-image/trace/{1024,2048} (its outline traced
// alone); prints each mesh's size.
void RegisterMeshBenchmarks();
// edit-rebind-100k: an edit at rest of a rig of 100 000 vertices that binds
// every vertex again; edit-bind-100k: a CSkinnedMesh of the same vertices
// made and bound.
void RegisterEditBenchmarks();
// The crowd's time a frame on 1 and 8 threads, and the largest crowd that
// updates within a 60 Hz frame on 8 threads and on every core, measured.
void PrintLargestCrowds();
// Every call for heap memory per frame of the program showing a crowd of
// 1000 playing, crossfading, its panel shown and hidden.
double CrowdAllocationsPerFrame();
// The bone channels that sample/* samples in each call.
std::size_t AnimationChannels();
// Every call for heap memory (malloc to operator new) per frame of a player
// playing, switching and crossfading.
double AnimationAllocationsPerFrame();

}  // namespace skm
