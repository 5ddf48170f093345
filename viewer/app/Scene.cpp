#include "viewer/app/Scene.h"

#include <cstdint>
#include <optional>
#include <span>

#include "skm/character/KeyedMixes.h"

namespace skm {

// All in this file, so that the skeleton is constructed first and destroyed
// last.
CSkeletonEdit g_skeleton;
CSkinnedMesh g_mesh(g_skeleton);
CAnimationPlayer g_player;
CIkConstraints g_ik;
CTexturedParts g_parts;

namespace {

// The player's count of the parts it set, when they were last handed on.
constexpr std::uint64_t kPartsNotShown = ~std::uint64_t{0};
std::uint64_t g_partsShown = kPartsNotShown;

// The rig that UseRig made the program's; the skeleton reads its bones from
// here when it is built.
std::optional<Rig> g_rig;
// Its bounds, once worked out.
std::optional<WorldBounds> g_rigBounds;

}  // namespace

void UseRig(const Rig& rig) {
    g_rig = rig;
    g_rigBounds.reset();
    g_skeleton = CSkeletonEdit(g_rig->bones, g_rig->bind);
    g_mesh = CSkinnedMesh(g_skeleton, g_rig->vertices, g_rig->triangles);
    g_mesh.SetSkinning(g_rig->skinning);
    if (Deforms(g_rig->clips)) g_mesh.PrepareDeform();
    g_player.Reset(g_rig->bones, g_rig->clips, g_rig->ik.size(), PartsAtRest(*g_rig),
                   g_rig->vertices.size());
    g_ik.Reset(g_rig->ik);
    g_partsShown = kPartsNotShown;
}

const Rig& CurrentRig() {
    if (g_rig) return *g_rig;
    static const Rig builtIn = BuiltInRig();
    return builtIn;
}

const WorldBounds& CurrentRigBounds() {
    if (!g_rigBounds) g_rigBounds = RigBounds(CurrentRig());
    return *g_rigBounds;
}

void ShowClipParts() {
    if (g_player.PartsSet() == g_partsShown) return;
    g_partsShown = g_player.PartsSet();
    const PartsPose& parts = g_player.Parts();
    g_mesh.Deform(parts.deformed ? std::span<const Point2D>(parts.offsets)
                                 : std::span<const Point2D>{});
    g_parts.Look(parts.tints, parts.images, parts.order);
}

void ShowClipPartsAnew() { g_partsShown = kPartsNotShown; }

void ApplyClipPose() {
    if (!g_player.Posing()) return;
    g_player.ApplyTo(g_skeleton);
    // The rig's own character keeps the mix a clip last keyed: the panel
    // shows it, and it holds once the clip stops.
    ApplyKeyedMixes(g_ik.Constraints(), g_player.ConstraintMixes(), g_ik.Constraints());
}

}  // namespace skm
