#include "bench/References.h"

#include <cmath>

namespace {

Eigen::AffineCompact2f ToEigen(const Matrix2D& m) {
    Eigen::AffineCompact2f a;
    a.matrix() << m.m00, m.m01, m.m02, m.m10, m.m11, m.m12;
    return a;
}

glm::mat3x2 ToGlm(const Matrix2D& m) {
    // glm is column-major: each vec2 is a column.
    return glm::mat3x2(glm::vec2(m.m00, m.m10), glm::vec2(m.m01, m.m11), glm::vec2(m.m02, m.m12));
}

// The program's rotation rule (double-precision trig, rounded, tiny values
// snapped to 0): any implementation must follow it to give the same numbers.
float Snapped(double value) { return Matrix2D::RoundAndSnap(value); }

}  // namespace

EigenSkinning::EigenSkinning(std::span<const Bone> bones, std::span<const Matrix2D> inverse,
                             std::span<const MeshVertex> mesh) {
    for (const Bone& b : bones) world.push_back(ToEigen(b.world));
    for (const Matrix2D& m : inverse) inverseBind.push_back(ToEigen(m));
    for (const MeshVertex& v : mesh) {
        EigenVertex e{Eigen::Vector2f(v.x, v.y), {}, {}, v.influenceCount};
        for (int k = 0; k < 4; ++k) {
            e.boneIndex[k] = v.boneIndex[k];
            e.weight[k] = v.weight[k];
        }
        vertices.push_back(e);
    }
    skinned.resize(vertices.size());
}

void EigenSkinning::Update() {
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const EigenVertex& v = vertices[i];
        Eigen::Vector2f sum = Eigen::Vector2f::Zero();
        for (int k = 0; k < v.influenceCount; ++k) {
            const int b = v.boneIndex[k];
            // Spelled out: with Eigen 3.4, `transform * point` on a compact
            // affine transform is six times slower than this.
            const Eigen::Vector2f local =
                inverseBind[b].linear() * v.bind + inverseBind[b].translation();
            sum += v.weight[k] * (world[b].linear() * local + world[b].translation());
        }
        skinned[i] = v.influenceCount == 0 ? v.bind : sum;
    }
}

GlmSkinning::GlmSkinning(std::span<const Bone> bones, std::span<const Matrix2D> inverse,
                         std::span<const MeshVertex> mesh) {
    for (const Bone& b : bones) world.push_back(ToGlm(b.world));
    for (const Matrix2D& m : inverse) inverseBind.push_back(ToGlm(m));
    for (const MeshVertex& v : mesh) {
        GlmVertex g{glm::vec2(v.x, v.y), {}, {}, v.influenceCount};
        for (int k = 0; k < 4; ++k) {
            g.boneIndex[k] = v.boneIndex[k];
            g.weight[k] = v.weight[k];
        }
        vertices.push_back(g);
    }
    skinned.resize(vertices.size());
}

void GlmSkinning::Update() {
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const GlmVertex& v = vertices[i];
        glm::vec2 sum(0.0f);
        for (int k = 0; k < v.influenceCount; ++k) {
            const int b = v.boneIndex[k];
            const glm::vec2 local = inverseBind[b] * glm::vec3(v.bind, 1.0f);
            sum += v.weight[k] * (world[b] * glm::vec3(local, 1.0f));
        }
        skinned[i] = v.influenceCount == 0 ? v.bind : sum;
    }
}

void StreamVertices(std::span<MeshVertex> vertices) {
    for (MeshVertex& v : vertices) {
        const float weights = (v.weight[0] + v.weight[1]) + (v.weight[2] + v.weight[3]);
        const std::int32_t bones =
            v.boneIndex[0] ^ v.boneIndex[1] ^ v.boneIndex[2] ^ v.boneIndex[3] ^ v.influenceCount;
        v.skinnedX = v.x + weights;
        v.skinnedY = v.y + static_cast<float>(bones);
    }
}

EigenKinematics::EigenKinematics(std::span<const Bone> bones) {
    for (const Bone& b : bones) {
        parent.push_back(b.parent);
        offset.emplace_back(b.x, b.y);
        angle.push_back(b.angle);
    }
    joint.resize(bones.size());
    world.resize(bones.size());
}

void EigenKinematics::Update() {
    for (std::size_t i = 0; i < parent.size(); ++i) {
        const double a = angle[i];
        const float c = Snapped(std::cos(a));
        const float s = Snapped(std::sin(a));
        Eigen::AffineCompact2f local;
        local.linear() << c, -s, s, c;
        local.translation() = offset[i];
        if (parent[i] < 0) {
            joint[i] = Eigen::AffineCompact2f(Eigen::Translation2f(offset[i]));
            world[i] = local;
        } else {
            const Eigen::AffineCompact2f& p = world[static_cast<std::size_t>(parent[i])];
            world[i] = p * local;
            joint[i] = p * Eigen::Translation2f(offset[i]);
        }
    }
}

void RotationsOnly(std::span<const Bone> bones, std::vector<float>& cosSin) {
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const double a = bones[i].angle;
        cosSin[2 * i] = Snapped(std::cos(a));
        cosSin[2 * i + 1] = Snapped(std::sin(a));
    }
}
