/*
 * Paints dabs onto a copy of the weights, one after another, and brings each vertex it reaches
 * back to a sum of 1. Every dab is checked before the first is painted. A dab reads one copy and
 * writes another, and the two are made equal again before the next dab. The settling step after
 * each painted vertex is what respects the locks and the limit on bones.
 */
#include "viewer/weights/WeightBrush.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace skm {

namespace {

constexpr std::size_t kMostInfluences = 4;

std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

bool Locked(const std::vector<bool>& locked, std::size_t bone) {
    // A bone past the end of the flags counts as unlocked, which is how an empty list locks
    // nothing.
    return bone < locked.size() && locked[bone];
}

// Sums the vertex to 1 around the painted bone, as ApplyStroke says; with
// no bone painted (past the last), scales the unlocked ones alike.
void Settle(std::span<float> w, std::size_t painted, const std::vector<bool>& locked) {
    std::size_t count = 0;
    for (const float x : w) count += x > 0.0f;
    // The painted bone and the locked ones are never dropped, so a vertex stays past four when
    // nothing else is left to drop. Among equals the lower bone goes first.
    while (count > kMostInfluences) {
        std::size_t weakest = w.size();
        for (std::size_t b = 0; b < w.size(); ++b) {
            if (b == painted || Locked(locked, b) || !(w[b] > 0.0f)) continue;
            if (weakest == w.size() || w[b] < w[weakest]) weakest = b;
        }
        if (weakest == w.size()) break;
        w[weakest] = 0.0f;
        --count;
    }
    double lockedSum = 0.0, others = 0.0;
    for (std::size_t b = 0; b < w.size(); ++b) {
        if (b == painted) continue;
        (Locked(locked, b) ? lockedSum : others) += w[b];
    }
    // What the locked bones leave for the rest; 0 when they already sum to 1 or more.
    const double room = std::max(0.0, 1.0 - lockedSum);
    if (painted >= w.size()) {
        // Smoothing: every unlocked bone alike.
        if (others > 0.0) {
            for (std::size_t b = 0; b < w.size(); ++b) {
                if (!Locked(locked, b)) w[b] = static_cast<float>(w[b] * room / others);
            }
        }
        return;
    }
    double mine = std::clamp(static_cast<double>(w[painted]), 0.0, room);
    const double rest = room - mine;
    if (others > 0.0) {
        // With 0.2 locked, 0.5 painted and others of 0.4 and 0.2, the room is 0.8 and the rest
        // 0.3. The scale is then 0.3 / 0.6 = 0.5, the others become 0.2 and 0.1, and all sum to 1.
        const double scale = rest / others;
        for (std::size_t b = 0; b < w.size(); ++b) {
            if (b != painted && !Locked(locked, b)) w[b] = static_cast<float>(w[b] * scale);
        }
    } else {
        // No other unlocked bone can take the rest, so lowering a vertex's only unlocked bone
        // brings it straight back to the full room.
        mine = room;
    }
    w[painted] = static_cast<float>(mine);
}

// `after` must equal `before` on entry, since only the reached rows are written. Reading from
// `before` alone keeps smoothing independent of the order of the vertices: no mean includes a
// neighbour this dab has already changed.
void Dab(const VertexWeights& before, VertexWeights& after, const BrushMesh& mesh,
         const BrushDab& dab) {
    const double r = dab.radius;
    for (std::size_t v = 0; v < before.vertices; ++v) {
        const Point2D p = mesh.positions[v];
        const double d = std::hypot(double(p.x) - dab.centre.x, double(p.y) - dab.centre.y);
        if (!(d < r)) continue;
        // Halfway to the rim q is 0.75 and the falloff 0.5625, so a strength of 0.5 gives an
        // amount of 0.28.
        const double q = 1.0 - (d / r) * (d / r);
        const double amount = dab.strength * q * q;
        const double w = before.At(v, dab.bone);
        double painted = w;
        switch (dab.mode) {
            case BrushMode::Add:
                painted = w + amount;
                break;
            case BrushMode::Subtract:
                painted = w - amount;
                break;
            case BrushMode::Replace:
                painted = w + amount * (dab.value - w);
                break;
            case BrushMode::Smooth:
                break;
        }
        std::span<float> row = after.Vertex(v);
        if (dab.mode == BrushMode::Smooth) {
            const auto around = mesh.neighbours.Of(v);
            // A vertex in no triangle has no mean to move toward, and the division below would be
            // by 0.
            if (around.empty()) continue;
            for (std::size_t b = 0; b < before.bones; ++b) {
                if (Locked(mesh.locked, b)) continue;
                double mean = 0.0;
                for (const std::uint32_t u : around) mean += before.At(u, b);
                mean /= static_cast<double>(around.size());
                const double x = before.At(v, b);
                row[b] = static_cast<float>(std::clamp(x + amount * (mean - x), 0.0, 1.0));
            }
            // The bone count lies one past the last bone, which tells Settle that none was
            // painted.
            Settle(row, before.bones, mesh.locked);
            continue;
        }
        // Held to 0..1 first, for Settle counts a bone only when its weight is above 0; Settle
        // then lowers it further if the locked bones leave less.
        row[dab.bone] = static_cast<float>(std::clamp(painted, 0.0, 1.0));
        Settle(row, dab.bone, mesh.locked);
    }
}

}  // namespace

std::string CheckDab(const VertexWeights& weights, const BrushMesh& mesh, const BrushDab& dab) {
    // Dab indexes the positions and the neighbour rows by the weights' vertices without a check of
    // its own, so both sizes must match here. The rows have one more offset than there are
    // vertices.
    if (mesh.positions.size() != weights.vertices ||
        mesh.neighbours.start.size() != weights.vertices + 1) {
        return "the brush's mesh has " + std::to_string(mesh.positions.size()) +
               " vertices where the weights have " + std::to_string(weights.vertices);
    }
    if (!mesh.locked.empty() && mesh.locked.size() != weights.bones) {
        return "the brush has " + std::to_string(mesh.locked.size()) +
               " locks where the weights have " + std::to_string(weights.bones) + " bones";
    }
    if (dab.bone >= weights.bones) {
        std::string line = "the brush paints bone ";
        line += std::to_string(dab.bone);
        line += ", past the ";
        line += std::to_string(weights.bones);
        line += " bones";
        return line;
    }
    // Smoothing passes with a locked bone named, as it skips the locked bones one by one and
    // doesn't paint the named one.
    if (dab.mode != BrushMode::Smooth && Locked(mesh.locked, dab.bone))
        return "bone " + std::to_string(dab.bone) + " is locked";
    if (!std::isfinite(dab.centre.x) || !std::isfinite(dab.centre.y)) {
        return "the brush's centre is not a finite point";
    }
    // The comparisons here and below are negated so that NaN is refused too.
    if (!(dab.radius > 0.0f) || !std::isfinite(dab.radius)) {
        return "the brush's radius must be above 0, not " + Number(dab.radius);
    }
    if (!(dab.strength >= 0.0f && dab.strength <= 1.0f)) {
        return "the brush's strength must be 0 to 1, not " + Number(dab.strength);
    }
    if (dab.mode == BrushMode::Replace && !(dab.value >= 0.0f && dab.value <= 1.0f)) {
        return "the brush's weight must be 0 to 1, not " + Number(dab.value);
    }
    return {};
}

WeightsResult ApplyStroke(const VertexWeights& weights, const BrushMesh& mesh,
                          std::span<const BrushDab> dabs) {
    // Checking the whole stroke first means a bad dab at its end costs no painting. The checks
    // read only sizes, locks and the dab itself, none of which painting changes, so they hold for
    // the later dabs as well.
    for (const BrushDab& dab : dabs) {
        std::string error = CheckDab(weights, mesh, dab);
        if (!error.empty()) return {std::nullopt, std::move(error)};
    }
    VertexWeights now = weights;
    VertexWeights next = weights;
    for (const BrushDab& dab : dabs) {
        Dab(now, next, mesh, dab);
        // Makes both copies equal again, as the next Dab needs, and leaves the final result in
        // `now`.
        now.values = next.values;
    }
    return {std::move(now), {}};
}

}  // namespace skm
