#pragma once

#include <string>
#include <vector>

#include "anim/Clip.h"
#include "ik/IkConstraints.h"
#include "mesh/MeshTriangle.h"
#include "mesh/MeshVertex.h"
#include "mesh/SkinnedMesh.h"
#include "skeleton/Bone.h"

// A rig: what CSkeleton and CSkinnedMesh are built from. Bones are parents
// first (bone 0 the only root, every other bone's parent an earlier bone);
// every influence names a bone and every triangle corner a vertex.
struct Rig {
    std::vector<BoneSetup> bones;
    std::vector<std::string> boneNames;  // one per bone; empty where unnamed
    std::vector<MeshVertex> vertices;    // bind positions and influences; skinned positions 0
    std::vector<MeshTriangle> triangles;
    std::vector<Clip> clips;  // every timeline names a bone; names unique
    SkinningMethod skinning = SkinningMethod::Linear;
    std::vector<IkConstraint> ik;  // applied in this order
};

// The rig the program shows when it is given none: the five-bone rest pose
// and the eight-vertex strip.
Rig BuiltInRig();

// The bone called `name`, or -1.
int FindBone(const Rig& rig, const std::string& name);
