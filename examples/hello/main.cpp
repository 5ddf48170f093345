// The smallest game on the runtime: it writes a rig, loads it, plays its
// clip and "draws" each frame through its own callback, which prints the
// skinned vertices. A real game would hand them to its renderer instead.
#include <skm/Version.h>
#include <skm/anim/Player.h>
#include <skm/mesh/SkinnedMesh.h>
#include <skm/rig/RigFile.h>
#include <skm/skeleton/Skeleton.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <span>

// Two bones along x, the root turning a quarter turn in one second; one
// vertex on each bone.
static const char* const kRig = R"({
 "format": "skinned-mesh-rig", "version": 2,
 "bones": [{"name": "root", "parent": -1, "x": 0, "y": 0, "angle": 0},
           {"name": "arm", "parent": 0, "x": 2, "y": 0, "angle": 0}],
 "vertices": [{"x": 1, "y": 1, "influences": [{"bone": 0, "weight": 1}]},
              {"x": 4, "y": 0, "influences": [{"bone": 1, "weight": 1}]}],
 "animations": [{"name": "turn", "duration": 1, "bones": {"root": {"rotate":
   [{"time": 0, "angle": 0}, {"time": 1, "angle": 1.5707963}]}}}]
})";

using DrawCallback = std::function<void(int frame, std::span<const skm::MeshVertex>)>;

static int Run(const char* path, const DrawCallback& draw) {
    skm::RigLoad load = skm::LoadRigFile(path);
    if (!load.rig) {
        std::fprintf(stderr, "Error: %s\n", load.error.c_str());
        return 1;
    }
    const skm::Rig& rig = *load.rig;

    // The skeleton reads its bones from the rig, the mesh reads the
    // skeleton, the player the rig's clips: each must outlive what reads it.
    skm::CSkeleton skeleton(rig.bones, rig.bind);
    if (!skeleton.Init()) return 1;
    skm::CSkinnedMesh mesh(skeleton, rig.vertices, rig.triangles);
    skm::CAnimationPlayer player;
    player.Reset(rig.bones, rig.clips);
    player.Play(0, 0.0, skeleton, false);

    // The game loop: five frames a quarter of a second apart.
    for (int frame = 0; frame < 5; ++frame) {
        player.ApplyTo(skeleton);
        mesh.Update();
        draw(frame, mesh.Vertices());
        player.Advance(0.25);
    }
    return 0;
}

int main(int argc, char* argv[]) {
    const char* path = argc > 1 ? argv[1] : "hello-rig.json";
    if (argc <= 1) std::ofstream(path) << kRig;
    std::printf("hello on the skinned-mesh runtime %s (%d.%d.%d)\n", SKM_VERSION_STRING,
                SKM_VERSION_MAJOR, SKM_VERSION_MINOR, SKM_VERSION_PATCH);
    return Run(path, [](int frame, std::span<const skm::MeshVertex> vertices) {
        std::printf("frame %d:", frame);
        for (const skm::MeshVertex& v : vertices)
            std::printf(" (%.4f, %.4f)", v.skinnedX, v.skinnedY);
        std::printf("\n");
    });
}
