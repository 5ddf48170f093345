#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/Benchmarks.h"
#include "bench/ScopedSkinningThreads.h"
#include "bench/Workloads.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MallocCounter.h"
#include "tests/support/SdlKeys.h"
#include "viewer/app/Application.h"
#include "viewer/app/FrameCallbacks.h"
#include "viewer/app/Panel.h"
#include "viewer/app/Viewer.h"
#include "viewer/draw/CDraw.h"
#include "viewer/draw/EnginePointer.h"
#include "viewer/draw/MapToScreen.h"
#include "viewer/engine/SdlEngine.h"

namespace skm {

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

// Frames per timed call: each call is one System_Start (or one raw loop) of
// this many whole iterations, events included, plus the iteration that ends
// it, which polls the events and asks the frame function once more.
constexpr int kFramesPerRun = 50;

int g_framesLeft = 0;

bool CountedFrame() {
    if (g_framesLeft-- == 0) return true;
    return FrameFunc();
}

// Frames with no keys read: the viewer's update alone plays the clips.
bool CountedPlayingFrame() { return g_framesLeft-- == 0; }

// --- A large textured rig ------------------------------------------------------
// 100 000 vertices in a 400 x 250 grid over most of the screen, two bones
// each, one part showing a 256 x 256 picture: 198 702 triangles.
constexpr int kGridColumns = 400;
constexpr int kGridRows = 250;

Rig LargeTexturedRig() {
    Rig rig;
    for (int b = 0; b < 4; ++b) {
        rig.bones.push_back({b - 1, b == 0 ? -7.0f : 3.5f, 0.0f, 0.0f});
        rig.boneNames.push_back("");
    }
    RigImage image;
    image.name = "checks";
    image.file = "checks.png";
    image.image.width = 256;
    image.image.height = 256;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const bool light = ((x / 32) + (y / 32)) % 2 == 0;
            image.image.pixels.push_back(
                light ? 0xFFE0C090u : 0xFF000000u | static_cast<std::uint32_t>(x << 8 | y));
        }
    }
    rig.images.push_back(image);
    MeshPart part;
    part.name = "sheet";
    for (int row = 0; row < kGridRows; ++row) {
        for (int col = 0; col < kGridColumns; ++col) {
            const float u = static_cast<float>(col) / (kGridColumns - 1);
            const float v = static_cast<float>(row) / (kGridRows - 1);
            MeshVertex vertex{};
            vertex.x = -7.0f + 14.0f * u;
            vertex.y = 5.0f - 10.0f * v;
            const float along = std::min(u * 3.0f, 2.999f);
            const int bone = static_cast<int>(along);
            vertex.boneIndex[0] = bone;
            vertex.boneIndex[1] = bone + 1;
            vertex.weight[1] = along - static_cast<float>(bone);
            vertex.weight[0] = 1.0f - vertex.weight[1];
            vertex.influenceCount = 2;
            rig.vertices.push_back(vertex);
            part.uv.push_back({u, v});
        }
    }
    for (int row = 0; row + 1 < kGridRows; ++row) {
        for (int col = 0; col + 1 < kGridColumns; ++col) {
            const std::int32_t a = row * kGridColumns + col;
            rig.triangles.push_back({{a, a + 1, a + kGridColumns + 1}});
            rig.triangles.push_back({{a, a + kGridColumns + 1, a + kGridColumns}});
        }
    }
    part.triangleCount = static_cast<std::uint32_t>(rig.triangles.size());
    rig.parts.push_back(std::move(part));
    return rig;
}

// Which rig the program's objects hold: the frame benchmarks of the built-in
// rig and of the large one take turns, each putting its own in place.
enum class FrameRig { BuiltIn, Large, Crowd };
FrameRig g_frameRig = FrameRig::BuiltIn;
const Rig* g_large = nullptr;

// Bones 1 to 3 of the large rig turned, so that no cell of its grid is an
// upright rectangle any more: what a clip playing shows.
constexpr float kPosedAngles[4] = {0.0f, 0.25f, -0.2f, 0.3f};

// As the program starts with a rig: its skeleton built, its textures made,
// the viewer as it starts for it. The large rig shows its picture alone
// (no bones), so that it draws what the raw loop draws, or its vertex
// squares alone; at rest, or posed.
void Ensure(FrameRig rig, bool squares = false, bool posed = false) {
    if (g_frameRig != rig) {
        UseRig(rig == FrameRig::Large ? *g_large : BuiltInRig());
        g_skeleton.Init();
        std::string error;
        if (!MakeTextures(error)) std::abort();
        g_frameRig = rig;
        ResetViewer(false);
    }
    if (rig == FrameRig::Large) {
        g_viewer.options.bones = false;
        g_viewer.options.textures = !squares;
        g_viewer.options.vertices = squares;
        for (std::size_t b = 0; b < 4; ++b) g_skeleton.Angle(b) = posed ? kPosedAngles[b] : 0.0f;
        g_skeleton.UpdateTransforms();
    }
}

void RunOurLoop() {
    Ensure(FrameRig::BuiltIn);
    g_framesLeft = kFramesPerRun;
    g_engine->System_Start();
}

constexpr int kLargeFrames = 2;

// The large rig skinned on one thread: the thread's CPU is what is timed.
void RunLargeLoop(bool squares, bool posed = false) {
    const ScopedSkinningThreads one(1);
    Ensure(FrameRig::Large, squares, posed);
    g_framesLeft = kLargeFrames;
    g_engine->System_Start();
}

// The same with the viewer's panel shown: what the panel costs.
void RunOurLoopWithPanel() {
    g_viewer.panelShown = true;
    ShowGuiAsNeeded();
    RunOurLoop();
    g_viewer.panelShown = false;
    ShowGuiAsNeeded();
}

// The loop written straight on SDL: every pending event handled as the
// engine does (keys tracked by scancode), then the frame drawn and presented.
bool g_rawHeld[SDL_NUM_SCANCODES] = {};

bool RawEvents() {
    bool keepGoing = true;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) keepGoing = false;
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
            g_rawHeld[event.key.keysym.scancode] = event.type == SDL_KEYDOWN;
        }
    }
    return keepGoing && !g_rawHeld[SDL_SCANCODE_ESCAPE];
}

// The large rig's triangles where the program draws them, for SDL alone.
struct RawLarge {
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    SDL_Texture* texture = nullptr;
};
RawLarge* g_rawLarge = nullptr;
RawLarge* g_rawPosed = nullptr;

// The vertices as the program skins and maps them, the same picture as a
// texture of SDL's own: what the program sends, prepared beforehand.
RawLarge* PrepareRawLarge(SDL_Renderer* r, bool posed) {
    Ensure(FrameRig::Large, false, posed);
    g_mesh.Update();
    RawLarge* raw = new RawLarge;  // lives for the run
    const Rig& rig = *g_large;
    const ScreenPoint centre = ScreenCentre(800.0f, 600.0f);
    for (std::size_t i = 0; i < rig.vertices.size(); ++i) {
        const Point2D v = g_mesh.SkinnedPositions()[i];
        const ScreenPoint p = g_viewer.view.ToScreen(centre, v.x, v.y);
        raw->vertices.push_back(
            {{p.x, p.y}, {255, 255, 255, 255}, {rig.parts[0].uv[i].u, rig.parts[0].uv[i].v}});
    }
    for (const MeshTriangle& t : rig.triangles) {
        raw->indices.insert(raw->indices.end(), {t.v[0], t.v[1], t.v[2]});
    }
    const Image& picture = rig.images[0].image;
    raw->texture = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                     picture.width, picture.height);
    SDL_SetTextureScaleMode(raw->texture, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(raw->texture, SDL_BLENDMODE_BLEND);
    SDL_UpdateTexture(raw->texture, nullptr, picture.pixels.data(), picture.width * 4);
    return raw;
}

// The large rig's vertex squares as the engine drew them before it batched:
// one SDL call a square, after the same work on the vertices as the
// program's (skinned, then mapped through the view), so that the two differ
// in how the squares reach SDL alone.
void RawSquaresOneCallEach(SDL_Renderer* r) {
    const ScopedSkinningThreads one(1);
    Ensure(FrameRig::Large, true);
    g_mesh.Update();
    static constexpr int kIndices[6] = {0, 1, 2, 0, 2, 3};
    const SDL_Color cyan = {0, 255, 255, 255};
    const ScreenPoint centre = ScreenCentre(800.0f, 600.0f);
    for (const Point2D vertex : g_mesh.SkinnedPositions()) {
        const ScreenPoint p = g_viewer.view.ToScreen(centre, vertex.x, vertex.y);
        const SDL_Vertex v[4] = {{{p.x - 2.5f, p.y - 2.5f}, cyan, {0, 0}},
                                 {{p.x + 2.5f, p.y - 2.5f}, cyan, {0, 0}},
                                 {{p.x + 2.5f, p.y + 2.5f}, cyan, {0, 0}},
                                 {{p.x - 2.5f, p.y + 2.5f}, cyan, {0, 0}}};
        SDL_RenderGeometry(r, nullptr, v, 4, kIndices, 6);
    }
}

void RunRawLargeLoop(bool squares, const RawLarge* large = g_rawLarge) {
    SDL_Renderer* r = g_engine->Renderer();
    for (int frame = 0; frame < kLargeFrames; ++frame) {
        if (!RawEvents()) return;
        SDL_SetRenderDrawColor(r, 0, 0, 0, 0);
        SDL_RenderClear(r);
        if (squares) {
            RawSquaresOneCallEach(r);
        } else {
            SDL_RenderGeometry(r, large->texture, large->vertices.data(),
                               static_cast<int>(large->vertices.size()), large->indices.data(),
                               static_cast<int>(large->indices.size()));
        }
        SDL_RenderPresent(r);
    }
    RawEvents();
}

// The picture of one frame, drawn by `draw` on the engine's renderer.
template <typename Draw>
std::vector<std::uint32_t> PictureOf(Draw draw) {
    draw();
    std::vector<std::uint32_t> pixels(800 * 600);
    SDL_RenderReadPixels(g_engine->Renderer(), nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                         800 * 4);
    SDL_RenderPresent(g_engine->Renderer());
    return pixels;
}

// The raw loop must draw the program's picture of the large rig, pixel for
// pixel.
bool RawLargeAgrees() {
    Ensure(FrameRig::Large);
    const auto ours = PictureOf([] {
        g_hge->Gfx_Clear(0);
        RenderScene(g_draw);
    });
    const auto raw = PictureOf([] {
        SDL_Renderer* r = g_engine->Renderer();
        SDL_SetRenderDrawColor(r, 0, 0, 0, 0);
        SDL_RenderClear(r);
        SDL_RenderGeometry(r, g_rawLarge->texture, g_rawLarge->vertices.data(),
                           static_cast<int>(g_rawLarge->vertices.size()),
                           g_rawLarge->indices.data(),
                           static_cast<int>(g_rawLarge->indices.size()));
    });
    // SDL's software renderer fills each cell that is an upright rectangle
    // as one, to whole pixels: cells under 2 pixels leave gaps, the same in
    // both. Most of the sheet is lit all the same.
    const auto lit =
        std::count_if(ours.begin(), ours.end(), [](std::uint32_t p) { return p != 0xFF000000u; });
    return ours == raw && lit > 800 * 600 / 3;
}

void RunRawLoop(Quads quads, Lines lines) {
    SDL_Renderer* r = g_engine->Renderer();
    for (int frame = 0; frame < kFramesPerRun; ++frame) {
        if (!RawEvents()) return;
        RawFrame(r, quads, lines);
    }
    RawEvents();
}

// A drawer that keeps nothing: what is left is the program's own work.
class NullDraw final : public IDraw {
public:
    void DrawLine(float x1, float y1, float x2, float y2, std::uint32_t colour) override {
        benchmark::DoNotOptimize(x1 + y1 + x2 + y2);
        benchmark::DoNotOptimize(colour);
    }
    void DrawRect(float x, float y, float halfWidth, float halfHeight,
                  std::uint32_t colour) override {
        benchmark::DoNotOptimize(x + y + halfWidth + halfHeight);
        benchmark::DoNotOptimize(colour);
    }
    void DrawTriangles(std::span<const DrawVertex> vertices, std::span<const std::int32_t> indices,
                       std::uint32_t texture, DrawBlend blend) override {
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::DoNotOptimize(texture);
        benchmark::DoNotOptimize(blend);
    }
    void GetScreenSize(float& width, float& height) override {
        width = 800.0f;
        height = 600.0f;
    }
};

// The program's per-frame work (keys, rotations, forward kinematics, skinning,
// the screen points of every line and square) written directly over plain
// arrays for the built-in rig, with no classes in between.
struct DirectScene {
    float angle[5] = {};
    Matrix2D joint[5];
    Matrix2D world[5];
    Point2D local[8];  // each vertex in its bone's rest frame, as the mesh keeps it
    std::int32_t vertexBone[8];

    DirectScene() {
        Transforms();
        const std::vector<MeshVertex> vertices = CSkinnedMesh::BuiltInVertices();
        for (std::size_t i = 0; i < 8; ++i) {
            vertexBone[i] = vertices[i].boneIndex[0];
            local[i] =
                TransformPoint(RigidInverse(joint[vertexBone[i]]), {vertices[i].x, vertices[i].y});
        }
    }

    void Transforms() {
        for (std::size_t i = 0; i < 5; ++i) {
            const BoneSetup& b = REST_POSE[i];
            Matrix2D local;
            local.SetRotation(angle[i]);
            local.SetTranslation(b.x, b.y);
            Matrix2D at;
            at.SetIdentity();
            at.SetTranslation(b.x, b.y);
            if (b.parent < 0) {
                world[i] = local;
                joint[i] = at;
            } else {
                world[i] = Multiply(world[b.parent], local);
                joint[i] = Multiply(world[b.parent], at);
            }
        }
    }

    template <typename Draw>
    bool Frame(Draw& draw) {
        static constexpr int kKeys[8] = {HGEK_1, HGEK_2, HGEK_3, HGEK_4,
                                         HGEK_5, HGEK_6, HGEK_7, HGEK_8};
        if (g_hge->Input_GetKeyState(HGEK_ESCAPE)) return true;
        for (int k = 0; k < 8; ++k) {
            if (!g_hge->Input_GetKeyState(kKeys[k])) continue;
            angle[k / 2] += k % 2 == 0 ? 0.001f : -0.001f;
            Transforms();
        }
        const ScreenPoint centre = ScreenCentre(800.0f, 600.0f);
        const auto at = [&](const Matrix2D& m) { return MapToScreen(centre, m.m02, m.m12); };
        const ScreenPoint root = at(joint[0]);
        draw.DrawRect(root.x, root.y, 5.0f, 5.0f, 0xFFFFFFFF);
        for (std::size_t i = 1; i < 5; ++i) {
            const ScreenPoint from = at(joint[REST_POSE[i].parent]);
            const ScreenPoint to = at(joint[i]);
            draw.DrawLine(from.x, from.y, to.x, to.y, 0xFFFFFFFF);
            draw.DrawRect(to.x, to.y, 5.0f, 5.0f, 0xFFFFFFFF);
        }
        for (std::size_t tip : {3u, 4u}) {
            const ScreenPoint from = at(joint[tip]);
            const Point2D end = TransformPoint(world[tip], {1.0f, 0.0f});
            const ScreenPoint to = MapToScreen(centre, end.x, end.y);
            draw.DrawLine(from.x, from.y, to.x, to.y, 0xFFFFFFFF);
        }
        for (std::size_t v = 0; v < 8; ++v) {
            const Point2D p = TransformPoint(world[vertexBone[v]], local[v]);
            // The mesh's weighted sum, with its one weight of 1.
            const ScreenPoint s = MapToScreen(centre, 0.0f + 1.0f * p.x, 0.0f + 1.0f * p.y);
            draw.DrawRect(s.x, s.y, 2.5f, 2.5f, 0xFF00FFFF);
        }
        return false;
    }
};

NullDraw g_nullDraw;
DirectScene* g_direct = nullptr;

// On the built-in rig, whichever rig the benchmark before left in place.
void OurLogicInto(IDraw& draw) {
    Ensure(FrameRig::BuiltIn);
    FrameFunc();
    RenderScene(draw);
}

void OurLogic() { OurLogicInto(g_nullDraw); }

void DirectLogic() { g_direct->Frame(g_nullDraw); }

// Keeps every line and square as its five numbers, for comparing.
class LogDraw final : public IDraw {
public:
    std::vector<float> log;
    void DrawLine(float x1, float y1, float x2, float y2, std::uint32_t colour) override {
        log.insert(log.end(), {x1, y1, x2, y2, static_cast<float>(colour)});
    }
    void DrawRect(float x, float y, float halfWidth, float halfHeight,
                  std::uint32_t colour) override {
        log.insert(log.end(), {x, y, halfWidth, halfHeight, static_cast<float>(colour)});
    }
    void DrawTriangles(std::span<const DrawVertex> vertices, std::span<const std::int32_t> indices,
                       std::uint32_t texture, DrawBlend blend) override {
        for (const DrawVertex& v : vertices) log.insert(log.end(), {v.x, v.y, v.u, v.v});
        for (const std::int32_t i : indices) log.push_back(static_cast<float>(i));
        log.insert(log.end(), {static_cast<float>(texture), static_cast<float>(blend)});
    }
    void GetScreenSize(float& width, float& height) override {
        width = 800.0f;
        height = 600.0f;
    }
};

// The direct scene must draw what the program draws, call for call.
bool DirectAgrees() {
    LogDraw ours;
    LogDraw direct;
    OurLogicInto(ours);
    DirectScene scene;
    scene.Frame(direct);
    return ours.log == direct.log;
}

// A frame is short and its time swings with the machine's load: more
// repetitions than the other benchmarks, for a steadier median.
constexpr int kFrameRepetitions = 15;

template <typename Run>
void Register(const char* name, int frames, Run run) {
    benchmark::RegisterBenchmark(name, [frames, run](benchmark::State& state) {
        for (auto _ : state) run();
        state.SetItemsProcessed(state.iterations() * frames);
    })->Repetitions(kFrameRepetitions);
}

}  // namespace

std::string RegisterFrameBenchmarks() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    g_engine = new SdlEngine;  // lives for the run
    g_hge = g_engine;
    g_engine->System_SetState(HGE_FRAMEFUNC, CountedFrame);
    g_engine->System_SetState(HGE_RENDERFUNC, RenderFunc);
    g_engine->System_SetState(HGE_WINDOWED, true);
    g_engine->System_SetState(HGE_UNPACED, true);
    // As the program runs: the viewer's controls read every frame, its
    // panel hidden.
    g_engine->Gui_SetCallbacks(ViewerUpdate, ViewerPanel);
    ResetViewer(false);
    if (!g_engine->System_Initiate()) {
        return std::string("error: ") + g_engine->System_GetErrorMessage();
    }
    g_skeleton.Init();
    // Held from the first iteration on: the engine and the raw loop see the
    // presses in their first event poll.
    HoldAllDigits();
    RunOurLoop();
    for (SDL_Scancode key : {SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4,
                             SDL_SCANCODE_5, SDL_SCANCODE_6, SDL_SCANCODE_7, SDL_SCANCODE_8}) {
        g_rawHeld[key] = true;
    }
    g_framesRun = true;
    g_direct = new DirectScene;  // lives for the run
    if (!DirectAgrees()) return "error: the direct scene draws otherwise than the program";

    const auto ours = [] { RunOurLoop(); };
    const auto raw = [] { RunRawLoop(Quads::FillRect, Lines::DrawLine); };
    Register("frame/ours", kFramesPerRun, ours);
    Register("frame/raw-sdl", kFramesPerRun, raw);
    Register("frame/variant/quads-geometry", kFramesPerRun,
             [] { RunRawLoop(Quads::Geometry, Lines::DrawLine); });
    Register("frame/variant/quads-fillrects-one-call", kFramesPerRun,
             [] { RunRawLoop(Quads::FillRectsOneCall, Lines::DrawLine); });
    Register("frame/variant/lines-drawlines", kFramesPerRun,
             [] { RunRawLoop(Quads::FillRect, Lines::DrawLinesTwoPoints); });
    Register("frame/ours-panel-shown", kFramesPerRun, RunOurLoopWithPanel);
    Register("logic/ours", 1, OurLogic);
    Register("logic/direct", 1, DirectLogic);
    Comparisons().push_back({"frame-vs-raw-sdl", ours, raw, 1.05, Clock::ThreadCpu});
    Comparisons().push_back({"logic-vs-direct", OurLogic, DirectLogic, 1.2, Clock::ThreadCpu});
    Comparisons().push_back(
        {"frame-panel-shown-vs-hidden", RunOurLoopWithPanel, ours, 0, Clock::ThreadCpu});

    // The large textured rig, drawn by the program and by SDL alone; and its
    // vertex squares, batched against one SDL call a square as before.
    g_large = new Rig(LargeTexturedRig());  // lives for the run
    g_rawPosed = PrepareRawLarge(g_engine->Renderer(), true);
    g_rawLarge = PrepareRawLarge(g_engine->Renderer(), false);
    if (!RawLargeAgrees())
        return "error: the raw loop draws the large rig otherwise than the program";
    const auto large = [] { RunLargeLoop(false); };
    const auto rawLarge = [] { RunRawLargeLoop(false); };
    const auto squares = [] { RunLargeLoop(true); };
    const auto rawSquares = [] { RunRawLargeLoop(true); };
    Register("frame-100k/ours", kLargeFrames, large);
    Register("frame-100k/raw-sdl", kLargeFrames, rawLarge);
    Register("frame-100k-squares/ours-batched", kLargeFrames, squares);
    Register("frame-100k-squares/one-call-a-square", kLargeFrames, rawSquares);
    Comparisons().push_back({"frame-100k-vs-raw-sdl", large, rawLarge, 1.1, Clock::ThreadCpu});
    // Posed, SDL draws every cell as two triangles, for both.
    const auto posed = [] { RunLargeLoop(false, true); };
    const auto rawPosed = [] { RunRawLargeLoop(false, g_rawPosed); };
    Register("frame-100k-posed/ours", kLargeFrames, posed);
    Register("frame-100k-posed/raw-sdl", kLargeFrames, rawPosed);
    Comparisons().push_back({"frame-100k-posed-vs-raw-sdl", posed, rawPosed, 0, Clock::ThreadCpu});
    Comparisons().push_back({"frame-100k-squares-batched-vs-one-call-a-square", squares, rawSquares,
                             0, Clock::ThreadCpu});
    // logic/ours puts its own rig in place: after the large one, it still
    // draws what the direct scene draws.
    large();
    if (!DirectAgrees()) {
        std::fprintf(stderr, "logic/ours: after another rig, not the built-in rig's work\n");
        std::exit(1);
    }
    Ensure(FrameRig::BuiltIn);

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
    constexpr int kWarmUpRuns = 20;
    constexpr int kRuns = 200;
    for (int i = 0; i < kWarmUpRuns; ++i) RunOurLoop();
    const std::size_t before = HeapAllocationCalls();
    for (int i = 0; i < kRuns; ++i) RunOurLoop();
    return static_cast<double>(HeapAllocationCalls() - before) / (kRuns * kFramesPerRun);
}

double CrowdAllocationsPerFrame() {
    if (!g_framesRun) return -1.0;
    // The bench's character, 64 bones and 600 vertices, with two clips to
    // fade between; as a rig, a thousand of it in the program's window.
    static const Rig* character = [] {
        auto* rig = new Rig;  // lives for the run
        rig->bones = RandomTree(64, 5);
        rig->boneNames.assign(rig->bones.size(), "");
        rig->vertices = RandomVertices(600, 4, 64, 3);
        rig->clips = {CharacterClip(64), CharacterClip(64, true)};
        rig->clips[1].name = "linear";
        return rig;
    }();
    const ScopedSkinningThreads eight(8);  // as crowd/1000/threads-8
    UseRig(*character);
    g_skeleton.Init();
    std::string error;
    if (!MakeTextures(error)) std::abort();
    g_frameRig = FrameRig::Crowd;
    ResetViewer(false);
    g_viewer.options.vertices = false;  // bones and edges: 64 000 lines, not 600 000 squares
    g_player.Prepare(g_skeleton);
    g_player.Play(0, 0.0, g_skeleton, false);
    MakeCrowd(1000);
    FitViewToRig();
    g_engine->System_SetState(HGE_FRAMEFUNC, CountedPlayingFrame);
    const auto frames = [](int count, bool panel) {
        g_viewer.panelShown = panel;
        ShowGuiAsNeeded();
        g_framesLeft = count;
        g_engine->System_Start();
    };
    frames(3, false);  // warm up: the threads started, each row of the panel drawn once
    frames(3, true);
    ChooseClip(1);
    frames(3, false);
    ChooseClip(0);
    constexpr int kEach = 5;
    const std::size_t before = HeapAllocationCalls();
    frames(kEach, false);
    ChooseClip(1);  // a crossfade, panel shown
    frames(kEach, true);
    ChooseClip(0);
    frames(kEach, false);
    const std::size_t calls = HeapAllocationCalls() - before;
    g_engine->System_SetState(HGE_FRAMEFUNC, CountedFrame);
    g_viewer.panelShown = false;
    ShowGuiAsNeeded();
    MakeCrowd(1);
    g_player.Stop();
    Ensure(FrameRig::BuiltIn);
    return static_cast<double>(calls) / (3 * kEach);
}

}  // namespace skm
