/*
 * Builds bone trees, weighted vertices and pose angles from seeded random numbers. Each function
 * owns a generator seeded from its argument, so its result depends on its arguments alone and not
 * on which function ran before. Adding, removing or reordering draws changes the data a seed
 * gives.
 */
#include "bench/Workloads.h"

#include <numbers>
#include <random>

namespace skm {

std::vector<BoneSetup> RandomTree(std::size_t bones, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> offset(0.5f, 2.0f);
    std::uniform_real_distribution<float> side(-0.5f, 0.5f);
    std::uniform_real_distribution<float> angle(-std::numbers::pi_v<float>,
                                                std::numbers::pi_v<float>);
    std::vector<BoneSetup> tree;
    tree.reserve(bones);
    // The root is added before the loop, so later bones have a parent to pick.
    tree.push_back({-1, 0.0f, 0.0f, angle(random)});
    for (std::size_t i = 1; i < bones; ++i) {
        // The upper bound i - 1 keeps parents before children: bone 3 hangs from 0, 1 or 2.
        std::uniform_int_distribution<std::int32_t> parent(0, static_cast<std::int32_t>(i - 1));
        // Braces evaluate left to right, which fixes the order of the draws.
        tree.push_back({parent(random), offset(random), side(random), angle(random)});
    }
    return tree;
}

std::vector<MeshVertex> RandomVertices(std::size_t count, int influences, std::size_t bones,
                                       unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> position(-10.0f, 10.0f);
    std::uniform_real_distribution<float> share(0.1f, 1.0f);
    // Needs at least one bone, or the range would end below its start.
    std::uniform_int_distribution<std::int32_t> bone(0, static_cast<std::int32_t>(bones - 1));
    std::vector<MeshVertex> vertices(count);
    for (MeshVertex& v : vertices) {
        v = MeshVertex{};
        v.x = position(random);
        v.y = position(random);
        float total = 0.0f;
        for (int k = 0; k < influences; ++k) {
            // Bones are drawn independently, so a vertex may name one twice.
            v.boneIndex[k] = bone(random);
            v.weight[k] = share(random);
            total += v.weight[k];
        }
        // Shares are at least 0.1, so the total is above zero; 0.2 and 0.6 become 0.25 and 0.75.
        for (int k = 0; k < influences; ++k) v.weight[k] /= total;
        v.influenceCount = influences;
    }
    return vertices;
}

std::vector<float> RandomAngles(std::size_t bones, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> angle(-std::numbers::pi_v<float>,
                                                std::numbers::pi_v<float>);
    std::vector<float> angles(bones);
    for (float& a : angles) a = angle(random);
    return angles;
}

}  // namespace skm
