#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "app/Application.h"
#include "app/FrameCallbacks.h"
#include "bench/Benchmarks.h"
#include "draw/EnginePointer.h"
#include "engine/SdlEngine.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/SdlKeys.h"

namespace {

SdlEngine* g_engine = nullptr;
bool g_framesRun = false;

// What one frame of the program puts on the screen with every digit held
// (each pair cancels, so the rest pose): 6 lines, 5 joint squares of 10 x 10
// pixels and 8 vertex squares of 5 x 5.
struct Line {
    float x1, y1, x2, y2;
};
constexpr Line kLines[] = {{400, 300, 500, 300}, {500, 300, 600, 300}, {600, 300, 700, 300},
                           {600, 300, 700, 300}, {700, 300, 750, 300}, {700, 300, 750, 300}};
struct Square {
    float x, y, half;
    SDL_Color colour;
};
constexpr SDL_Color kWhite = {255, 255, 255, 255};
constexpr SDL_Color kCyan = {0, 255, 255, 255};
constexpr Square kSquares[] = {
    {400, 300, 5, kWhite},  {500, 300, 5, kWhite},  {600, 300, 5, kWhite},  {700, 300, 5, kWhite},
    {700, 300, 5, kWhite},  {400, 250, 2.5, kCyan}, {400, 350, 2.5, kCyan}, {500, 250, 2.5, kCyan},
    {500, 350, 2.5, kCyan}, {600, 250, 2.5, kCyan}, {600, 350, 2.5, kCyan}, {700, 250, 2.5, kCyan},
    {700, 350, 2.5, kCyan}};

enum class Quads { FillRect, FillRectsOneCall, Geometry };
enum class Lines { DrawLine, DrawLinesTwoPoints };

// A frame written straight on SDL, on the engine's own window and renderer.
void RawFrame(SDL_Renderer* r, Quads quads, Lines lines) {
    SDL_SetRenderDrawColor(r, 0, 0, 0, 0);
    SDL_RenderClear(r);
    SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
    for (const Line& l : kLines) {
        if (lines == Lines::DrawLine) {
            SDL_RenderDrawLineF(r, l.x1, l.y1, l.x2, l.y2);
        } else {
            const SDL_FPoint points[2] = {{l.x1, l.y1}, {l.x2, l.y2}};
            SDL_RenderDrawLinesF(r, points, 2);
        }
    }
    if (quads == Quads::FillRectsOneCall) {
        SDL_FRect joints[5], vertices[8];
        for (int i = 0; i < 5; ++i) {
            const Square& s = kSquares[i];
            joints[i] = {s.x - s.half, s.y - s.half, 2 * s.half, 2 * s.half};
        }
        for (int i = 0; i < 8; ++i) {
            const Square& s = kSquares[5 + i];
            vertices[i] = {s.x - s.half, s.y - s.half, 2 * s.half, 2 * s.half};
        }
        SDL_RenderFillRectsF(r, joints, 5);
        SDL_SetRenderDrawColor(r, 0, 255, 255, 255);
        SDL_RenderFillRectsF(r, vertices, 8);
    } else {
        for (const Square& s : kSquares) {
            if (quads == Quads::FillRect) {
                SDL_SetRenderDrawColor(r, s.colour.r, s.colour.g, s.colour.b, s.colour.a);
                const SDL_FRect rect = {s.x - s.half, s.y - s.half, 2 * s.half, 2 * s.half};
                SDL_RenderFillRectF(r, &rect);
            } else {
                const SDL_Vertex v[4] = {{{s.x - s.half, s.y - s.half}, s.colour, {0, 0}},
                                         {{s.x + s.half, s.y - s.half}, s.colour, {0, 0}},
                                         {{s.x + s.half, s.y + s.half}, s.colour, {0, 0}},
                                         {{s.x - s.half, s.y + s.half}, s.colour, {0, 0}}};
                static constexpr int kIndices[6] = {0, 1, 2, 0, 2, 3};
                SDL_RenderGeometry(r, nullptr, v, 4, kIndices, 6);
            }
        }
    }
    SDL_RenderPresent(r);
}

// One pass of the engine's own loop takes the held keys in; they then stay
// down for every FrameFunc the benchmarks call.
bool EndAtOnce() { return true; }

// A frame is short and its time swings with the machine's load: more
// repetitions than the other benchmarks, for a steadier median.
constexpr int kFrameRepetitions = 15;

void Register(const char* name, void (*frame)(SDL_Renderer*)) {
    benchmark::RegisterBenchmark(name, [frame](benchmark::State& state) {
        SDL_Renderer* renderer = g_engine->Renderer();
        for (auto _ : state) frame(renderer);
        state.SetItemsProcessed(state.iterations());
    })->Repetitions(kFrameRepetitions);
}

}  // namespace

std::string RegisterFrameBenchmarks() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    g_engine = new SdlEngine;  // lives for the run
    g_hge = g_engine;
    g_engine->System_SetState(HGE_FRAMEFUNC, EndAtOnce);
    g_engine->System_SetState(HGE_WINDOWED, true);
    g_engine->System_SetState(HGE_UNPACED, true);
    if (!g_engine->System_Initiate()) {
        return std::string("error: ") + g_engine->System_GetErrorMessage();
    }
    g_skeleton.Init();
    HoldAllDigits();
    g_engine->System_Start();
    g_framesRun = true;

    benchmark::RegisterBenchmark("frame/ours", [](benchmark::State& state) {
        for (auto _ : state) {
            FrameFunc();
            RenderFunc();
        }
        state.SetItemsProcessed(state.iterations());
    })->Repetitions(kFrameRepetitions);
    Register("frame/raw-sdl",
             [](SDL_Renderer* r) { RawFrame(r, Quads::FillRect, Lines::DrawLine); });
    Register("frame/variant/quads-geometry",
             [](SDL_Renderer* r) { RawFrame(r, Quads::Geometry, Lines::DrawLine); });
    Register("frame/variant/quads-fillrects-one-call",
             [](SDL_Renderer* r) { RawFrame(r, Quads::FillRectsOneCall, Lines::DrawLine); });
    Register("frame/variant/lines-drawlines",
             [](SDL_Renderer* r) { RawFrame(r, Quads::FillRect, Lines::DrawLinesTwoPoints); });

    SDL_RendererInfo info;
    SDL_GetRendererInfo(g_engine->Renderer(), &info);
    // SDL batches draw calls unless a renderer was asked for by name, which
    // these benchmarks do; SDL_RENDER_BATCHING overrides either way.
    const bool batching =
        SDL_GetHintBoolean(SDL_HINT_RENDER_BATCHING,
                           SDL_GetHint(SDL_HINT_RENDER_DRIVER) == nullptr ? SDL_TRUE : SDL_FALSE) ==
        SDL_TRUE;
    return std::string("driver ") + SDL_GetCurrentVideoDriver() + ", renderer " + info.name + ", " +
           (info.flags & SDL_RENDERER_ACCELERATED ? "accelerated" : "not accelerated") +
           ", batching " + (batching ? "on" : "off");
}

double AllocationsPerFrame() {
    if (!g_framesRun) return -1.0;
    constexpr int kWarmUp = 1'000;
    constexpr int kFrames = 10'000;
    for (int i = 0; i < kWarmUp; ++i) {
        FrameFunc();
        RenderFunc();
    }
    const std::size_t before = CurrentAllocations().allocations;
    for (int i = 0; i < kFrames; ++i) {
        FrameFunc();
        RenderFunc();
    }
    return static_cast<double>(CurrentAllocations().allocations - before) / kFrames;
}
