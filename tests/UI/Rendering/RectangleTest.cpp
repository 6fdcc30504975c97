/*
 * Draws a Rectangle with a flat white shader into a small off-screen target and counts the pixels
 * that changed, so a primitive type is judged by how much it covers. The fixture builds the
 * program before each test and countLitPixels does the clear, draw and read back. The other two
 * tests watch the vertex array binding instead: drawing must leave it at 0, and an empty drawable
 * must leave it untouched.
 */
#include "UI/Rendering/Rectangle.h"

#include "UI/Rendering/RenderingResourceFactory.h"

#include "TestGLContext.h"

#include <gtest/gtest.h>


namespace Verod::UI::Rendering
{
namespace
{

constexpr std::uint32_t k_black = 0xff000000;

// Draws the quad's positions straight into clip space in white.
const char* const k_flatVertex = R"(#version 410 core
layout(location = 0) in vec3 aPosition;
void main() { gl_Position = vec4(aPosition, 1.0); }
)";

const char* const k_flatFragment = R"(#version 410 core
out vec4 FragColor;
void main() { FragColor = vec4(1.0); }
)";

class RectangleTest : public Testing::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        const auto vertex = RenderingResourceFactory::createShaderResource(k_flatVertex, ShaderType::Vertex);
        const auto fragment = RenderingResourceFactory::createShaderResource(k_flatFragment, ShaderType::Fragment);
        m_program = RenderingResourceFactory::createProgramResource(*vertex, *fragment);
    }

    // Pixels the drawable lights in a 64 x 64 target.
    long countLitPixels(const RenderingObject& drawable) const
    {
        // The target binds itself and sets a matching viewport when built, so clip space -1..1
        // spans all 64 pixels.
        const Testing::OffscreenFramebuffer target(64, 64);
        target.clear(k_black);
        m_program->use();
        drawable.drawInstanced(1);
        m_program->unuse();
        const auto pixels = target.readPixels();
        long lit = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                lit += Testing::pixelAt(pixels, 64, x, y) != k_black ? 1 : 0;
        return lit;
    }

    // Destroyed before the base fixture's m_context, so the program goes while its context still
    // exists.
    std::unique_ptr<Program> m_program;
};

TEST_F(RectangleTest, PrimitiveTypeSelectsHowTheSixVerticesAreDrawn)
{
    const struct
    {
        const char* label;
        RenderingPrimitiveType type;
        // The square runs from -0.5 to 0.5, which is pixels 16 to 48, so both triangle cases must
        // light exactly 1024. Points get a loose range, and an unknown value must land in it too:
        // at most 16 pixels, nowhere near a filled square.
        long minimumLit;
        long maximumLit;
    } cases[] = {
        // The unit square covers the middle 32 x 32 pixels of clip space.
        { "triangles", RenderingPrimitiveType::Triangles, 32 * 32, 32 * 32 },
        { "triangle strip", RenderingPrimitiveType::TriangleStrip, 32 * 32, 32 * 32 },
        { "points", RenderingPrimitiveType::Points, 1, 16 },
        { "value past the table", static_cast<RenderingPrimitiveType>(6), 1, 16 },
    };

    for (const auto& testCase : cases)
    {
        Rectangle rectangle;
        rectangle.setPrimitiveType(testCase.type);
        const auto lit = countLitPixels(rectangle);
        EXPECT_GE(lit, testCase.minimumLit) << testCase.label;
        EXPECT_LE(lit, testCase.maximumLit) << testCase.label;
    }
    // An OpenGL error flag stays set until it is read, so one check after the loop covers the
    // draws of all cases.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RectangleTest, DrawingLeavesNoVertexArrayBound)
{
    const Rectangle rectangle;
    countLitPixels(rectangle);
    // Starts at -1 so that a query that wrote nothing cannot pass for 0.
    GLint bound = -1;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
    EXPECT_EQ(bound, 0);
}

TEST_F(RectangleTest, DrawableWithoutVertexArrayMakesNoCall)
{
    GLuint sentinel = 0;
    glGenVertexArrays(1, &sentinel);
    glBindVertexArray(sentinel);

    // Any call would end by binding vertex array 0.
    const RenderingObject empty;
    empty.drawInstanced(3);

    GLint bound = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), sentinel);

    glBindVertexArray(0);
    glDeleteVertexArrays(1, &sentinel);
}

} // namespace
} // namespace Verod::UI::Rendering
