/*
 * Pushes points through the matrix a Transform builds from its position, rotation in radians and
 * scale, and compares where they land. The table rows separate the rotation axes, the order of two
 * rotations, and scaling from translation; a second test pins the matrix of an untouched Transform
 * to identity.
 */
#include "UI/Rendering/Transform.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include <numbers>

namespace Verod::UI::Rendering
{
namespace
{

constexpr float k_halfPi = std::numbers::pi_v<float> / 2.0f;

struct TransformCase
{
    const char* label;
    glm::vec3 position;
    glm::vec3 rotation;
    glm::vec3 scale;
    glm::vec3 point;
    glm::vec3 expected;
};

TEST(TransformTest, ModelMatrixScalesThenRotatesZYXThenTranslates)
{
    // The last row tells the two orders apart: scaling (1,1,1) by (2,3,4) and then adding (1,2,3)
    // gives (3,5,7), while translating first would give (4,9,16).
    const TransformCase cases[] = {
        { "quarter turn about z", {}, { 0, 0, k_halfPi }, { 1, 1, 1 }, { 1, 0, 0 }, { 0, 1, 0 } },
        { "quarter turn about x", {}, { k_halfPi, 0, 0 }, { 1, 1, 1 }, { 0, 1, 0 }, { 0, 0, 1 } },
        // About y first ((1,0,0) -> (0,0,-1)), then about x ((0,0,-1) -> (0,1,0)).
        { "y applied before x", {}, { k_halfPi, k_halfPi, 0 }, { 1, 1, 1 }, { 1, 0, 0 }, { 0, 1, 0 } },
        { "scale then translate", { 1, 2, 3 }, {}, { 2, 3, 4 }, { 1, 1, 1 }, { 3, 5, 7 } },
    };

    for (const auto& testCase : cases)
    {
        Transform transform;
        transform.getPosition() = testCase.position;
        transform.getRotation() = testCase.rotation;
        transform.getScale() = testCase.scale;

        const glm::vec4 mapped = transform.getModelMatrix() * glm::vec4(testCase.point, 1.0f);

        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(mapped[axis], testCase.expected[axis], 1e-6f) << testCase.label << ", axis " << axis;
        EXPECT_FLOAT_EQ(mapped.w, 1.0f) << testCase.label;
    }
}

TEST(TransformTest, NewTransformIsIdentity)
{
    EXPECT_EQ(Transform().getModelMatrix(), glm::mat4(1.0f));
}

} // namespace
} // namespace Verod::UI::Rendering
