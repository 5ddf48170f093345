/*
 * Keeps drawing calls as plain values, so that a test can compare what was drawn with what it
 * expects. RecordingDraw turns each IDraw call into a DrawCall and appends it to calls; the test
 * builds its expected calls and compares them exactly with ==, or within a tolerance with
 * DrawCallsNear. The stream operator words the failures. Nothing here empties the list, so a
 * drawer used twice holds the earlier calls in front of the later ones.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include "viewer/draw/IDraw.h"

namespace skm {

// A drawer for tests: keeps every call with its arguments, in order, and
// reports a screen of the size it is given.
struct DrawCall {
    // Decides which of the fields below carry arguments. The others keep their defaults, and so
    // compare equal between two calls of one kind.
    enum class Kind { Line, Rect, ScreenSize, Triangles };
    Kind kind;
    // Line: x1, y1, x2, y2. Rect: x, y, halfWidth, halfHeight.
    float a = 0, b = 0, c = 0, d = 0;
    std::uint32_t colour = 0;
    // Triangles: their vertices and indices (a, b, c, d unused), texture
    // and blend.
    std::vector<DrawVertex> vertices = {};
    std::vector<std::int32_t> indices = {};
    std::uint32_t texture = 0;
    DrawBlend blend = DrawBlend::Normal;

    // RecordingDraw builds its own calls through this function too, so a recorded line and an
    // expected one fill the same fields.
    static DrawCall Line(float x1, float y1, float x2, float y2, std::uint32_t colour) {
        return {Kind::Line, x1, y1, x2, y2, colour};
    }
    static DrawCall Rect(float x, float y, float hw, float hh, std::uint32_t colour) {
        return {Kind::Rect, x, y, hw, hh, colour};
    }

    // Every field exactly equal.
    friend bool operator==(const DrawCall& p, const DrawCall& q) {
        // The counts must match before the loop, which indexes q's vertices by p's count.
        if (p.vertices.size() != q.vertices.size() || p.indices != q.indices) return false;
        for (std::size_t i = 0; i < p.vertices.size(); ++i) {
            const DrawVertex& a = p.vertices[i];
            const DrawVertex& b = q.vertices[i];
            if (a.x != b.x || a.y != b.y || a.colour != b.colour || a.u != b.u || a.v != b.v)
                return false;
        }
        // Plain float comparison: 0 equals -0, and a call holding a NaN does not equal even its
        // own copy.
        return p.kind == q.kind && p.a == q.a && p.b == q.b && p.c == q.c && p.d == q.d &&
               p.colour == q.colour && p.texture == q.texture && p.blend == q.blend;
    }
};

inline std::ostream& operator<<(std::ostream& out, const DrawCall& call) {
    switch (call.kind) {
        case DrawCall::Kind::Line:
            out << "DrawLine";
            break;
        case DrawCall::Kind::Rect:
            out << "DrawRect";
            break;
        case DrawCall::Kind::ScreenSize:
            // This kind and Triangles return early, because the four numbers and the colour
            // printed at the end belong to Line and Rect.
            return out << "GetScreenSize";
        case DrawCall::Kind::Triangles:
            return out << "DrawTriangles(texture " << call.texture << ", " << call.vertices.size()
                       << " vertices, " << call.indices.size() / 3 << " triangles)";
    }
    // std::hex stays set on a stream, so without std::dec a later 255 in the same message would
    // print as ff.
    return out << "(" << call.a << ", " << call.b << ", " << call.c << ", " << call.d << ", 0x"
               << std::hex << call.colour << std::dec << ")";
}

class RecordingDraw : public IDraw {
public:
    // The size GetScreenSize reports; a test may change it before the code under test asks.
    float width = 800.0f;
    float height = 600.0f;
    std::vector<DrawCall> calls;

    void DrawLine(float x1, float y1, float x2, float y2, std::uint32_t colour) override {
        calls.push_back(DrawCall::Line(x1, y1, x2, y2, colour));
    }
    void DrawRect(float x, float y, float hw, float hh, std::uint32_t colour) override {
        calls.push_back(DrawCall::Rect(x, y, hw, hh, colour));
    }
    void GetScreenSize(float& w, float& h) override {
        // Only the question is recorded, not the size given in answer.
        calls.push_back({DrawCall::Kind::ScreenSize});
        w = width;
        h = height;
    }
    void DrawTriangles(std::span<const DrawVertex> vertices, std::span<const std::int32_t> indices,
                       std::uint32_t texture, DrawBlend blend) override {
        // The spans only view the caller's arrays, so their contents are copied and the record
        // outlives them.
        DrawCall call{DrawCall::Kind::Triangles};
        call.vertices.assign(vertices.begin(), vertices.end());
        call.indices.assign(indices.begin(), indices.end());
        call.texture = texture;
        call.blend = blend;
        calls.push_back(call);
    }
};

// Each call of the same kind and colour, with every argument within tolerance.
inline ::testing::AssertionResult DrawCallsNear(const std::vector<DrawCall>& actual,
                                                const std::vector<DrawCall>& expected,
                                                float tolerance) {
    // Unequal lengths end the comparison here, which keeps expected[i] in range below.
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << expected.size() << " calls expected, " << actual.size() << " made";
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const DrawCall& a = actual[i];
        const DrawCall& e = expected[i];
        // A NaN argument fails these comparisons, even against another NaN.
        const bool near = std::fabs(a.a - e.a) <= tolerance && std::fabs(a.b - e.b) <= tolerance &&
                          std::fabs(a.c - e.c) <= tolerance && std::fabs(a.d - e.d) <= tolerance;
        if (a.kind != e.kind || a.colour != e.colour || !near) {
            // Calls are numbered from one in the message: index 0 is call 1.
            return ::testing::AssertionFailure()
                   << "call " << i + 1 << ": expected " << e << ", actual " << a;
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace skm
