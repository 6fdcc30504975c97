/*
 * Compares the camera's view and projection matrices with values worked out by hand. The view
 * follows from eye, target and up vector, and the projection from field of view, planes and the
 * size passed in. Matrices are indexed column first, as glm stores them.
 */
#include "UI/Rendering/OrbitCamera.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>

namespace Verod::UI::Rendering
{
namespace
{

TEST(OrbitCameraTest, ViewFromPositiveZLookingAtOriginIsPureTranslation)
{
    const OrbitCamera camera({ 0, 0, 5 }, { 0, 0, 0 }, 90.0f, 0.001f, 1000.0f, { 0, 1, 0 });

    glm::mat4 expected(1.0f);
    // Looking down -z with y up needs no rotation, so what remains is the move of the world by -5
    // along z.
    expected[3] = glm::vec4(0.0f, 0.0f, -5.0f, 1.0f);
    const auto view = camera.getView();
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            EXPECT_NEAR(view[column][row], expected[column][row], 1e-6f) << "column " << column << " row " << row;
}

TEST(OrbitCameraTest, ViewFollowsAMovedEye)
{
    OrbitCamera camera({ 0, 0, 5 }, { 0, 0, 0 }, 90.0f, 0.001f, 1000.0f, { 0, 1, 0 });
    // The position is returned by reference, so the assignment changes the camera itself and the
    // next getView() has to use it.
    camera.getPosition() = { 3, 0, 0 };

    // Seen from +x, the origin lies 3 units straight ahead (eye-space -z).
    const glm::vec4 origin = camera.getView() * glm::vec4(0, 0, 0, 1);
    EXPECT_NEAR(origin.x, 0.0f, 1e-6f);
    EXPECT_NEAR(origin.y, 0.0f, 1e-6f);
    EXPECT_NEAR(origin.z, -3.0f, 1e-6f);
}

struct ProjectionCase
{
    const char* label;
    float fieldOfView;
    float nearPlane;
    float farPlane;
    std::int64_t width;
    std::int64_t height;
    float xScale;       // column 0 row 0
    float yScale;       // column 1 row 1
    float depthScale;   // column 2 row 2
    float depthOffset;  // column 3 row 2
    float tolerance;
};

// The y scale is 1 / tan(fov / 2), for 60 degrees 1.732051, and the x scale is that times height /
// width: 1.732051 * 900 / 1600 = 0.974279. With planes 0.1 and 100 the depth scale is -100.1 /
// 99.9 = -1.002002 and the offset -20 / 99.9 = -0.2002.
TEST(OrbitCameraTest, ProjectionIsRightHandedWithClipDepthMinusOneToOne)
{
    const ProjectionCase cases[] = {
        { "square, fov 90", 90.0f, 0.001f, 1000.0f, 600, 600, 1.0f, 1.0f, -1.000002f, -0.002000002f, 1e-6f },
        { "editor size, fov 90", 90.0f, 0.001f, 1000.0f, 1224, 800, 0.6536f, 1.0f, -1.000002f, -0.002000002f, 1e-4f },
        { "16:9, fov 60", 60.0f, 0.1f, 100.0f, 1600, 900, 0.974279f, 1.732051f, -1.002002f, -0.2002f, 1e-5f },
    };

    for (const auto& testCase : cases)
    {
        const OrbitCamera camera({ 0, 0, 1 }, { 0, 0, 0 }, testCase.fieldOfView, testCase.nearPlane,
                                 testCase.farPlane, { 0, 1, 0 });
        const auto projection = camera.getProjection(testCase.width, testCase.height);

        EXPECT_NEAR(projection[0][0], testCase.xScale, testCase.tolerance) << testCase.label;
        EXPECT_NEAR(projection[1][1], testCase.yScale, testCase.tolerance) << testCase.label;
        EXPECT_NEAR(projection[2][2], testCase.depthScale, testCase.tolerance) << testCase.label;
        EXPECT_NEAR(projection[3][2], testCase.depthOffset, testCase.tolerance) << testCase.label;
        // This -1 makes clip w equal to -z in eye space, so points in front of the camera get a
        // positive w.
        EXPECT_EQ(projection[2][3], -1.0f) << testCase.label;
        EXPECT_EQ(projection[3][3], 0.0f) << testCase.label;
        EXPECT_EQ(projection[1][0], 0.0f) << testCase.label;
        EXPECT_EQ(projection[2][0], 0.0f) << testCase.label;
    }
}

} // namespace
} // namespace Verod::UI::Rendering
