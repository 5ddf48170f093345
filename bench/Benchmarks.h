#pragma once

#include <string>

// Each file registers its benchmarks after checking that every
// implementation it times computes the same numbers as the program.

// skin/{ours,eigen,glm}/VERTICES/INFLUENCES/BONES and skin/floor/VERTICES.
void RegisterSkinningBenchmarks();
// fk/{ours,eigen,trig}/BONES.
void RegisterKinematicsBenchmarks();
// frame/ours, frame/raw-sdl and the draw-path variants, on one offscreen
// window. Gives a line describing the renderer, or an error.
std::string RegisterFrameBenchmarks();
// rig/load (the program's loader) and rig/parse (nlohmann-json alone) on
// the same 100 000-vertex rig.
void RegisterRigLoadBenchmarks();
// Heap allocations per steady-state frame of the program, counted.
double AllocationsPerFrame();
