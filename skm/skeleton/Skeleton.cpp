#include "skm/skeleton/Skeleton.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <numbers>
#include <vector>

#include "skm/skeleton/HeapBlock.h"
#include "skm/skeleton/SnappedTrig.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace skm {

namespace {

// Whether `setup` is a tree stored parents first: bone 0 the only root, and
// every other bone's parent before it.
bool InParentOrder(std::span<const BoneSetup> setup) {
    if (setup.empty() || setup[0].parent != -1) return false;
    for (std::size_t i = 1; i < setup.size(); ++i) {
        if (setup[i].parent < 0 || static_cast<std::size_t>(setup[i].parent) >= i) return false;
    }
    return true;
}

// One bone's transforms from its parent's, its cosine and sine given. Inlined
// (a call a bone cost a third of the pass), and given the arrays as plain
// pointers: the vector stores may alias anything, and through the members
// each bone would load the vectors' pointers again.
template <bool kScaled>
[[gnu::always_inline]] inline void Compose(Bone* bones, const Scale2D* scales, std::size_t i,
                                           float c, float s) {
    Bone& bone = bones[i];
    assert(bone.parent >= 0 && static_cast<std::size_t>(bone.parent) < i &&
           "every parent must come before its children");
    // Read in the pieces it was stored in: the parent is often the bone just
    // written, and each load is then served straight from its store, where a
    // copy of the whole matrix would wait for it to reach the cache.
    const Matrix2D& p = bones[static_cast<std::size_t>(bone.parent)].world;
    const float x = bone.x;
    const float y = bone.y;

    const float tx = p.m00 * x + p.m01 * y + p.m02;
    const float ty = p.m10 * x + p.m11 * y + p.m12;
    // rotation x scale: the columns (c, s) x sx and (-s, c) x sy.
    float c0 = c;
    float s0 = s;
    float s1 = -s;
    float c1 = c;
    if constexpr (kScaled) {
        const Scale2D k = scales[i];
        c0 = c * k.x;
        s0 = s * k.x;
        s1 = -s * k.y;
        c1 = c * k.y;
    }
#if defined(__SSE2__)
    // Both 2 x 2 products at once, a row of each matrix a half of a
    // register: each lane the same products and sum as the scalar code, so
    // the same bits.
    __m128 v = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&p.m00));
    v = _mm_loadh_pi(v, reinterpret_cast<const __m64*>(&p.m10));
    const __m128 first = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 0, 0));   // m00 m00 m10 m10
    const __m128 second = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 1, 1));  // m01 m01 m11 m11
    const __m128 world = _mm_add_ps(_mm_mul_ps(first, _mm_set_ps(s1, c0, s1, c0)),
                                    _mm_mul_ps(second, _mm_set_ps(c1, s0, c1, s0)));
    // The parent's axes times the identity, kept as products: a -0 or a
    // non-finite entry in the parent comes out as Multiply gives it.
    const __m128 joint = _mm_add_ps(_mm_mul_ps(first, _mm_set_ps(0.0f, 1.0f, 0.0f, 1.0f)),
                                    _mm_mul_ps(second, _mm_set_ps(1.0f, 0.0f, 1.0f, 0.0f)));
    _mm_storel_pi(reinterpret_cast<__m64*>(&bone.world.m00), world);
    _mm_storeh_pi(reinterpret_cast<__m64*>(&bone.world.m10), world);
    _mm_storel_pi(reinterpret_cast<__m64*>(&bone.joint.m00), joint);
    _mm_storeh_pi(reinterpret_cast<__m64*>(&bone.joint.m10), joint);
    bone.world.m02 = tx;
    bone.world.m12 = ty;
    bone.joint.m02 = tx;
    bone.joint.m12 = ty;
#else
    bone.world = {p.m00 * c0 + p.m01 * s0, p.m00 * s1 + p.m01 * c1, tx,
                  p.m10 * c0 + p.m11 * s0, p.m10 * s1 + p.m11 * c1, ty};
    // The parent's axes times the identity, kept as products: a -0 or a
    // non-finite entry in the parent comes out as Multiply gives it.
    bone.joint = {p.m00 * 1.0f + p.m01 * 0.0f, p.m00 * 0.0f + p.m01 * 1.0f, tx,
                  p.m10 * 1.0f + p.m11 * 0.0f, p.m10 * 0.0f + p.m11 * 1.0f, ty};
#endif
}

}  // namespace

bool CSkeleton::Init() {
    if (!bones_.empty()) return false;
    if (!InParentOrder(setup_)) {
        assert(!setup_.empty() && "a skeleton needs a root bone");
        assert(false && "every parent must come before its children");
        return false;
    }
    bones_.reserve(bones_.size() + setup_.size());
    for (const BoneSetup& row : setup_) {
        bones_.push_back(Bone{row.parent, row.x, row.y, row.angle, {}, {}});
    }
    bool scaled = !scales_.empty();
    for (const BoneSetup& row : setup_) scaled = scaled || row.scaleX != 1.0f || row.scaleY != 1.0f;
    if (scaled) {
        scales_.resize(bones_.size());
        const std::size_t first = bones_.size() - setup_.size();
        for (std::size_t i = 0; i < setup_.size(); ++i) {
            scales_[first + i] = {setup_[i].scaleX, setup_[i].scaleY};
        }
    }
    bool lengths = !lengths_.empty();
    for (const BoneSetup& row : setup_) lengths = lengths || row.length >= 0.0f;
    if (lengths) {
        lengths_.resize(bones_.size(), -1.0f);
        const std::size_t first = bones_.size() - setup_.size();
        for (std::size_t i = 0; i < setup_.size(); ++i) lengths_[first + i] = setup_[i].length;
    }
    bool apart = !apart_.empty();
    for (const BoneSetup& row : setup_) apart = apart || ComposedApart(row);
    if (apart) {
        apart_.resize(bones_.size());
        const std::size_t first = bones_.size() - setup_.size();
        for (std::size_t i = 0; i < setup_.size(); ++i) {
            const BoneSetup& row = setup_[i];
            apart_[first + i] = {row.skew, row.inheritTranslation, row.inheritRotation,
                                 row.inheritScale, row.inheritReflection};
        }
    }
    angles_.resize(bones_.size());
    cos_.resize(bones_.size());
    sin_.resize(bones_.size());
    below_.resize(bones_.size());
    UpdateTransforms();
    ComputeInverseBind();
    // The transform pass has asserted that every parent comes before its
    // child, so every parent named is a bone.
    hasChildren_.assign(bones_.size(), false);
    for (const Bone& bone : bones_) {
        if (bone.parent >= 0) hasChildren_[static_cast<std::size_t>(bone.parent)] = true;
    }
    // Built: the table is no longer needed.
    std::vector<BoneSetup>().swap(setup_);
    // Unique across every skeleton of the run.
    static std::atomic<std::uint64_t> lastStamp{0};
    bindStamp_ = ++lastStamp;
    return true;
}

void CSkeleton::UpdateTransforms() {
    if (bones_.empty()) return;
    assert(bones_[0].parent == -1 && "bone 0 must be the root");
    assert(angles_.size() == bones_.size() && "Init sizes the scratch arrays");
    if (!apart_.empty()) {
        UpdateTransformsApart();
    } else if (scales_.empty()) {
        UpdateTransformsOf<false>();
    } else {
        UpdateTransformsOf<true>();
    }
}

// Two passes. First the cosine and sine of every angle, as SetRotation
// takes them, all at once (for a skeleton of 16 bones or more). Then,
// parents first, each bone's
//
//     world = parentWorld x (rotation(angle) x scale(sx, sy), translated to (x, y))
//     joint = parentWorld x (identity, translated to (x, y))
//
// spelled out as Multiply spells them, so every bit is the same. The two
// products share their translation column, which is computed once. A scale
// multiplies the rotation's columns: by 1 that changes no bit, and without
// scales the multiplications are left out altogether.
template <bool kScaled>
void CSkeleton::UpdateTransformsOf() {
    // A handful of bones gains nothing from the separate pass: each bone's
    // cosine and sine are then taken where they are used.
    const bool gathered = bones_.size() >= TRIG_VECTOR_WORTHWHILE;
    if (gathered) {
        for (std::size_t i = 0; i < bones_.size(); ++i) angles_[i] = bones_[i].angle;
        SnappedCosSin(angles_, cos_, sin_, FastestTrigPath());
    }
    const float* const cosines = cos_.data();
    const float* const sines = sin_.data();
    const auto cosSin = [&](std::size_t i, float& c, float& s) {
        if (gathered) {
            c = cosines[i];
            s = sines[i];
        } else {
            const auto angle = static_cast<double>(bones_[i].angle);
            c = Matrix2D::RoundAndSnap(std::cos(angle));
            s = Matrix2D::RoundAndSnap(std::sin(angle));
        }
    };

    float rootCos;
    float rootSin;
    cosSin(0, rootCos, rootSin);
    ComposeRoot<kScaled>(rootCos, rootSin);

    // The parents' world matrices are read in no particular order, and on a
    // large skeleton most are no longer in the cache: ask for them a few
    // bones ahead.
    constexpr std::size_t kAhead = 16;
    Bone* const bones = bones_.data();
    const Scale2D* const scales = scales_.data();
    const std::size_t n = bones_.size();
    for (std::size_t i = 1; i < n; ++i) {
        if (i + kAhead < n) {
            const std::int32_t ahead = bones[i + kAhead].parent;
            if (ahead >= 0) __builtin_prefetch(&bones[static_cast<std::size_t>(ahead)].world);
        }
        float c;
        float s;
        cosSin(i, c, s);
        Compose<kScaled>(bones, scales, i, c, s);
    }
}

template <bool kScaled>
void CSkeleton::ComposeRoot(float c, float s) {
    Bone& root = bones_[0];
    root.joint.SetIdentity();
    root.joint.SetTranslation(root.x, root.y);
    if constexpr (kScaled) {
        const Scale2D k = scales_[0];
        root.world = {c * k.x, -s * k.y, root.x, s * k.x, c * k.y, root.y};
    } else {
        root.world = {c, -s, root.x, s, c, root.y};
    }
}

template <bool kScaled>
void CSkeleton::UpdateMarkedOf(std::size_t first) {
    // The marked bones' cosines and sines gathered as the full pass gathers
    // them all, where there are enough of them.
    std::size_t count = 0;
    for (std::size_t i = first; i < bones_.size(); ++i) {
        if (below_[i] != 0) angles_[count++] = bones_[i].angle;
    }
    const bool gathered = count >= TRIG_VECTOR_WORTHWHILE;
    if (gathered) {
        SnappedCosSin(std::span<const float>(angles_).first(count),
                      std::span<float>(cos_).first(count), std::span<float>(sin_).first(count),
                      FastestTrigPath());
    }
    std::size_t k = 0;
    for (std::size_t i = first; i < bones_.size(); ++i) {
        if (below_[i] == 0) continue;
        float c;
        float s;
        if (gathered) {
            c = cos_[k];
            s = sin_[k];
            ++k;
        } else {
            const auto angle = static_cast<double>(bones_[i].angle);
            c = Matrix2D::RoundAndSnap(std::cos(angle));
            s = Matrix2D::RoundAndSnap(std::sin(angle));
        }
        if (i == 0) {
            ComposeRoot<kScaled>(c, s);
        } else {
            Compose<kScaled>(bones_.data(), scales_.data(), i, c, s);
        }
    }
}

void CSkeleton::UpdateTransformsBelow(std::size_t bone) {
    UpdateTransformsBelow(std::span<const std::size_t>(&bone, 1));
}

void CSkeleton::UpdateTransformsBelow(std::span<const std::size_t> bones) {
    std::size_t first = bones_.size();
    for (const std::size_t b : bones) first = std::min(first, b);
    if (first >= bones_.size()) return;
    // Marked: each bone named, and every bone whose parent is marked.
    std::fill(below_.begin() + static_cast<std::ptrdiff_t>(first), below_.end(), 0);
    for (const std::size_t b : bones) {
        if (b < bones_.size()) below_[b] = 1;
    }
    for (std::size_t i = first + 1; i < bones_.size(); ++i) {
        const auto parent = static_cast<std::size_t>(bones_[i].parent);
        if (parent >= first && below_[parent] != 0) below_[i] = 1;
    }
    if (!apart_.empty()) {
        for (std::size_t i = first; i < bones_.size(); ++i) {
            if (below_[i] != 0) ComposeApart(i);
        }
    } else if (scales_.empty()) {
        UpdateMarkedOf<false>(first);
    } else {
        UpdateMarkedOf<true>(first);
    }
}

// As the DragonBones runtime composes a bone (its y down mirrored to our y
// up, which turns every angle's sign and leaves each formula as it is). The
// bone's own matrix has the x axis (cos a, sin a) sx and the y axis
// (-sin(a + skew), cos(a + skew)) sy, at the offset (x, y); the parent's
// direction r is that of its world x axis, atan2(m10, m00).
//   - inheriting scale: world = parent x own; without rotation the own angle
//     is a - r. (Under a parent mirrored by a negative scale x the runtime
//     can take the opposite direction for r; here it is always the x axis's.)
//   - not inheriting scale: the joint is the parent's image of (x, y); the
//     axes are the bone's own, turned by r when it inherits rotation. Under a
//     parent whose determinant is negative the angle is r - a and the y axis
//     is reversed (the runtime adds a half turn to the skew) unless the bone
//     does not inherit reflection.
//   - not inheriting translation: the joint is (x, y) in world.
// A bone that inherits all and has no skew gets the usual pass's numbers.
void CSkeleton::UpdateTransformsApart() {
    for (std::size_t i = 0; i < bones_.size(); ++i) ComposeApart(i);
}

void CSkeleton::ComposeApart(std::size_t i) {
    const auto snapped = [](double angle, float& c, float& s) {
        c = Matrix2D::RoundAndSnap(std::cos(angle));
        s = Matrix2D::RoundAndSnap(std::sin(angle));
    };
    Bone& bone = bones_[i];
    const Composition mode = apart_[i];
    const Scale2D k = scales_.empty() ? Scale2D{} : scales_[i];
    const bool root = bone.parent < 0;
    const Matrix2D p =
        root ? MATRIX2D_IDENTITY : bones_[static_cast<std::size_t>(bone.parent)].world;
    double angle = bone.angle;
    double yAngle = static_cast<double>(bone.angle) + mode.skew;
    float ySign = 1.0f;
    const bool own = !root && !mode.inheritScale;
    if (!root && (!mode.inheritRotation || own)) {
        const double r = std::atan2(static_cast<double>(p.m10), static_cast<double>(p.m00));
        if (!own) {
            angle -= r;
        } else if (mode.inheritRotation) {
            if (p.m00 * p.m11 - p.m01 * p.m10 < 0.0f) {
                angle = r - angle;
                if (mode.inheritReflection) ySign = -1.0f;
            } else {
                angle += r;
            }
        }
        yAngle = angle + mode.skew;
    }
    float c;
    float s;
    snapped(angle, c, s);
    float cy = c;
    float sy = s;
    if (mode.skew != 0.0f) snapped(yAngle, cy, sy);
    // The own matrix's columns: (c, s) sx and (-sy, cy) sy.
    const float a00 = c * k.x;
    const float a10 = s * k.x;
    const float a01 = -sy * k.y * ySign;
    const float a11 = cy * k.y * ySign;
    const float x = bone.x;
    const float y = bone.y;
    float tx = p.m00 * x + p.m01 * y + p.m02;
    float ty = p.m10 * x + p.m11 * y + p.m12;
    if (root || !mode.inheritTranslation) {
        tx = x;
        ty = y;
    }
    if (root || own) {
        bone.world = {a00, a01, tx, a10, a11, ty};
    } else {
        bone.world = {p.m00 * a00 + p.m01 * a10, p.m00 * a01 + p.m01 * a11, tx,
                      p.m10 * a00 + p.m11 * a10, p.m10 * a01 + p.m11 * a11, ty};
    }
    if (root) {
        bone.joint = {1.0f, 0.0f, tx, 0.0f, 1.0f, ty};
    } else {
        bone.joint = {p.m00 * 1.0f + p.m01 * 0.0f, p.m00 * 0.0f + p.m01 * 1.0f, tx,
                      p.m10 * 1.0f + p.m11 * 0.0f, p.m10 * 0.0f + p.m11 * 1.0f, ty};
    }
}

void CSkeleton::ComputeInverseBind() {
    inverseBind_.reserve(inverseBind_.size() + bones_.size());
    // Whether each bone's world frame, and so its children's joints, is
    // rigid: its own scale and every one above it of size 1.
    // A bone composed apart counts as other than rigid, and so does every
    // joint below it.
    const bool tracked = !scales_.empty() || !apart_.empty();
    std::vector<bool> rigidWorld(tracked ? bones_.size() : 0);
    for (std::size_t i = 0; i < bones_.size(); ++i) {
        const Bone& bone = bones_[i];
        bool rigidJoint = true;
        if (tracked) {
            rigidJoint = bone.parent < 0 || rigidWorld[static_cast<std::size_t>(bone.parent)];
            const Scale2D k = scales_.empty() ? Scale2D{} : scales_[i];
            rigidWorld[i] = rigidJoint && std::fabs(k.x) == 1.0f && std::fabs(k.y) == 1.0f;
            if (!apart_.empty()) {
                const Composition m = apart_[i];
                rigidWorld[i] = rigidWorld[i] && m.skew == 0.0f && m.inheritTranslation &&
                                m.inheritRotation && m.inheritScale && m.inheritReflection;
            }
        }
        if (bind_ == BindFrame::World) {
            const bool rigid = !tracked || rigidWorld[i];
            inverseBind_.push_back(rigid ? RigidInverse(bone.world) : AffineInverse(bone.world));
        } else {
            inverseBind_.push_back(rigidJoint ? RigidInverse(bone.joint)
                                              : AffineInverse(bone.joint));
        }
    }
}

Point2D CSkeleton::TipOf(std::size_t bone) const {
    return {lengths_.empty() || lengths_[bone] < 0.0f ? 1.0f : lengths_[bone], 0.0f};
}

std::size_t CSkeleton::HeapBytes(std::size_t bones, bool scaled, bool lengths, bool apart) {
    // A vector of flags holds them a bit each, in whole words.
    constexpr std::size_t kWordBits = 8 * sizeof(unsigned long);
    return HeapBlockBytes<Bone>(bones) + HeapBlockBytes<Matrix2D>(bones) +
           3 * HeapBlockBytes<float>(bones) + HeapBlockBytes<std::uint8_t>(bones) +
           (scaled ? HeapBlockBytes<Scale2D>(bones) : 0) +
           (lengths ? HeapBlockBytes<float>(bones) : 0) +
           (apart ? HeapBlockBytes<Composition>(bones) : 0) +
           HeapBlockBytes<unsigned long>((bones + kWordBits - 1) / kWordBits);
}

Scale2D& CSkeleton::Scale(std::size_t bone) {
    assert(bone < bones_.size());
    if (scales_.empty()) scales_.resize(bones_.size());
    return scales_[bone];
}

float& CSkeleton::Skew(std::size_t bone) {
    assert(bone < bones_.size());
    if (apart_.empty()) apart_.resize(bones_.size());  // none skewed, every mode inherited
    return apart_[bone].skew;
}

}  // namespace skm
