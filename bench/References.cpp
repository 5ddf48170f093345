#include "bench/References.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "skeleton/SnappedTrig.h"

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

SkinningBytes SkinningBytesOf(std::span<const MeshVertex> mesh) {
    SkinningBytes bytes;
    bytes.vertices.assign(mesh.begin(), mesh.end());
    for (const MeshVertex& v : mesh) {
        bytes.counts.push_back(static_cast<std::uint8_t>(v.influenceCount));
        for (int k = 0; k < v.influenceCount; ++k) {
            StreamedInfluence record{};
            record.words[0] = static_cast<std::uint32_t>(v.boneIndex[k]);
            record.words[1] = std::bit_cast<std::uint32_t>(v.weight[k]);
            record.words[2] = std::bit_cast<std::uint32_t>(v.x);
            record.words[3] = std::bit_cast<std::uint32_t>(v.y);
            bytes.influences.push_back(record);
        }
    }
    return bytes;
}

void SkinningFloor(SkinningBytes& bytes) {
    const StreamedInfluence* influence = bytes.influences.data();
    for (std::size_t i = 0; i < bytes.vertices.size(); ++i) {
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        for (const StreamedInfluence* end = influence + bytes.counts[i]; influence != end;
             ++influence) {
            x |= influence->words[0] | influence->words[2];
            y |= influence->words[1] | influence->words[3];
        }
        bytes.vertices[i].skinnedX = std::bit_cast<float>(x);
        bytes.vertices[i].skinnedY = std::bit_cast<float>(y);
    }
}

namespace {

// Reads (and, when `back`, writes again) `size` bytes at `data`, 4 KiB at a
// time, through one buffer.
void StreamThrough(void* data, std::size_t size, bool back) {
    alignas(64) static unsigned char chunk[4096];
    auto* bytes = static_cast<unsigned char*>(data);
    for (std::size_t at = 0; at < size; at += sizeof chunk) {
        const std::size_t n = std::min(sizeof chunk, size - at);
        std::memcpy(chunk, bytes + at, n);
        if (back) std::memcpy(bytes + at, chunk, n);
    }
}

}  // namespace

void SkinningStream::Run() {
    StreamThrough(bytes.influences.data(), bytes.influences.size() * sizeof(StreamedInfluence),
                  false);
    StreamThrough(bytes.counts.data(), bytes.counts.size(), false);
    StreamThrough(bytes.vertices.data(), bytes.vertices.size() * sizeof(MeshVertex), true);
}

EigenKinematics::EigenKinematics(std::span<const Bone> bones) {
    for (const Bone& b : bones) {
        parent.push_back(b.parent);
        offset.emplace_back(b.x, b.y);
        angle.push_back(b.angle);
    }
    cos.resize(bones.size());
    sin.resize(bones.size());
    joint.resize(bones.size());
    world.resize(bones.size());
}

// As an expert writes it with Eigen: the linear part times the rotation, and
// one translation shared by `world` and `joint`.
void EigenKinematics::Update() {
    SnappedCosSin(angle, cos, sin, FastestTrigPath());
    for (std::size_t i = 0; i < parent.size(); ++i) {
        const float c = cos[i];
        const float s = sin[i];
        Eigen::Matrix2f rotation;
        rotation << c, -s, s, c;
        if (parent[i] < 0) {
            world[i].linear() = rotation;
            world[i].translation() = offset[i];
            joint[i].linear().setIdentity();
            joint[i].translation() = offset[i];
        } else {
            const Eigen::AffineCompact2f& p = world[static_cast<std::size_t>(parent[i])];
            const Eigen::Vector2f at = p.linear() * offset[i] + p.translation();
            world[i].linear() = p.linear() * rotation;
            world[i].translation() = at;
            joint[i].linear() = p.linear();
            joint[i].translation() = at;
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

void FastRotations::Update(std::span<const Bone> bones) {
    for (std::size_t i = 0; i < bones.size(); ++i) angles[i] = bones[i].angle;
    SnappedCosSin(angles, cos, sin, FastestTrigPath());
}
