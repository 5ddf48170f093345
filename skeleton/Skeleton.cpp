#include "skeleton/Skeleton.h"

#include <cassert>

bool CSkeleton::Init() {
    bones_.reserve(bones_.size() + setup_.size());
    for (const BoneSetup& row : setup_) {
        bones_.push_back(Bone{row.parent, row.x, row.y, row.angle, {}, {}});
    }
    UpdateTransforms();
    ComputeInverseBind();
    return true;
}

void CSkeleton::UpdateTransforms() {
    assert(!bones_.empty() && "a skeleton needs a root bone");
    assert(bones_[0].parent == -1 && "bone 0 must be the root");

    Bone& root = bones_[0];
    root.joint.SetIdentity();
    root.joint.SetTranslation(root.x, root.y);
    root.world.SetRotation(root.angle);
    root.world.SetTranslation(root.x, root.y);

    for (std::size_t i = 1; i < bones_.size(); ++i) {
        Bone& bone = bones_[i];
        assert(bone.parent >= 0 && static_cast<std::size_t>(bone.parent) < i &&
               "every parent must come before its children");
        const Matrix2D& parentWorld = bones_[static_cast<std::size_t>(bone.parent)].world;

        Matrix2D local;
        local.SetRotation(bone.angle);
        local.SetTranslation(bone.x, bone.y);
        bone.world = Multiply(parentWorld, local);

        // The joint frame: the parent's world axes, moved to this bone's joint.
        bone.joint.SetIdentity();
        bone.joint.SetTranslation(bone.x, bone.y);
        bone.joint = Multiply(parentWorld, bone.joint);
    }
}

void CSkeleton::ComputeInverseBind() {
    inverseBind_.reserve(inverseBind_.size() + bones_.size());
    for (const Bone& bone : bones_) {
        inverseBind_.push_back(RigidInverse(bone.joint));
    }
}

float& CSkeleton::Angle(std::size_t bone) {
    assert(bone < bones_.size());
    return bones_[bone].angle;
}
