#pragma once

#include <cstddef>
#include <random>
#include <utility>

#include "skm/anim/Clip.h"

namespace skm {

// A clip of `bones` bones, each with rotate, translate and scale over ten
// seconds, keys every 1/3 s to 1 s apart; the curves as a public character's
// clips have them: about two in three Bezier, one in twenty stepped, the
// rest linear (or all linear). The benchmarks' clip, and the one the tests
// of the curves' solve sweep.
inline Clip CharacterClip(std::size_t bones, bool linearOnly = false) {
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Clip clip{"character", 10.0f, true, {}, {}, {}};
    for (std::int32_t bone = 0; bone < static_cast<std::int32_t>(bones); ++bone) {
        for (const Channel channel : {Channel::Rotate, Channel::Translate, Channel::Scale}) {
            Timeline timeline{bone, channel, {}};
            float time = 0.0f;
            while (time <= clip.duration) {
                const float kind = linearOnly ? 1.0f : unit(random);
                Curve curve;
                if (kind < 0.63f) {
                    curve = {CurveKind::Bezier, unit(random), value(random), unit(random),
                             1.0f + value(random) * 0.2f};
                } else if (kind < 0.68f) {
                    curve.kind = CurveKind::Stepped;
                }
                const float scale = channel == Channel::Scale ? 1.0f : 0.0f;
                timeline.keys.push_back(
                    {time, scale + value(random) * 0.3f, scale + value(random) * 0.3f, curve});
                time += 1.0f / 3.0f + unit(random) * 0.66f;
            }
            clip.timelines.push_back(std::move(timeline));
        }
    }
    return clip;
}

}  // namespace skm
