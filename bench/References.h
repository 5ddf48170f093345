#pragma once

#include <Eigen/Geometry>
#include <glm/glm.hpp>
#include <span>
#include <vector>

#include "mesh/MeshVertex.h"
#include "skeleton/Bone.h"
#include "skeleton/Matrix2D.h"

// The same work written as a competent user of each library would write it,
// plus the floors: loops that do only the part no implementation can avoid.

// --- Skinning: sum of weight x (world x (inverseBind x bind)) per vertex ---

struct EigenVertex {
    Eigen::Vector2f bind;
    int boneIndex[4];
    float weight[4];
    int influenceCount;
};

struct EigenSkinning {
    std::vector<Eigen::AffineCompact2f> world;
    std::vector<Eigen::AffineCompact2f> inverseBind;
    std::vector<EigenVertex> vertices;
    std::vector<Eigen::Vector2f> skinned;

    EigenSkinning(std::span<const Bone> bones, std::span<const Matrix2D> inverse,
                  std::span<const MeshVertex> mesh);
    void Update();
};

struct GlmVertex {
    glm::vec2 bind;
    int boneIndex[4];
    float weight[4];
    int influenceCount;
};

struct GlmSkinning {
    // Three columns of two rows: the 2 x 3 affine matrix, applied to (x, y, 1).
    std::vector<glm::mat3x2> world;
    std::vector<glm::mat3x2> inverseBind;
    std::vector<GlmVertex> vertices;
    std::vector<glm::vec2> skinned;

    GlmSkinning(std::span<const Bone> bones, std::span<const Matrix2D> inverse,
                std::span<const MeshVertex> mesh);
    void Update();
};

// Reads every byte of every vertex record and writes its skinned position:
// the memory traffic of skinning, with no arithmetic to speak of.
void StreamVertices(std::span<MeshVertex> vertices);

// --- Forward kinematics over a flat tree, parents first --------------------

struct EigenKinematics {
    std::vector<int> parent;
    std::vector<Eigen::Vector2f> offset;
    std::vector<float> angle;
    std::vector<Eigen::AffineCompact2f> joint;
    std::vector<Eigen::AffineCompact2f> world;

    explicit EigenKinematics(std::span<const Bone> bones);
    void Update();
};

// Only the rounded, snapped double-precision cosine and sine of every angle.
void RotationsOnly(std::span<const Bone> bones, std::vector<float>& cosSin);
