#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "viewer/weights/MeshNeighbours.h"
#include "viewer/weights/VertexWeights.h"
#include "viewer/weights/WeightShape.h"

namespace skm {

// The weight brush: one bone's weights painted over the vertices within a
// radius, the most at the centre, fading to nothing at the rim (the falloff
// (1 - (d / r)²)²). Pure: the weights in are never changed; a stroke's
// result replaces them, so that the editor keeps the one before as its undo.

enum class BrushMode {
    Add,       // the bone's weight raised by strength x falloff
    Subtract,  // lowered by as much
    Smooth,    // every unlocked bone's moved toward its mean over the vertex's neighbours
               // by that fraction: the vertex's weights blurred, the bone named only shown
    Replace,   // moved toward `value` by that fraction
};

struct BrushDab {
    BrushMode mode = BrushMode::Add;
    std::size_t bone = 0;
    Point2D centre{0.0f, 0.0f};
    float radius = 1.0f;    // above 0
    float strength = 0.5f;  // 0 to 1
    float value = 1.0f;     // Replace's weight, 0 to 1
};

// What the brush paints on: the bind positions of the weights' vertices and
// their neighbours (FindNeighbours of the mesh's triangles), and the bones
// locked, one flag a bone (or none, for no bone locked).
struct BrushMesh {
    std::span<const Point2D> positions;
    const MeshNeighbours& neighbours;
    const std::vector<bool>& locked;
};

// Empty when the dab can paint these weights; otherwise one line saying why
// not ("bone 2 is locked").
std::string CheckDab(const VertexWeights& weights, const BrushMesh& mesh, const BrushDab& dab);

// The dabs of a stroke, each on what the one before left. After every dab,
// each vertex it reached sums to 1 again: the locked bones' weights as they
// were, the painted bone's as painted (held to what the locked ones leave),
// and the other bones' scaled to fill the rest; when no other bone has
// weight there, the painted bone keeps the rest, so a vertex never loses
// its last weight. A vertex past four bones drops its weakest unlocked ones.
// Vertices beyond the radius are untouched. The first dab that CheckDab
// refuses refuses the stroke.
WeightsResult ApplyStroke(const VertexWeights& weights, const BrushMesh& mesh,
                          std::span<const BrushDab> dabs);

}  // namespace skm
