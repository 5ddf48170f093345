/*
 * Checks the 2D matrix operations against numbers worked out by hand: setting a turn or a move,
 * carrying a point, inverting and multiplying. Two helpers build the inputs, a pure turn and a
 * turn with a move, and the later tests reuse them, so a fault in SetRotation shows up in nearly
 * all of them. Matrices are written row by row, with the translation third and sixth. Results that
 * involve no rounding are compared exactly, the others within a tolerance.
 */
#include <gtest/gtest.h>

#include "skm/skeleton/Matrix2D.h"
#include "tests/support/MatrixExpect.h"

using namespace skm;

namespace {

// Single-precision angles as a float literal rounds them.
constexpr float kHalfPi = 1.5707964f;
// The nearest float to pi lies slightly above it, so its sine is about -8.7e-8. The exact
// half_turn row therefore relies on SetRotation snapping tiny values to 0, as the quarter turns do
// for their cosines.
constexpr float kPi = 3.1415927f;
constexpr float kThreeHalvesPi = 4.712389f;

Matrix2D Rotation(float angle) {
    Matrix2D m;
    m.SetRotation(angle);
    return m;
}

// [0.8775826, -0.4794255, 2; 0.4794255, 0.8775826, 0]: a turn by 0.5 moved to (2, 0).
Matrix2D TurnedAndMoved() {
    Matrix2D m = Rotation(0.5f);
    // The move must come second, because SetRotation clears the translation.
    m.SetTranslation(2.0f, 0.0f);
    return m;
}

struct RotationCase {
    const char* name;
    float angle;
    Matrix2D expected;
    bool exact;  // every element exactly as given, not merely close
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace; a
// failure then shows the row's name instead of raw bytes.
void PrintTo(const RotationCase& c, std::ostream* out) { *out << c.name; }

class SetRotationTest : public ::testing::TestWithParam<RotationCase> {};

TEST_P(SetRotationTest, GivesTheExpectedMatrix) {
    const RotationCase& c = GetParam();
    const Matrix2D m = Rotation(c.angle);
    if (c.exact) {
        EXPECT_TRUE(MatrixExact(m, c.expected)) << "angle " << c.angle;
    } else {
        // Floats from 0.5 to 1 are about 6e-8 apart, so this bound lets such an element be off by
        // one step, not two.
        EXPECT_TRUE(MatrixNear(m, c.expected, 1e-7f)) << "angle " << c.angle;
    }
    // The translation is always cleared, whatever the angle.
    EXPECT_EQ(m.m02, 0.0f);
    EXPECT_EQ(m.m12, 0.0f);
}

// The last argument turns each row's name into part of the test's name, so names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Angles, SetRotationTest,
    ::testing::Values(
        RotationCase{"zero", 0.0f, {1, 0, 0, 0, 1, 0}, true},
        RotationCase{"half", 0.5f, {0.8775826f, -0.4794255f, 0, 0.4794255f, 0.8775826f, 0}, false},
        // Sines just under 0.001 in magnitude snap to 0: a uniform scale, no turn.
        RotationCase{"oneStep", 0.001f, {0.9999995f, 0, 0, 0, 0.9999995f, 0}, false},
        RotationCase{"oneStepBack", -0.001f, {0.9999995f, 0, 0, 0, 0.9999995f, 0}, false},
        RotationCase{
            "justAboveSnap", 0.0011f, {0.9999994f, -0.0011f, 0, 0.0011f, 0.9999994f, 0}, false},
        RotationCase{"quarter", kHalfPi, {0, -1, 0, 1, 0, 0}, true},
        RotationCase{"half_turn", kPi, {-1, 0, 0, 0, -1, 0}, true},
        RotationCase{"threeQuarters", kThreeHalvesPi, {0, 1, 0, -1, 0, 0}, true}),
    [](const ::testing::TestParamInfo<RotationCase>& info) { return info.param.name; });

TEST(SetRotationTest, SnappedElementsAreExactlyZero) {
    for (float angle : {0.001f, -0.001f}) {
        const Matrix2D m = Rotation(angle);
        EXPECT_EQ(m.m01, 0.0f) << "angle " << angle;
        EXPECT_EQ(m.m10, 0.0f) << "angle " << angle;
        // Snapping drops the sine without rescaling the cosine: 1 - 0.001 * 0.001 / 2 = 0.9999995.
        EXPECT_LT(m.m00, 1.0f) << "the cosine keeps its rounded value below 1";
    }
}

TEST(SetRotationTest, OverwritesAnEarlierTranslation) {
    Matrix2D m;
    m.SetIdentity();
    m.SetTranslation(7.0f, -3.0f);
    m.SetRotation(0.0f);
    EXPECT_TRUE(MatrixExact(m, MATRIX2D_IDENTITY));
}

TEST(SetTranslationTest, KeepsTheRotationPart) {
    EXPECT_TRUE(MatrixNear(TurnedAndMoved(),
                           {0.8775826f, -0.4794255f, 2.0f, 0.4794255f, 0.8775826f, 0.0f}));
    const Matrix2D rotation = Rotation(0.5f);
    const Matrix2D moved = TurnedAndMoved();
    // Exact equality holds because SetTranslation leaves these four elements alone.
    EXPECT_EQ(moved.m00, rotation.m00);
    EXPECT_EQ(moved.m01, rotation.m01);
    EXPECT_EQ(moved.m10, rotation.m10);
    EXPECT_EQ(moved.m11, rotation.m11);
}

// For (1, 0) the turn gives (0.8775826, 0.4794255) and the move adds 2 to x. Moving first would
// give about (2.633, 1.438) instead.
TEST(TransformPointTest, AppliesRotationThenTranslation) {
    struct Case {
        Point2D in;
        Point2D expected;
    };
    const Case cases[] = {
        {{1, 0}, {2.8775826f, 0.4794255f}},
        {{0, 1}, {1.5205745f, 0.8775826f}},
        {{0, 0}, {2.0f, 0.0f}},  // the origin goes to the translation column
    };
    const Matrix2D m = TurnedAndMoved();
    for (const Case& c : cases) {
        const Point2D p = TransformPoint(m, c.in);
        EXPECT_NEAR(p.x, c.expected.x, kMatrixTolerance)
            << "from (" << c.in.x << ", " << c.in.y << ")";
        EXPECT_NEAR(p.y, c.expected.y, kMatrixTolerance)
            << "from (" << c.in.x << ", " << c.in.y << ")";
    }
}

// The inverse turns back by the transpose, and its translation is the old one turned back and
// negated: -0.8775826 * 2 = -1.7551651 and 0.4794255 * 2 = 0.9588511.
TEST(RigidInverseTest, InvertsARotationWithTranslation) {
    const Matrix2D m = TurnedAndMoved();
    const Matrix2D inverse = RigidInverse(m);
    EXPECT_TRUE(MatrixNear(
        inverse, {0.8775826f, 0.4794255f, -1.7551651f, -0.4794255f, 0.8775826f, 0.9588511f}));
    EXPECT_TRUE(MatrixNear(Multiply(inverse, m), MATRIX2D_IDENTITY, 1e-7f));
    EXPECT_TRUE(MatrixNear(Multiply(m, inverse), MATRIX2D_IDENTITY, 1e-7f));
}

TEST(RigidInverseTest, OfATranslationIsTheOppositeTranslation) {
    Matrix2D t;
    // SetTranslation fills only the last column, so the identity must be set first.
    t.SetIdentity();
    t.SetTranslation(6.0f, -2.0f);
    EXPECT_TRUE(MatrixExact(RigidInverse(t), {1, 0, -6.0f, 0, 1, 2.0f}));
}

TEST(MultiplyTest, IdentityOnEitherSideChangesNothing) {
    const Matrix2D m = TurnedAndMoved();
    EXPECT_TRUE(MatrixExact(Multiply(MATRIX2D_IDENTITY, m), m));
    EXPECT_TRUE(MatrixExact(Multiply(m, MATRIX2D_IDENTITY), m));
}

TEST(MultiplyTest, AppliesTheRightOperandFirst) {
    // A translation after a quarter turn differs from a quarter turn after it.
    Matrix2D move;
    move.SetIdentity();
    move.SetTranslation(1.0f, 0.0f);
    const Matrix2D turn = Rotation(kHalfPi);

    // The turn takes (1, 0) to (0, 1), then the move gives (1, 1).
    const Point2D turnThenMove = TransformPoint(Multiply(move, turn), {1, 0});
    EXPECT_EQ(turnThenMove.x, 1.0f);
    EXPECT_EQ(turnThenMove.y, 1.0f);
    // The move takes (1, 0) to (2, 0), then the turn gives (0, 2); x is exactly 0 only because the
    // quarter turn's cosine is snapped.
    const Point2D moveThenTurn = TransformPoint(Multiply(turn, move), {1, 0});
    EXPECT_EQ(moveThenTurn.x, 0.0f);
    EXPECT_EQ(moveThenTurn.y, 2.0f);
}

TEST(MultiplyTest, ComposesLikeApplyingInTurn) {
    const Matrix2D a = TurnedAndMoved();
    Matrix2D b = Rotation(-0.25f);
    b.SetTranslation(-1.5f, 3.0f);
    const Point2D p{0.75f, -2.0f};
    const Point2D once = TransformPoint(Multiply(a, b), p);
    const Point2D twice = TransformPoint(a, TransformPoint(b, p));
    // The two routes round in a different order, so they agree only within the tolerance.
    EXPECT_NEAR(once.x, twice.x, kMatrixTolerance);
    EXPECT_NEAR(once.y, twice.y, kMatrixTolerance);
}

TEST(MultiplyTest, MayStoreIntoEitherOperand) {
    const Matrix2D a = TurnedAndMoved();
    Matrix2D b = Rotation(-0.25f);
    b.SetTranslation(-1.5f, 3.0f);
    // The reference result, stored apart from both operands; overwriting an operand must give the
    // same elements exactly.
    const Matrix2D fresh = Multiply(a, b);

    Matrix2D intoRight = b;
    intoRight = Multiply(a, intoRight);
    EXPECT_TRUE(MatrixExact(intoRight, fresh));

    Matrix2D intoLeft = a;
    intoLeft = Multiply(intoLeft, b);
    EXPECT_TRUE(MatrixExact(intoLeft, fresh));
}

}  // namespace
