#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include "draw/IDraw.h"

// A drawer for tests: keeps every call with its arguments, in order, and
// reports a screen of the size it is given.
struct DrawCall {
    enum class Kind { Line, Rect, ScreenSize, Triangle };
    Kind kind;
    // Line: x1, y1, x2, y2. Rect: x, y, halfWidth, halfHeight.
    float a = 0, b = 0, c = 0, d = 0;
    std::uint32_t colour = 0;
    // Triangle: its corners (a, b, c, d unused), texture and blend.
    DrawVertex corners[3] = {};
    std::uint32_t texture = 0;
    DrawBlend blend = DrawBlend::Normal;

    static DrawCall Line(float x1, float y1, float x2, float y2, std::uint32_t colour) {
        return {Kind::Line, x1, y1, x2, y2, colour};
    }
    static DrawCall Rect(float x, float y, float hw, float hh, std::uint32_t colour) {
        return {Kind::Rect, x, y, hw, hh, colour};
    }

    // Every field exactly equal.
    friend bool operator==(const DrawCall& p, const DrawCall& q) {
        for (int i = 0; i < 3; ++i) {
            const DrawVertex& a = p.corners[i];
            const DrawVertex& b = q.corners[i];
            if (a.x != b.x || a.y != b.y || a.colour != b.colour || a.u != b.u || a.v != b.v)
                return false;
        }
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
            return out << "GetScreenSize";
        case DrawCall::Kind::Triangle:
            out << "DrawTriangle(texture " << call.texture;
            for (const DrawVertex& v : call.corners) out << ", " << v.x << " " << v.y;
            return out << ")";
    }
    return out << "(" << call.a << ", " << call.b << ", " << call.c << ", " << call.d << ", 0x"
               << std::hex << call.colour << std::dec << ")";
}

class RecordingDraw : public IDraw {
public:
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
        calls.push_back({DrawCall::Kind::ScreenSize});
        w = width;
        h = height;
    }
    void DrawTriangle(const DrawVertex (&corners)[3], std::uint32_t texture,
                      DrawBlend blend) override {
        DrawCall call{DrawCall::Kind::Triangle};
        for (int i = 0; i < 3; ++i) call.corners[i] = corners[i];
        call.texture = texture;
        call.blend = blend;
        calls.push_back(call);
    }
};

// Each call of the same kind and colour, with every argument within tolerance.
inline ::testing::AssertionResult DrawCallsNear(const std::vector<DrawCall>& actual,
                                                const std::vector<DrawCall>& expected,
                                                float tolerance) {
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << expected.size() << " calls expected, " << actual.size() << " made";
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const DrawCall& a = actual[i];
        const DrawCall& e = expected[i];
        const bool near = std::fabs(a.a - e.a) <= tolerance && std::fabs(a.b - e.b) <= tolerance &&
                          std::fabs(a.c - e.c) <= tolerance && std::fabs(a.d - e.d) <= tolerance;
        if (a.kind != e.kind || a.colour != e.colour || !near) {
            return ::testing::AssertionFailure()
                   << "call " << i + 1 << ": expected " << e << ", actual " << a;
        }
    }
    return ::testing::AssertionSuccess();
}
