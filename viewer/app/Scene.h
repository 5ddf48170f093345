#pragma once

#include "skm/anim/Player.h"
#include "skm/ik/IkConstraints.h"
#include "skm/mesh/SkinnedMesh.h"
#include "skm/rig/Rig.h"
#include "skm/rig/RigBounds.h"
#include "viewer/draw/SkeletonEdit.h"
#include "viewer/draw/TexturedParts.h"

namespace skm {

// The scene the program shows: the rig in use and its own character, read
// and changed by the run's lifecycle, the viewer's controls, the panel and
// the frame callbacks alike.

// The program-wide objects. g_skeleton is constructed before g_mesh, which
// keeps its address, and g_mesh is destroyed first. The skeleton has no bones
// until RunApp has initiated the engine.
extern CSkeletonEdit g_skeleton;
extern CSkinnedMesh g_mesh;
// The rig's clips, played on g_skeleton; with no clips it does nothing.
extern CAnimationPlayer g_player;
// The rig's constraints, solved on g_skeleton's pose before every picture.
extern CIkConstraints g_ik;
// The rig's textured parts, drawn from g_mesh with the engine's textures of
// the rig's images, made once the engine is initiated.
extern CTexturedParts g_parts;

// Makes `rig` the one the program shows: g_skeleton and g_mesh are made
// anew from it (the skeleton gets its bones when RunApp builds it). Without
// a call, the built-in rig.
void UseRig(const Rig& rig);

// The rig the program shows: the last one given to UseRig, or the built-in.
const Rig& CurrentRig();

// RigBounds of CurrentRig, worked out the first time it is asked for and
// kept until UseRig: Home and the crowd frame by it without posing the rig
// again.
const WorldBounds& CurrentRigBounds();

// Hands the parts as g_player last set them (tints, images shown, draw
// order and deforms) to g_mesh and g_parts, where it has set them since they
// were last handed on. (A crowd's characters each play their own, handed to
// g_parts as each is drawn; g_mesh's bind data stays the rig's for them.)
void ShowClipParts();

// g_parts bound anew, at rest: the next ShowClipParts hands the clip's look
// on whether or not the player has set it since.
void ShowClipPartsAnew();

// The player's pose of this moment set on the skeleton, and the mixes the
// clip keys given to their constraints.
void ApplyClipPose();

}  // namespace skm
