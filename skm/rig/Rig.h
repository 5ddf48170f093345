#pragma once

#include <string>
#include <vector>

#include "skm/Export.h"
#include "skm/anim/Clip.h"
#include "skm/anim/PartPose.h"
#include "skm/ik/IkConstraints.h"
#include "skm/image/Image.h"
#include "skm/mesh/MeshPart.h"
#include "skm/mesh/MeshTriangle.h"
#include "skm/mesh/MeshVertex.h"
#include "skm/mesh/SkinnedMesh.h"
#include "skm/skeleton/Bone.h"

namespace skm {

// A picture the rig's parts show: its name, its file as the rig file names
// it (relative to the rig file's folder), where it was read from, and its
// pixels.
struct RigImage {
    std::string name;
    std::string file;
    std::string path;
    Image image;
};

// A rig: what CSkeleton and CSkinnedMesh are built from. Bones are parents
// first (bone 0 the only root, every other bone's parent an earlier bone);
// every influence names a bone and every triangle corner a vertex.
//
// The vertices and triangles are the rig's own, then each part's in the
// parts' order: a part's are runs of them, one after another, and its
// triangles name its own vertices only.
struct Rig {
    std::vector<BoneSetup> bones;
    std::vector<std::string> boneNames;  // one per bone; empty where unnamed
    std::vector<MeshVertex> vertices;    // bind positions and influences; skinned positions 0
    std::vector<MeshTriangle> triangles;
    std::vector<Clip> clips;  // every timeline names a bone; names unique
    SkinningMethod skinning = SkinningMethod::Linear;
    BindFrame bind = BindFrame::Joint;  // the frame the vertices are bound in
    std::vector<IkConstraint> ik;       // applied in this order
    std::vector<RigImage> images;       // names unique
    std::vector<MeshPart> parts;        // in draw order; names unique
};

// The rig the program shows when it is given none: the five-bone rest pose
// and the eight-vertex strip.
SKM_EXPORT Rig BuiltInRig();

// Each part as a clip's part timelines need it: its vertices and its look
// at rest.
SKM_EXPORT std::vector<PartRest> PartsAtRest(const Rig& rig);

// The bone called `name`, or -1.
SKM_EXPORT int FindBone(const Rig& rig, const std::string& name);

// How many of the vertices and triangles come before the parts': the rig's
// own.
SKM_EXPORT std::size_t OwnVertices(const Rig& rig);
SKM_EXPORT std::size_t OwnTriangles(const Rig& rig);

}  // namespace skm
