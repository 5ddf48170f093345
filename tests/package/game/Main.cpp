// The game's main file: our headers, its own image/Image.h and its own
// struct Key side by side.
#include <skm/anim/Sampler.h>
#include <skm/image/Image.h>
#include <skm/rig/RigFile.h>

#include <cmath>
#include <cstdio>

#include "Engine.h"
#include "image/Image.h"

// The game's keyboard key.
struct Key {
    int code;
    bool down;
};

int main() {
    const Key keys[] = {{32, true}, {27, false}};
    const Image picture = GameImage();
    skm::Image ours;  // the runtime's picture, of its own name

    // A clip of two keys on one bone, parsed and sampled by the runtime:
    // half way through it the bone has turned half way.
    skm::RigLoad load = skm::ParseRig(R"({"format": "skinned-mesh-rig", "version": 2,
        "bones": [{"name": "root", "parent": -1, "x": 0, "y": 0, "angle": 0}],
        "vertices": [],
        "animations": [{"name": "turn", "duration": 2, "bones": {"root": {"rotate":
            [{"time": 0, "angle": 0}, {"time": 2, "angle": 1}]}}}]})",
                                      "game.json");
    if (!load.rig) {
        std::printf("error: %s\n", load.error.c_str());
        return 1;
    }
    const skm::Clip& clip = load.rig->clips.at(0);
    float angle = 0.0f, unused = 0.0f;
    skm::SampleTimeline(clip.timelines.at(0), 0.5, angle, unused);

    std::printf("game image %dx%d by %s; runtime image %dx%d\n", picture.width, picture.height,
                picture.owner, ours.width, ours.height);
    std::printf("keys %d %d; clip keys %zu; angle at 0.5 s %.4f\n", keys[0].code, keys[1].code,
                clip.timelines.at(0).keys.size(), angle);
    std::printf("track keys %d, length %.1f\n", TrackKeys(), TrackLength());
    return 0;
}
