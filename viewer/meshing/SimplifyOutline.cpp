#include "viewer/meshing/SimplifyOutline.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace skm {

namespace {

double Cross(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

int Sign(double value) { return (value > 0.0) - (value < 0.0); }

double DistanceToSegment(const PlanePoint& p, const PlanePoint& a, const PlanePoint& b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = 0.0;
    if (length2 > 0.0) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

bool OnSegment(const PlanePoint& p, const PlanePoint& a, const PlanePoint& b) {
    return Cross(a, b, p) == 0.0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
           std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y);
}

// Whether segments ab and cd have any point in common. The points lie on
// the outline's grid, so the products are exact.
bool SegmentsMeet(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c,
                  const PlanePoint& d) {
    const int abc = Sign(Cross(a, b, c));
    const int abd = Sign(Cross(a, b, d));
    const int cda = Sign(Cross(c, d, a));
    const int cdb = Sign(Cross(c, d, b));
    if (abc * abd < 0 && cda * cdb < 0) return true;
    return OnSegment(c, a, b) || OnSegment(d, a, b) || OnSegment(a, c, d) || OnSegment(b, c, d);
}

// Douglas-Peucker between kept points `from` and `to` (indices round the
// ring, `to` possibly past its end).
void KeepFarthest(const Ring& ring, std::size_t from, std::size_t to, double tolerance,
                  std::vector<char>& keep) {
    const std::size_t n = ring.size();
    std::vector<std::pair<std::size_t, std::size_t>> spans{{from, to}};
    while (!spans.empty()) {
        const auto [a, b] = spans.back();
        spans.pop_back();
        if (b <= a + 1) continue;
        double farthest = -1.0;
        std::size_t at = a;
        for (std::size_t i = a + 1; i < b; ++i) {
            const double d = DistanceToSegment(ring[i % n], ring[a % n], ring[b % n]);
            if (d > farthest) {
                farthest = d;
                at = i;
            }
        }
        if (farthest > tolerance) {
            keep[at % n] = 1;
            spans.emplace_back(a, at);
            spans.emplace_back(at, b);
        }
    }
}

struct Segment {
    std::uint32_t ring;
    std::uint32_t from;  // kept point indices in the traced ring
    std::uint32_t to;
};

// Whether the ray from p towards +x crosses segment a-b (half-open in y).
bool RayCrosses(const PlanePoint& p, const PlanePoint& a, const PlanePoint& b) {
    return (a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
}

// A segment may cut off a run of its ring without touching anything and
// still pass over a whole other ring, which then changes sides: the island
// or hole it was in no longer holds it. Marks every segment whose run and
// itself close round a point of another ring, and says whether any did.
bool MarkJumpedRings(const std::vector<Ring>& rings, const std::vector<std::vector<char>>& keep,
                     const std::vector<Segment>& segments, std::vector<char>& split) {
    // Each shortened segment's run with its box, by the grid cells the box
    // covers, so that a ring's point is tried against the runs near it only.
    struct Box {
        double x0, y0, x1, y1;
    };
    constexpr double kCell = 16.0;
    const auto key = [](std::int64_t x, std::int64_t y) {
        return (static_cast<std::uint64_t>(x + (1 << 20)) << 32) |
               static_cast<std::uint64_t>(y + (1 << 20));
    };
    const auto cellOf = [](double v) { return static_cast<std::int64_t>(std::floor(v / kCell)); };
    std::vector<Box> boxes(segments.size());
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> grid;
    for (std::uint32_t s = 0; s < segments.size(); ++s) {
        const Segment& segment = segments[s];
        const Ring& ring = rings[segment.ring];
        const std::size_t n = ring.size();
        const std::size_t to = segment.to > segment.from ? segment.to : segment.to + n;
        if (to - segment.from < 2) continue;
        Box box{ring[segment.from].x, ring[segment.from].y, ring[segment.from].x,
                ring[segment.from].y};
        for (std::size_t i = segment.from; i <= to; ++i) {
            const PlanePoint& p = ring[i % n];
            box = {std::min(box.x0, p.x), std::min(box.y0, p.y), std::max(box.x1, p.x),
                   std::max(box.y1, p.y)};
        }
        boxes[s] = box;
        for (std::int64_t x = cellOf(box.x0); x <= cellOf(box.x1); ++x)
            for (std::int64_t y = cellOf(box.y0); y <= cellOf(box.y1); ++y)
                grid[key(x, y)].push_back(s);
    }
    bool any = false;
    for (std::size_t r = 0; r < rings.size(); ++r) {
        std::size_t at = 0;
        while (!keep[r][at]) ++at;
        const PlanePoint& p = rings[r][at];
        const auto found = grid.find(key(cellOf(p.x), cellOf(p.y)));
        if (found == grid.end()) continue;
        for (const std::uint32_t s : found->second) {
            const Segment& segment = segments[s];
            const Box& box = boxes[s];
            if (segment.ring == r || p.x < box.x0 || p.x > box.x1 || p.y < box.y0 || p.y > box.y1) {
                continue;
            }
            const Ring& ring = rings[segment.ring];
            const std::size_t n = ring.size();
            const std::size_t to = segment.to > segment.from ? segment.to : segment.to + n;
            bool inside = RayCrosses(p, ring[segment.to], ring[segment.from]);
            for (std::size_t i = segment.from; i < to; ++i) {
                if (RayCrosses(p, ring[i % n], ring[(i + 1) % n])) inside = !inside;
            }
            if (inside) {
                split[s] = 1;
                any = true;
            }
        }
    }
    return any;
}

}  // namespace

std::vector<Ring> SimplifyOutline(const std::vector<Ring>& rings, double tolerance) {
    std::vector<std::vector<char>> keep(rings.size());
    for (std::size_t r = 0; r < rings.size(); ++r) {
        const Ring& ring = rings[r];
        const std::size_t n = ring.size();
        keep[r].assign(n, 0);
        if (n <= 3) {
            std::fill(keep[r].begin(), keep[r].end(), 1);
            continue;
        }
        // Split at the point farthest from the first; then a third point
        // at least, so the ring keeps an area.
        std::size_t far = 1;
        double farthest = -1.0;
        for (std::size_t i = 1; i < n; ++i) {
            const double d = std::hypot(ring[i].x - ring[0].x, ring[i].y - ring[0].y);
            if (d > farthest) {
                farthest = d;
                far = i;
            }
        }
        keep[r][0] = keep[r][far] = 1;
        KeepFarthest(ring, 0, far, tolerance, keep[r]);
        KeepFarthest(ring, far, n, tolerance, keep[r]);
        if (std::count(keep[r].begin(), keep[r].end(), 1) < 3) {
            KeepFarthest(ring, 0, far, -1.0, keep[r]);
            KeepFarthest(ring, far, n, -1.0, keep[r]);
        }
    }

    // The traced rings neither touch nor cross, and a segment between two
    // neighbouring points of one is one of theirs; so putting back the
    // middle point of every segment that meets another ends, at worst with
    // the traced rings.
    double cell = 8.0;
    for (;;) {
        std::vector<Segment> segments;
        for (std::size_t r = 0; r < rings.size(); ++r) {
            std::uint32_t first = 0;
            while (!keep[r][first]) ++first;
            std::uint32_t at = first;
            do {
                std::uint32_t next = (at + 1) % static_cast<std::uint32_t>(rings[r].size());
                while (!keep[r][next])
                    next = (next + 1) % static_cast<std::uint32_t>(rings[r].size());
                segments.push_back({static_cast<std::uint32_t>(r), at, next});
                at = next;
            } while (at != first);
        }
        const auto point = [&](std::uint32_t ring, std::uint32_t index) -> const PlanePoint& {
            return rings[ring][index];
        };
        // Segments by the grid cells their boxes cover.
        std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> grid;
        const auto key = [](std::int64_t x, std::int64_t y) {
            return (static_cast<std::uint64_t>(x + (1 << 20)) << 32) |
                   static_cast<std::uint64_t>(y + (1 << 20));
        };
        for (std::uint32_t s = 0; s < segments.size(); ++s) {
            const PlanePoint& a = point(segments[s].ring, segments[s].from);
            const PlanePoint& b = point(segments[s].ring, segments[s].to);
            const auto x0 = static_cast<std::int64_t>(std::floor(std::min(a.x, b.x) / cell));
            const auto x1 = static_cast<std::int64_t>(std::floor(std::max(a.x, b.x) / cell));
            const auto y0 = static_cast<std::int64_t>(std::floor(std::min(a.y, b.y) / cell));
            const auto y1 = static_cast<std::int64_t>(std::floor(std::max(a.y, b.y) / cell));
            for (std::int64_t x = x0; x <= x1; ++x)
                for (std::int64_t y = y0; y <= y1; ++y) grid[key(x, y)].push_back(s);
        }
        std::vector<char> split(segments.size(), 0);
        bool any = false;
        for (auto& [unused, list] : grid) {
            for (std::size_t i = 0; i < list.size(); ++i) {
                for (std::size_t j = i + 1; j < list.size(); ++j) {
                    const Segment& s = segments[list[i]];
                    const Segment& t = segments[list[j]];
                    const PlanePoint& a = point(s.ring, s.from);
                    const PlanePoint& b = point(s.ring, s.to);
                    const PlanePoint& c = point(t.ring, t.from);
                    const PlanePoint& d = point(t.ring, t.to);
                    bool meet = false;
                    if (s.ring == t.ring && (s.to == t.from || t.to == s.from)) {
                        // Neighbours share a point; they must not fold back
                        // over one another. (A ring of two segments folds.)
                        const bool sFirst = s.to == t.from;
                        const PlanePoint& shared = sFirst ? b : a;
                        const PlanePoint& p = sFirst ? a : b;
                        const PlanePoint& q = sFirst ? d : c;
                        meet = (s.to == t.from && t.to == s.from) ||
                               (Cross(p, shared, q) == 0.0 &&
                                ((q.x - shared.x) * (p.x - shared.x) +
                                     (q.y - shared.y) * (p.y - shared.y) >
                                 0.0));
                    } else {
                        meet = SegmentsMeet(a, b, c, d);
                    }
                    if (meet) {
                        split[list[i]] = split[list[j]] = 1;
                        any = true;
                    }
                }
            }
        }
        if (!any) any = MarkJumpedRings(rings, keep, segments, split);
        if (!any) break;
        bool changed = false;
        for (std::size_t s = 0; s < segments.size(); ++s) {
            if (!split[s]) continue;
            const Segment& segment = segments[s];
            const std::size_t n = rings[segment.ring].size();
            const std::size_t to = segment.to > segment.from ? segment.to : segment.to + n;
            if (to - segment.from < 2) continue;
            keep[segment.ring][(segment.from + (to - segment.from) / 2) % n] = 1;
            changed = true;
        }
        if (!changed) break;  // only traced segments left, which never meet
    }

    std::vector<Ring> simplified(rings.size());
    for (std::size_t r = 0; r < rings.size(); ++r) {
        for (std::size_t i = 0; i < rings[r].size(); ++i)
            if (keep[r][i]) simplified[r].push_back(rings[r][i]);
    }
    return simplified;
}

}  // namespace skm
