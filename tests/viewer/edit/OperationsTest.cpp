/*
 * Makes edit operations on the repository's rigs and checks three promises: an edit changes what
 * it should, undo gives the opened rig back exactly, and a refused edit changes nothing. A table
 * of named cases feeds a parameterized test that does, undoes and redoes each one through an edit
 * document, with helpers measuring the mesh and weights before and after. Further tests apply and
 * revert operations directly, try edits that must be refused, and run seeded random sequences back
 * and forth. Where bones are moved at rest, the skinned vertices are expected to stay where they
 * show.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "skm/rig/RigFile.h"
#include "tests/support/SameRig.h"
#include "tests/viewer/edit/EditRigs.h"
#include "viewer/edit/Document.h"
#include "viewer/edit/Operation.h"
#include "viewer/weights/VertexWeights.h"

namespace skm {
namespace {

// make builds the operation anew for each run, so a run does not meet one that an earlier run has
// changed. rig is a file name in the rigs folder. name does more than label: the test's name is
// made from it, and AppliesUndoesAndRedoesExactly looks for the words bone, length and later in it
// to decide on a check, so a rewording can switch that check on or off.
struct Case {
    const char* name;
    const char* rig;
    std::function<Operation()> make;
    // What must hold of the rig after the edit, against the rig before.
    std::function<void(const Rig& before, const Rig& after)> check;
};

// The part `index` meshed anew from its picture: its vertices on the
// picture, within the quad it showed, its triangles its own, turning as
// the rest; and every other part just as it was, only moved along.
void ExpectMeshedOver(const Rig& before, const Rig& after, std::size_t index) {
    const MeshPart& was = before.parts[index];
    const MeshPart& part = after.parts[index];
    EXPECT_NE(part.uv.size(), was.uv.size());
    EXPECT_GT(part.triangleCount, 2u);
    const auto shownBefore = ShownAtRestSkinned(before);
    const auto shown = ShownAtRestSkinned(after);
    // The box starts inside out, at plus and minus 1e9, so the first vertex sets all four sides.
    // It encloses the old part as shown at rest.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (std::size_t k = 0; k < was.uv.size(); ++k) {
        const Point2D p = shownBefore[was.firstVertex + k];
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const float slack = 1e-3f;
    for (std::size_t k = 0; k < part.uv.size(); ++k) {
        EXPECT_GE(part.uv[k].u, 0.0f);
        EXPECT_LE(part.uv[k].u, 1.0f);
        EXPECT_GE(part.uv[k].v, 0.0f);
        EXPECT_LE(part.uv[k].v, 1.0f);
        // Vertices of all the parts share one array in the rig, so a part's own vertex k is found
        // at firstVertex + k.
        const Point2D p = shown[part.firstVertex + k];
        EXPECT_TRUE(p.x >= minX - slack && p.x <= maxX + slack && p.y >= minY - slack &&
                    p.y <= maxY + slack)
            << "vertex " << k << " at " << p.x << ", " << p.y;
    }
    // Each triangle of the new mesh turns as the part's old ones did.
    const auto turn = [](const Rig& rig, const std::vector<Point2D>& at, const MeshTriangle& t) {
        const Point2D a = at[static_cast<std::size_t>(t.v[0])];
        const Point2D b = at[static_cast<std::size_t>(t.v[1])];
        const Point2D c = at[static_cast<std::size_t>(t.v[2])];
        (void)rig;
        // Twice the triangle's signed area, whose sign tells which way it turns: corners (0,0),
        // (1,0), (0,1) give 1 * 1 - 0 * 0 = 1, and with the last two swapped 0 * 0 - 1 * 1 = -1.
        return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    };
    // The part's first old triangle stands for its whole mesh. Below, the product of old and new
    // is above 0 only when both have the same sign, so a flipped triangle fails, and so does one
    // squeezed to no area.
    const float oldTurn = turn(before, shownBefore, before.triangles[was.firstTriangle]);
    for (std::uint32_t t = 0; t < part.triangleCount; ++t) {
        const MeshTriangle& triangle = after.triangles[part.firstTriangle + t];
        for (const std::int32_t v : triangle.v) {
            // A triangle's corners index the rig's whole vertex array, so a new triangle must stay
            // inside its own part's range.
            EXPECT_GE(v, static_cast<std::int32_t>(part.firstVertex));
            EXPECT_LT(v, static_cast<std::int32_t>(part.firstVertex + part.uv.size()));
        }
        EXPECT_GT(turn(after, shown, triangle) * oldTurn, 0.0f) << "triangle " << t;
    }
    for (std::size_t q = 0; q < after.parts.size(); ++q) {
        if (q == index) continue;
        const MeshPart& other = after.parts[q];
        const MeshPart& old = before.parts[q];
        // The other parts' vertices may have moved along the array when this part changed size, so
        // each rig is read from its own firstVertex. The vertices are then compared byte for byte.
        ASSERT_EQ(other.uv.size(), old.uv.size());
        for (std::size_t k = 0; k < other.uv.size(); ++k) {
            EXPECT_EQ(std::memcmp(&after.vertices[other.firstVertex + k],
                                  &before.vertices[old.firstVertex + k], sizeof(MeshVertex)),
                      0);
        }
        for (std::uint32_t t = 0; t < other.triangleCount; ++t) {
            for (int c = 0; c < 3; ++c) {
                // Taking firstVertex off gives corners counted within the part: if a part's start
                // moves from 10 to 25, corner 12 becomes 27 and both come to 2.
                EXPECT_EQ(after.triangles[other.firstTriangle + t].v[c] -
                              static_cast<std::int32_t>(other.firstVertex),
                          before.triangles[old.firstTriangle + t].v[c] -
                              static_cast<std::int32_t>(old.firstVertex));
            }
        }
    }
}

// The parts listed (every part, when none is) weighed: each vertex's
// weights at least 0 and summing to 1, over at most four bones, every one
// of the first `bones` bones; the parts no longer bound whole.
void ExpectWeighed(const Rig& rig, const std::vector<std::size_t>& parts, std::int32_t bones) {
    std::vector<std::size_t> list = parts;
    if (list.empty()) {
        for (std::size_t p = 0; p < rig.parts.size(); ++p) list.push_back(p);
    }
    for (const std::size_t p : list) {
        const MeshPart& part = rig.parts[p];
        // -1 is the mark of a part that is not bound whole to one bone, as its vertices now carry
        // weights of their own.
        EXPECT_EQ(part.bone, -1) << part.name;
        for (std::size_t k = 0; k < part.uv.size(); ++k) {
            const MeshVertex& v = rig.vertices[part.firstVertex + k];
            ASSERT_GE(v.influenceCount, 1);
            ASSERT_LE(v.influenceCount, 4);
            float sum = 0.0f;
            for (int i = 0; i < v.influenceCount; ++i) {
                EXPECT_GE(v.weight[i], 0.0f);
                EXPECT_GE(v.boneIndex[i], 0);
                EXPECT_LT(v.boneIndex[i], bones);
                sum += v.weight[i];
            }
            EXPECT_NEAR(sum, 1.0f, 1e-5f) << part.name << " vertex " << k;
        }
    }
}

// The rig with one part's vertices left out of it, to compare the rest.
Rig Without(const Rig& rig, std::size_t part) {
    Rig less = rig;
    const MeshPart& p = rig.parts[part];
    // The vertices are blanked, not removed, so every index in the copy still fits. The part's
    // bone is set to 0 as well, because weighing turns it to -1 and that change belongs to the
    // part left out.
    for (std::size_t k = 0; k < p.uv.size(); ++k) less.vertices[p.firstVertex + k] = {};
    less.parts[part].bone = 0;
    return less;
}

// Built at the first call and kept, so the tests, their names and their count all read one list. A
// test's parameter is an index into it.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"add a child bone", "strip.json",
         [] {
             // After the parent and the name come x, y, the angle and the length. The bone goes to
             // the end of the list, so no existing bone changes its number.
             return Operation{AddBone{2, "hand", 1.0f, 0.5f, 0.25f, 1.5f}};
         },
         [](const Rig& before, const Rig& after) {
             ASSERT_EQ(after.bones.size(), before.bones.size() + 1);
             EXPECT_EQ(after.bones.back().parent, 2);
             EXPECT_EQ(after.boneNames.back(), "hand");
             EXPECT_EQ(after.bones.back().length, 1.5f);
         }},
        {"add an unnamed bone", "squid.json",
         [] {
             return Operation{AddBone{0, "", 0.0f, 1.0f}};
         },
         [](const Rig& before, const Rig& after) {
             ASSERT_EQ(after.bones.size(), before.bones.size() + 1);
         }},
        {"delete a bone in a chain", "strip.json", [] { return Operation{DeleteBone{2}}; },
         [](const Rig& before, const Rig& after) {
             ASSERT_EQ(after.bones.size(), before.bones.size() - 1);
             // The bones after the deleted one move down by one: the forearm goes from 3 to 2, and
             // hangs from 1, the deleted bone's parent. Its own rest must take in that of the
             // deleted bone for its world matrix to stay.
             EXPECT_EQ(after.boneNames[2], "forearm");
             EXPECT_EQ(after.bones[2].parent, 1);
             // The forearm keeps where it is at rest.
             ExpectNear(WorldAtRest(after)[2], WorldAtRest(before)[3], 1e-5f, "forearm");
         }},
        {"delete a bone a constraint names", "reach.json", [] { return Operation{DeleteBone{4}}; },
         [](const Rig&, const Rig& after) { EXPECT_TRUE(after.ik.empty()); }},
        {"delete a bone with timelines and parts", "squid.json",
         [] { return Operation{DeleteBone{1}}; },
         [](const Rig& before, const Rig& after) {
             ASSERT_EQ(after.bones.size(), before.bones.size() - 1);
             for (const Clip& clip : after.clips) {
                 for (const Timeline& t : clip.timelines) {
                     // A timeline still holding an old number could point past the shortened list
                     // of bones.
                     EXPECT_LT(t.bone, static_cast<std::int32_t>(after.bones.size()));
                 }
             }
         }},
        {"rename a bone", "tree.json",
         [] {
             return Operation{RenameBone{3, "branch"}};
         },
         [](const Rig&, const Rig& after) { EXPECT_EQ(after.boneNames[3], "branch"); }},
        {"re-parent onto an earlier bone", "tree.json",
         [] {
             return Operation{ReparentBone{7, 1}};
         },
         [](const Rig& before, const Rig& after) {
             // The new parent already stands before bone 7, so nothing is renumbered, and only the
             // bone's local rest changes to keep its world matrix and its child's.
             EXPECT_EQ(after.bones[7].parent, 1);
             ExpectNear(WorldAtRest(after)[7], WorldAtRest(before)[7], 1e-5f, "the bone");
             ExpectNear(WorldAtRest(after)[11], WorldAtRest(before)[11], 1e-5f, "its child");
         }},
        {"re-parent onto a later bone", "tree.json",
         [] {
             return Operation{ReparentBone{3, 10}};
         },
         [](const Rig& before, const Rig& after) {
             // The moved bones come after their new parent, and keep their
             // names, and their world rest.
             for (std::size_t i = 1; i < after.bones.size(); ++i) {
                 // Each bone after the root must have its parent before it in the list. Hanging
                 // bone 3 from bone 10 would break that, so the bone has to move behind its new
                 // parent and the numbers shift.
                 EXPECT_LT(after.bones[i].parent, static_cast<std::int32_t>(i));
             }
             // Bones are looked up by name from here on, since an index from before the edit may
             // now mean another bone.
             const int moved = FindBone(after, "left-bough");
             ASSERT_GE(moved, 0);
             EXPECT_EQ(after.bones[static_cast<std::size_t>(moved)].parent,
                       FindBone(after, "crown-top"));
             for (std::size_t i = 0; i < before.bones.size(); ++i) {
                 const int now = FindBone(after, before.boneNames[i]);
                 ASSERT_GE(now, 0);
                 ExpectNear(WorldAtRest(after)[static_cast<std::size_t>(now)],
                            WorldAtRest(before)[i], 1e-5f, before.boneNames[i]);
             }
         }},
        {"move, turn and scale a bone at rest", "strip.json",
         [] {
             return Operation{SetBoneRest{1, 2.5f, 0.5f, 0.3f, 1.25f, 0.8f}};
         },
         [](const Rig&, const Rig& after) {
             EXPECT_EQ(after.bones[1].x, 2.5f);
             EXPECT_EQ(after.bones[1].angle, 0.3f);
             EXPECT_EQ(after.bones[1].scaleY, 0.8f);
         }},
        {"move a bone of a part", "squid.json",
         [] {
             return Operation{SetBoneRest{2, 0.5f, -0.25f, 0.7f, 1.0f, 1.0f}};
         },
         [](const Rig&, const Rig& after) { EXPECT_EQ(after.bones[2].angle, 0.7f); }},
        {"set a bone's length", "strip.json",
         [] {
             return Operation{SetBoneLength{3, 2.25f}};
         },
         [](const Rig&, const Rig& after) { EXPECT_EQ(after.bones[3].length, 2.25f); }},
        {"add an image as a part", "squid.json",
         [] {
             AddImagePart add;
             add.path = "squid-glow.png";
             add.scale = 0.02f;
             add.bone = 2;
             return Operation{add};
         },
         [](const Rig& before, const Rig& after) {
             ASSERT_EQ(after.parts.size(), before.parts.size() + 1);
             const MeshPart& part = after.parts.back();
             EXPECT_EQ(part.bone, 2);
             EXPECT_EQ(part.uv.size(), 4u);
             EXPECT_EQ(part.triangleCount, 2u);
             // The image was the rig's already: reused.
             EXPECT_EQ(after.images.size(), before.images.size());
             // The quad is the picture's size at the scale, centred on the
             // bone's joint at rest.
             const auto shown = ShownAtRestSkinned(after);
             const RigImage& image = after.images[static_cast<std::size_t>(part.image)];
             // Corners 0 and 2 lie opposite each other, top left and bottom right with y pointing
             // up. At a scale of 0.02 a picture 100 pixels wide shows 2 units wide.
             const Point2D a = shown[part.firstVertex];
             const Point2D c = shown[part.firstVertex + 2];
             EXPECT_NEAR(c.x - a.x, 0.02f * static_cast<float>(image.image.width), 1e-4f);
             EXPECT_NEAR(a.y - c.y, 0.02f * static_cast<float>(image.image.height), 1e-4f);
             const Matrix2D joint = WorldAtRest(after)[2];
             EXPECT_NEAR((a.x + c.x) / 2, joint.m02, 1e-4f);
             EXPECT_NEAR((a.y + c.y) / 2, joint.m12, 1e-4f);
         }},
        {"move a part up the draw order", "squid.json",
         [] {
             return Operation{ReorderPart{1, 8}};
         },
         [](const Rig& before, const Rig& after) {
             // The part is taken out and put in at place 8, so parts 2 to 8 each move down by one
             // and old part 2 now stands at 1.
             EXPECT_EQ(after.parts[8].name, before.parts[1].name);
             EXPECT_EQ(after.parts[1].name, before.parts[2].name);
         }},
        {"move a part down the draw order", "squid.json",
         [] {
             return Operation{ReorderPart{9, 0}};
         },
         [](const Rig& before, const Rig& after) {
             EXPECT_EQ(after.parts[0].name, before.parts[9].name);
         }},
        {"hide a part", "squid.json",
         [] {
             return Operation{SetPartHidden{3, true}};
         },
         [](const Rig&, const Rig& after) { EXPECT_TRUE(after.parts[3].hidden); }},
        {"tint a part", "squid.json",
         [] {
             return Operation{SetPartTint{4, 0x80FF2040u}};
         },
         [](const Rig&, const Rig& after) { EXPECT_EQ(after.parts[4].tint, 0x80FF2040u); }},
        {"blend a part", "squid.json",
         [] {
             return Operation{SetPartBlend{5, DrawBlend::Additive}};
         },
         [](const Rig&, const Rig& after) {
             EXPECT_EQ(after.parts[5].blend, DrawBlend::Additive);
         }},
        {"move a part's vertices", "squid.json",
         [] {
             // The vertices are numbered within the part, and the move is given in the space where
             // the mesh shows, whatever bones the vertices hang from; so the check reads skinned
             // positions.
             return Operation{MovePartVertices{6, {0, 3, 5}, 0.25f, -0.5f}};
         },
         [](const Rig& before, const Rig& after) {
             const auto was = ShownAtRestSkinned(before);
             const auto now = ShownAtRestSkinned(after);
             const std::uint32_t first = after.parts[6].firstVertex;
             for (const std::uint32_t v : {0u, 3u, 5u}) {
                 EXPECT_NEAR(now[first + v].x - was[first + v].x, 0.25f, 1e-4f);
                 EXPECT_NEAR(now[first + v].y - was[first + v].y, -0.5f, 1e-4f);
             }
             EXPECT_EQ(now[first + 1].x, was[first + 1].x);
         }},
        {"mesh a part from its picture", "squid.json",
         [] {
             // After the part come the alpha threshold, the outline tolerance and the mesh
             // spacing; the next case uses a spacing of 0, which is accepted too.
             return Operation{MeshPartFromImage{6, 0.5f, 1.0f, 40.0f}};
         },
         [](const Rig& before, const Rig& after) { ExpectMeshedOver(before, after, 6); }},
        {"mesh a part bound whole to a bone", "squid.json",
         [] {
             return Operation{MeshPartFromImage{4, 0.25f, 0.5f, 0.0f}};
         },
         [](const Rig& before, const Rig& after) {
             ExpectMeshedOver(before, after, 4);
             const MeshPart& part = after.parts[4];
             // A part bound whole to a bone stays so after meshing, and each vertex of the new
             // mesh must name that same bone, 2.
             EXPECT_EQ(part.bone, 2);
             for (std::size_t k = 0; k < part.uv.size(); ++k) {
                 EXPECT_EQ(after.vertices[part.firstVertex + k].boneIndex[0], 2);
             }
         }},
        {"weigh every part by bone heat", "squid.json", [] { return Operation{AutoWeights{}}; },
         [](const Rig& before, const Rig& after) {
             // Weighing changes which bones hold a vertex, not where it shows at rest. The 28
             // below is the rig's count of bones.
             ExpectNear(ShownAtRestSkinned(after), ShownAtRestSkinned(before), 1e-4f, "at rest");
             ExpectWeighed(after, {}, 28);
         }},
        {"weigh a part by biharmonic weights of two bones", "squid.json",
         [] {
             // Part 6 is listed twice and the bones run backwards, so repeats and order are
             // covered as well.
             return Operation{AutoWeights{{6, 6}, {1, 0}, WeightMethod::Biharmonic}};
         },
         [](const Rig& before, const Rig& after) {
             ExpectNear(ShownAtRestSkinned(after), ShownAtRestSkinned(before), 1e-4f, "at rest");
             ExpectWeighed(after, {6}, 2);
             EXPECT_EQ(RigDifference(Without(after, 6), Without(before, 6)), "");
         }},
        {"paint a part's weights", "squid.json",
         [] {
             PaintWeights paint;
             paint.part = 6;
             paint.bone = 2;
             paint.mode = BrushMode::Add;
             paint.radius = 0.6f;
             paint.strength = 0.8f;
             paint.dabs = {{-0.4f, 0.3f}, {-0.3f, 0.2f}};
             paint.locked = {1};
             return Operation{paint};
         },
         [](const Rig& before, const Rig& after) {
             ExpectNear(ShownAtRestSkinned(after), ShownAtRestSkinned(before), 1e-4f, "at rest");
             const MeshPart& part = after.parts[6];
             const std::span<const MeshVertex> was(before.vertices.data() + part.firstVertex,
                                                   part.uv.size());
             const std::span<const MeshVertex> now(after.vertices.data() + part.firstVertex,
                                                   part.uv.size());
             // Spreads each vertex's short list of influences into a weight for every bone, so the
             // two rigs can be compared by bone, whatever order the influences stand in.
             const VertexWeights a = ReadInfluences(was, before.bones.size());
             const VertexWeights b = ReadInfluences(now, after.bones.size());
             const auto shown = ShownAtRestSkinned(after);
             int raised = 0;
             for (std::size_t k = 0; k < part.uv.size(); ++k) {
                 const Point2D p = shown[part.firstVertex + k];
                 // The distance to the nearer of the two dabs; their centres are at (-0.4, 0.3)
                 // and (-0.3, 0.2), hence the signs.
                 const float d = std::min(std::hypot(p.x + 0.4f, p.y - 0.3f),
                                          std::hypot(p.x + 0.3f, p.y - 0.2f));
                 // Out of reach of both dabs, at the radius of 0.6 or more, a vertex keeps its
                 // exact bytes, not just about the same weights.
                 if (d >= 0.6f) {
                     EXPECT_EQ(std::memcmp(&was[k], &now[k], sizeof(MeshVertex)), 0) << k;
                     continue;
                 }
                 // Bone 1 is locked, so what bone 2 gains must come from the other bones while the
                 // sum stays 1.
                 EXPECT_NEAR(b.At(k, 1), a.At(k, 1), 1e-6f) << "locked, vertex " << k;
                 raised += b.At(k, 2) > a.At(k, 2) ? 1 : 0;
                 float sum = 0.0f;
                 for (const float w : b.Vertex(k)) sum += w;
                 EXPECT_NEAR(sum, 1.0f, 1e-5f) << k;
             }
             // Without at least one raised vertex, a brush that did nothing would pass.
             EXPECT_GT(raised, 0);
         }},
    };
    return cases;
}

class EveryOperation : public ::testing::TestWithParam<std::size_t> {};

// Each kind: applied, undone, redone, each giving the exact rig; the rig it
// gives writes and reads back as itself; and at rest the mesh stays where
// it was, wherever the bones went.
TEST_P(EveryOperation, AppliesUndoesAndRedoesExactly) {
    const Case& c = Cases()[GetParam()];
    SCOPED_TRACE(c.name);
    const Rig opened = LoadRepoRig(c.rig);
    CEditDocument document(opened, RepoPath(c.rig));
    std::string error;
    ASSERT_TRUE(document.Do(c.make(), error)) << error;
    EXPECT_TRUE(document.Unsaved());
    // A copy, so the edited state can still be compared after undo and redo have changed the
    // document.
    const Rig edited = document.GetRig();
    // A case has to change something, or the undo below would prove nothing.
    EXPECT_NE(RigDifference(edited, opened), "");
    c.check(opened, edited);

    const RigLoad back =
        ParseRig(RigToJson(edited), RepoPath(c.rig), std::string(SKM_SOURCE_DIR) + "/rigs");
    ASSERT_TRUE(back.rig) << back.error;
    EXPECT_EQ(RigDifference(*back.rig, edited), "");

    const std::string kind = c.name;
    // Picks by their names the cases in which the mesh must stay put at rest: those with bone in
    // the name, without length or later, whose edit keeps the counts of vertices and bones. So
    // "move, turn and scale a bone at rest" is checked and "add a child bone" is not, as its bone
    // count grows.
    if (kind.find("bone") != std::string::npos && kind.find("length") == std::string::npos &&
        edited.vertices.size() == opened.vertices.size() &&
        edited.bones.size() == opened.bones.size() && kind.find("later") == std::string::npos) {
        ExpectNear(ShownAtRestSkinned(edited), ShownAtRestSkinned(opened), 1e-4f, "at rest");
    }

    ASSERT_TRUE(document.Undo());
    EXPECT_EQ(RigDifference(document.GetRig(), opened), "");
    EXPECT_EQ(RigToJson(document.GetRig()), RigToJson(opened));
    EXPECT_FALSE(document.Unsaved());
    ASSERT_TRUE(document.Redo());
    EXPECT_EQ(RigDifference(document.GetRig(), edited), "");
    EXPECT_TRUE(document.Unsaved());
    // Undone a second time, because an edit that was redone has to be just as undoable as it was
    // at first.
    ASSERT_TRUE(document.Undo());
    EXPECT_EQ(RigDifference(document.GetRig(), opened), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryOperation, ::testing::Range<std::size_t>(0, Cases().size()),
                         [](const auto& info) {
                             std::string name = Cases()[info.param].name;
                             for (char& ch : name) {
                                 // A parameterized test's name takes letters, digits and
                                 // underscores only, so "move, turn and scale a bone at rest"
                                 // becomes move__turn_and_scale_a_bone_at_rest; two case names
                                 // must still differ after this. The cast is needed because
                                 // isalnum is undefined for a negative char.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

// A bone moved, deleted or re-parented at rest, vertices bound in the
// bones' world frame and blended over several bones: the mesh stays.
TEST(RestEdits, KeepTheMeshWhereItIsAtRest) {
    for (const auto& [bind, skinning] :
         {std::pair{BindFrame::Joint, SkinningMethod::Linear},
          std::pair{BindFrame::World, SkinningMethod::Linear},
          std::pair{BindFrame::Joint, SkinningMethod::DualComplex}}) {
        SCOPED_TRACE(std::string(bind == BindFrame::World ? "world frame" : "joint frame") +
                     (skinning == SkinningMethod::DualComplex ? ", dual-complex" : ", linear"));
        Rig rig = LoadRepoRig("strip.json");
        // The frame is switched without converting the vertices, so the rig may show another shape
        // than in its file. The reference positions are therefore taken after both settings are in
        // place, once for each combination.
        rig.bind = bind;
        rig.skinning = skinning;
        const auto shown = ShownAtRestSkinned(rig);
        // Each operation is copied into op, as applying it stores in it what RevertOperation
        // needs, which is handed nothing but the operation and the rig.
        for (Operation op : {Operation{SetBoneRest{2, 1.0f, 1.0f, -0.8f, 1.0f, 1.0f}},
                             Operation{SetBoneRest{0, 3.0f, -2.0f, 1.2f, 1.0f, 1.0f}},
                             Operation{DeleteBone{1}}, Operation{ReparentBone{2, 0}}}) {
            Rig edited = rig;
            std::string error;
            ASSERT_TRUE(ApplyOperation(op, edited, error)) << error;
            ExpectNear(ShownAtRestSkinned(edited), shown, 2e-4f, "at rest");
            RevertOperation(op, edited);
            EXPECT_EQ(RigDifference(edited, rig), "");
        }
        // A unit dual complex number holds a turn and a shift but no scale, so this edit is tried
        // with linear skinning only.
        if (skinning == SkinningMethod::Linear) {
            // A scale at rest, which the linear blend keeps too.
            Operation op{SetBoneRest{2, 1.0f, 1.0f, -0.8f, 1.5f, 0.5f}};
            Rig edited = rig;
            std::string error;
            ASSERT_TRUE(ApplyOperation(op, edited, error)) << error;
            ExpectNear(ShownAtRestSkinned(edited), shown, 2e-4f, "scaled at rest");
        }
    }
}

// What deleting a bone does to the weights: its weight passes to its
// parent, merged where the parent had one.
TEST(RestEdits, DeletingABonePassesItsWeightsToItsParent) {
    Rig rig = LoadRepoRig("strip.json");
    Operation op{DeleteBone{2}};
    Rig edited = rig;
    std::string error;
    ASSERT_TRUE(ApplyOperation(op, edited, error)) << error;
    // Old bones 1 and 2 together must weigh what bone 1 weighs afterwards: a vertex with 0.3 on
    // bone 1 and 0.5 on bone 2 ends with 0.8 on bone 1.
    for (std::size_t v = 0; v < rig.vertices.size(); ++v) {
        float before = 0.0f;
        float after = 0.0f;
        for (int k = 0; k < rig.vertices[v].influenceCount; ++k) {
            const std::int32_t b = rig.vertices[v].boneIndex[k];
            if (b == 1 || b == 2) before += rig.vertices[v].weight[k];
        }
        for (int k = 0; k < edited.vertices[v].influenceCount; ++k) {
            // Old bone 3 is bone 2 now, so an influence still naming 3 would point at no bone.
            EXPECT_NE(edited.vertices[v].boneIndex[k], 3) << "vertex " << v;
            if (edited.vertices[v].boneIndex[k] == 1) after += edited.vertices[v].weight[k];
        }
        EXPECT_FLOAT_EQ(after, before) << "vertex " << v;
    }
}

// Timelines made in another order than a rig file is read in (as an edit
// may add them) come back in that order when an edit that renumbers bones
// or parts is undone.
TEST(RestEdits, UndoGivesTheClipsBackInTheirOwnOrder) {
    Rig rig = LoadRepoRig("squid.json");
    Clip clip;
    clip.name = "made";
    clip.duration = 1.0f;
    const Curve linear{};
    // Bone 12 is put before bone 4, and part 5 before part 2, so an undo that left the timelines
    // sorted by number would show as a difference.
    clip.timelines.push_back({12, Channel::Rotate, {{0.0f, 0.5f, 0.0f, linear}}});
    clip.timelines.push_back({4, Channel::Rotate, {{0.0f, 0.25f, 0.0f, linear}}});
    clip.parts.push_back({5, PartChannel::Tint, {{0.0f, 0xFF00FF00u, -1, linear}}, {}});
    clip.parts.push_back({2, PartChannel::Tint, {{0.0f, 0xFFFF0000u, -1, linear}}, {}});
    rig.clips.push_back(clip);
    // Hanging bone 4 from bone 12 forces bones to be renumbered, and moving part 1 to place 8
    // turns parts 2 and 5 into 1 and 4, so both kinds of timeline are rewritten and must come
    // back.
    for (Operation op : {Operation{ReparentBone{4, 12}}, Operation{ReorderPart{1, 8}}}) {
        Rig edited = rig;
        std::string error;
        ASSERT_TRUE(ApplyOperation(op, edited, error)) << error;
        RevertOperation(op, edited);
        EXPECT_EQ(RigDifference(edited, rig), "") << op.index();
    }
}

// says is a piece of the expected message, searched for anywhere in it, so an entry may leave out
// the parts of the message it does not care about.
struct Refusal {
    const char* rig;
    Operation op;
    const char* says;
};

// Edits that cannot be made: a clear message, and the rig as it was.
TEST(RestEdits, RefusesWhatCannotBeDoneAndChangesNothing) {
    // Many entries sit just past the last accepted value: bone 12 of a rig with 12, part 11 of 11,
    // vertex 4 of a part with 4, a name of 101 characters where 100 is the limit, an outline
    // tolerance of 17 where 16 is. Hanging a bone from itself and hanging it from a bone below it
    // are refused alike, as either would make a loop.
    const std::vector<Refusal> refusals = {
        {"tree.json", AddBone{12, "x"}, "bones[12]: no such bone; the rig has 12"},
        {"tree.json", AddBone{0, "trunk"}, "is already the name of bones[1]"},
        {"tree.json", AddBone{0, "x", std::numeric_limits<float>::infinity()},
         "x: inf is not a finite"},
        {"tree.json", AddBone{0, "x", 0, 0, 0, -2.0f}, "a bone's length is 0 or more"},
        {"tree.json", RenameBone{2, "crown"}, "is already the name of bones[5]"},
        {"tree.json", RenameBone{2, ""}, "a name is 1 to 100 characters"},
        {"tree.json", RenameBone{2, std::string(101, 'a')},
         "a name is 1 to 100 characters, found 101"},
        {"tree.json", RenameBone{-1, "x"}, "bones[-1]: no such bone"},
        {"tree.json", DeleteBone{0}, "the root bone stays"},
        {"tree.json", DeleteBone{40}, "bones[40]: no such bone"},
        {"tree.json", ReparentBone{2, 7}, "a bone cannot hang from its own"},
        {"tree.json", ReparentBone{3, 3}, "a bone cannot hang from its own"},
        {"tree.json", ReparentBone{0, 3}, "the root bone hangs from nothing"},
        {"tree.json", ReparentBone{3, 2}, "hangs from bones[2] already"},
        {"reach.json", ReparentBone{4, 3}, "would leave"},
        {"tree.json", SetBoneRest{1, 0, 0, 0, 0.0f, 1.0f}, "a rest scale is not 0"},
        {"tree.json", SetBoneRest{1, std::nanf(""), 0, 0, 1, 1}, "bones[1].x: nan is not a finite"},
        {"tree.json", SetBoneLength{1, -0.5f}, "a bone's length is 0 or more"},
        {"squid.json", AddImagePart{"no-such.png", 0.01f, 0, ""}, "no-such.png: cannot open it"},
        {"squid.json", AddImagePart{"squid.json", 0.01f, 0, ""}, "squid.json: not a PNG"},
        {"squid.json", AddImagePart{"squid.png", 0.0f, 0, ""}, "scale: 0.000000 is not a scale"},
        {"squid.json", AddImagePart{"squid.png", 0.01f, 99, ""}, "bone: 99 names no bone"},
        {"squid.json", AddImagePart{"squid.png", 0.01f, 0, "mantle"},
         "is already the name of a part"},
        {"squid.json", ReorderPart{11, 0}, "parts[11]: no such part; the rig has 11"},
        {"squid.json", ReorderPart{1, 11}, "11 is no place in the draw order of 11 parts"},
        {"squid.json", SetPartHidden{-2, true}, "parts[-2]: no such part"},
        {"squid.json", SetPartTint{20, 0}, "parts[20]: no such part"},
        {"squid.json", SetPartBlend{0, static_cast<DrawBlend>(7)}, "is no blend"},
        {"squid.json", MovePartVertices{4, {0, 4}, 1.0f, 0.0f},
         "parts[4].vertices[4]: no such vertex; the part has 4"},
        {"squid.json", MovePartVertices{4, {0}, std::numeric_limits<float>::infinity(), 0.0f},
         "is not finite"},
        {"squid.json", MeshPartFromImage{11, 0.5f, 0.5f, 0.0f}, "parts[11]: no such part"},
        {"squid.json", MeshPartFromImage{6, 0.0f, 0.5f, 0.0f},
         "parts[6]: the alpha threshold 0 is not in (0, 1]"},
        {"squid.json", MeshPartFromImage{6, 0.5f, 17.0f, 0.0f},
         "parts[6]: the outline tolerance 17 is not 0 to 16"},
        {"squid.json", MeshPartFromImage{6, 0.5f, 0.5f, 2.0f}, "parts[6]: the mesh spacing 2"},
        {"squid.json", AutoWeights{{3, 12}, {}, WeightMethod::Heat}, "parts[12]: no such part"},
        {"squid.json", AutoWeights{{}, {0, 28}, WeightMethod::Heat},
         "bones[1]: 28 names no bone; the rig has 28"},
        {"squid.json", AutoWeights{{}, {}, static_cast<WeightMethod>(5)}, "is no method"},
        {"squid.json", PaintWeights{6, 1, BrushMode::Add, 0.5f, 0.5f, 1.0f, {}, {}},
         "dabs: a stroke has at least one dab"},
        {"squid.json", PaintWeights{6, 1, BrushMode::Add, 0.5f, 0.5f, 1.0f, {{0, 0}}, {1}},
         "parts[6]: bone 1 is locked"},
        {"squid.json", PaintWeights{6, 1, BrushMode::Add, 0.0f, 0.5f, 1.0f, {{0, 0}}, {}},
         "the brush's radius must be above 0"},
        {"squid.json", PaintWeights{6, 30, BrushMode::Add, 0.5f, 0.5f, 1.0f, {{0, 0}}, {}},
         "bone: 30 names no bone"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.says);
        const Rig opened = LoadRepoRig(r.rig);
        CEditDocument document(opened, RepoPath(r.rig));
        std::string error;
        EXPECT_FALSE(document.Do(r.op, error));
        EXPECT_NE(error.find(r.says), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(RigDifference(document.GetRig(), opened), "");
        EXPECT_FALSE(document.Unsaved());
        EXPECT_FALSE(document.CanUndo());
    }
}

// A random sequence of edits of every kind, undone to the start, gives
// the opened rig back bit for bit; redone to the end, the rig it made.
TEST(RestEdits, ARandomSequenceUndoneGivesTheOpenedRigBack) {
    for (const char* name : {"squid.json", "reach.json", "tree.json"}) {
        SCOPED_TRACE(name);
        const Rig opened = LoadRepoRig(name);
        CEditDocument document(opened, RepoPath(name));
        std::mt19937 random(20261225);
        const auto pick = [&](std::size_t n) {
            // An index from 0 to n - 1. For an empty list it gives 0, where n - 1 would wrap round
            // to the largest size; that 0 then names nothing, and the edit is refused.
            return static_cast<std::int32_t>(
                std::uniform_int_distribution<std::size_t>(0, n ? n - 1 : 0)(random));
        };
        const auto real = [&](float lo, float hi) {
            return std::uniform_real_distribution<float>(lo, hi)(random);
        };
        int done = 0;
        for (int step = 0; step < 300; ++step) {
            const Rig& rig = document.GetRig();
            const std::size_t bones = rig.bones.size();
            const std::size_t parts = rig.parts.size();
            // Made where it is returned: GCC 12 at -O2 takes a variant
            // assigned case by case for one read uninitialised.
            const auto make = [&]() -> Operation {
                // Twelve draws for eleven cases and the default, so each kind of edit here is
                // equally likely.
                switch (pick(12)) {
                    case 0:
                        // The step number keeps these names from repeating, while the rename below
                        // picks from only 40 names and so can run into one in use and be refused.
                        return AddBone{pick(bones), "b" + std::to_string(step), real(-2, 2),
                                       real(-2, 2), real(-3, 3)};
                    case 1:
                        return DeleteBone{pick(bones)};
                    case 2:
                        return RenameBone{pick(bones), "n" + std::to_string(pick(40))};
                    case 3:
                        return ReparentBone{pick(bones), pick(bones)};
                    case 4:
                        return SetBoneRest{pick(bones), real(-3, 3),   real(-3, 3),
                                           real(-3, 3), real(0.5f, 2), real(0.5f, 2)};
                    case 5:
                        return SetBoneLength{pick(bones), real(0, 4)};
                    case 6:
                        return AddImagePart{"squid-glow.png", real(0.005f, 0.02f), pick(bones), ""};
                    case 7:
                        return ReorderPart{pick(parts), pick(parts)};
                    case 8:
                        return SetPartHidden{pick(parts), pick(2) == 1};
                    case 9:
                        return SetPartTint{pick(parts), static_cast<std::uint32_t>(random())};
                    case 10:
                        return SetPartBlend{pick(parts),
                                            pick(2) ? DrawBlend::Additive : DrawBlend::Normal};
                    default:
                        return MovePartVertices{pick(parts), {0, 1}, real(-1, 1), real(-1, 1)};
                }
            };
            const Operation op = make();
            std::string error;
            if (document.Do(op, error)) ++done;
            // About one step in five takes back the latest edit, so a new edit also gets recorded
            // after an undo. pick comes first in the condition, so a number is drawn whether or
            // not there is anything to undo.
            if (pick(5) == 0 && document.CanUndo()) document.Undo();
        }
        EXPECT_GT(done, 150);
        const Rig edited = document.GetRig();
        const RigLoad back =
            ParseRig(RigToJson(edited), RepoPath(name), std::string(SKM_SOURCE_DIR) + "/rigs");
        ASSERT_TRUE(back.rig) << back.error;
        EXPECT_EQ(RigDifference(*back.rig, edited), "");
        std::size_t undone = 0;
        while (document.Undo()) ++undone;
        EXPECT_EQ(undone, document.History().Steps());
        EXPECT_EQ(RigDifference(document.GetRig(), opened), "");
        EXPECT_EQ(RigToJson(document.GetRig()), RigToJson(opened));
        EXPECT_FALSE(document.Unsaved());
        while (document.Redo()) {
        }
        EXPECT_EQ(RigDifference(document.GetRig(), edited), "");
    }
}

// The picture's edits mixed with edits of the bones at rest and of the
// vertices, at random, undone to the start: the opened rig bit for bit.
TEST(PictureEdits, ARandomSequenceUndoneGivesTheOpenedRigBack) {
    const Rig opened = LoadRepoRig("squid.json");
    CEditDocument document(opened, RepoPath("squid.json"));
    std::mt19937 random(20261226);
    const auto pick = [&](std::size_t n) {
        return static_cast<std::int32_t>(
            std::uniform_int_distribution<std::size_t>(0, n ? n - 1 : 0)(random));
    };
    const auto real = [&](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(random);
    };
    int done = 0;
    std::vector<int> made(std::variant_size_v<Operation>, 0);
    for (int step = 0; step < 60; ++step) {
        const Rig& rig = document.GetRig();
        const std::size_t bones = rig.bones.size();
        const std::size_t parts = rig.parts.size();
        const auto make = [&]() -> Operation {
            switch (pick(6)) {
                case 0:
                    // Threshold and tolerance stay within what the operation accepts, above 0 to 1
                    // and 0 to 16; half the time the spacing is 0.
                    return MeshPartFromImage{pick(parts), real(0.2f, 0.9f), real(0.0f, 2.0f),
                                             pick(2) ? 0.0f : real(8.0f, 60.0f)};
                case 1:
                    // The picks may repeat a part or a bone, and half the time the bone list is
                    // empty. One draw in three takes the biharmonic method.
                    return AutoWeights{
                        {pick(parts), pick(parts)},
                        pick(2) ? std::vector<std::int32_t>{}
                                : std::vector<std::int32_t>{pick(bones), pick(bones), pick(bones)},
                        pick(3) == 0 ? WeightMethod::Biharmonic : WeightMethod::Heat};
                case 2: {
                    PaintWeights paint;
                    paint.part = pick(parts);
                    paint.bone = pick(bones);
                    paint.mode = static_cast<BrushMode>(pick(4));
                    paint.radius = real(0.1f, 1.5f);
                    paint.strength = real(0.0f, 1.0f);
                    paint.value = real(0.0f, 1.0f);
                    // Counting down to 0 inclusive gives 1 to 4 dabs: a pick of 0 makes one, a
                    // pick of 3 makes four. A stroke with no dab would be refused.
                    for (int d = pick(4); d >= 0; --d)
                        paint.dabs.push_back({real(-3, 3), real(-6, 2)});
                    // The locked bone can be the very one being painted, which is refused.
                    if (pick(2)) paint.locked = {pick(bones)};
                    return paint;
                }
                case 3:
                    return SetBoneRest{pick(bones), real(-2, 2),   real(-2, 2),
                                       real(-3, 3), real(0.5f, 2), real(0.5f, 2)};
                case 4:
                    // Leaves out the root, which cannot be deleted: with 28 bones this gives 1 to
                    // 27. Should only the root be left, pick(0) gives 0 and bone 1 is asked for,
                    // which does not exist.
                    return DeleteBone{1 + pick(bones - 1)};
                default:
                    return MovePartVertices{pick(parts), {0, 2}, real(-1, 1), real(-1, 1)};
            }
        };
        std::string error;
        Operation op = make();
        const std::size_t kind = op.index();
        if (document.Do(std::move(op), error)) {
            ++done;
            ++made[kind];
        }
        if (pick(5) == 0 && document.CanUndo()) document.Undo();
    }
    EXPECT_GT(done, 30);
    for (const Operation& kind :
         {Operation{MeshPartFromImage{}}, Operation{AutoWeights{}}, Operation{PaintWeights{}}}) {
        // The total above could be met by the bone and vertex edits alone, so each picture edit
        // must also have been made at least three times.
        EXPECT_GT(made[kind.index()], 2) << "kind " << kind.index();
    }
    const Rig edited = document.GetRig();
    const RigLoad back =
        ParseRig(RigToJson(edited), RepoPath("squid.json"), std::string(SKM_SOURCE_DIR) + "/rigs");
    ASSERT_TRUE(back.rig) << back.error;
    EXPECT_EQ(RigDifference(*back.rig, edited), "");
    while (document.Undo()) {
    }
    EXPECT_EQ(RigDifference(document.GetRig(), opened), "");
    EXPECT_EQ(RigToJson(document.GetRig()), RigToJson(opened));
    while (document.Redo()) {
    }
    EXPECT_EQ(RigDifference(document.GetRig(), edited), "");
}

// A part whose clip deforms its vertices keeps its mesh: the keys' offsets
// are one a vertex of the mesh it has.
TEST(PictureEdits, AMeshIsRefusedUnderDeformKeys) {
    Rig rig = LoadRepoRig("squid.json");
    Clip clip;
    clip.name = "bulge";
    clip.duration = 1.0f;
    PartTimeline deform{6, PartChannel::Deform, {{0.0f, 0xFFFFFFFFu, -1, Curve{}}}, {}};
    // One key needs one offset for each vertex, so the list is as long as the part's vertices; a
    // mesh with another count would leave it not fitting.
    deform.offsets.assign(rig.parts[6].uv.size(), Point2D{0.1f, 0.0f});
    clip.parts.push_back(deform);
    rig.clips.push_back(clip);
    CEditDocument document(rig, RepoPath("squid.json"));
    std::string error;
    EXPECT_FALSE(document.Do(MeshPartFromImage{6, 0.5f, 0.5f, 0.0f}, error));
    EXPECT_EQ(error,
              "parts[6]: clip \"bulge\" deforms its vertices, which a new mesh would not match; "
              "delete those keys first");
    EXPECT_EQ(RigDifference(document.GetRig(), rig), "");
    // Part 5 has no such keys in this clip, so the same document can mesh it: the refusal is for
    // the one part, not for the whole rig.
    EXPECT_TRUE(document.Do(MeshPartFromImage{5, 0.5f, 0.5f, 0.0f}, error)) << error;
}

}  // namespace
}  // namespace skm
