/*
 * Builds programs from the visualiser's shaders and from broken ones, and compares what the
 * wrappers report with what OpenGL itself says. A shader that fails to compile still yields a
 * shader object and a program object, but the program is not linked and refuses uniforms. For the
 * working program, values are set by name after use() and some are read back from the driver.
 */
#include "UI/Rendering/RenderingResourceFactory.h"
#include "UI/Rendering/Shaders.h"

#include "TestGLContext.h"

#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <array>

namespace Verod::UI::Rendering
{
namespace
{

class ProgramTest : public Testing::GLTest
{
protected:
    // Asks OpenGL directly, so that isLinked() is checked against an independent answer. The
    // result starts as GL_FALSE, so a query that writes nothing counts as not linked.
    static GLint statusOf(GLuint program)
    {
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        return linked;
    }
};

TEST_F(ProgramTest, AShaderTheContextCannotCompileLeavesTheProgramUnlinked)
{
    // As on a context whose GLSL is older than the shaders: the program exists but says so.
    const auto vertex = RenderingResourceFactory::createShaderResource(Shaders::VisualizationVertex, ShaderType::Vertex);
    // No context accepts this GLSL version, so the compile fails whatever the driver supports.
    const auto fragment = RenderingResourceFactory::createShaderResource("#version 990 core\nvoid main() {}\n",
                                                                         ShaderType::Fragment);
    const auto program = RenderingResourceFactory::createProgramResource(*vertex, *fragment);
    EXPECT_EQ(statusOf(program->getId()), GL_FALSE);
    EXPECT_FALSE(program->isLinked());
}

TEST_F(ProgramTest, VisualiserShadersLinkAndTakeEveryUniform)
{
    const auto vertex = RenderingResourceFactory::createShaderResource(Shaders::VisualizationVertex, ShaderType::Vertex);
    const auto fragment = RenderingResourceFactory::createShaderResource(Shaders::VisualizationFragment,
                                                                         ShaderType::Fragment);
    const auto program = RenderingResourceFactory::createProgramResource(*vertex, *fragment);
    // An ASSERT, because the uniform checks below mean nothing on a program that did not link.
    ASSERT_EQ(statusOf(program->getId()), GL_TRUE);
    EXPECT_TRUE(program->isLinked());
    program->use();

    glm::mat4 matrix(1.0f);
    // The translation fills column 3, which is elements 12 to 14 of the flat array. Transposed,
    // the 1 would turn up at index 3 instead.
    matrix[3] = glm::vec4(1.0f, 2.0f, 3.0f, 1.0f);
    std::vector<float> scales(56, 0.0f);
    // Only the last element differs from zero. If fewer than 56 values were sent, reading it back
    // would give the initial 0.
    scales[55] = 0.75f;
    std::vector<float> alphas(56, 0.5f);

    // A linker may drop a uniform the shaders do not use, so each true also shows that the name is
    // still active in the linked program.
    EXPECT_TRUE(program->set("uModel", matrix));
    EXPECT_TRUE(program->set("uViewProjection", matrix));
    EXPECT_TRUE(program->set("uTexture", 0));
    EXPECT_TRUE(program->set("uAlpha", 0.25f));
    EXPECT_TRUE(program->set("uSpacing", 5.0f));
    EXPECT_TRUE(program->set("uNumInstances", 56));
    EXPECT_TRUE(program->set("uScales", scales));
    EXPECT_TRUE(program->set("uAlphas", alphas));
    EXPECT_TRUE(program->set("uMinScale", 0.1f));
    // A name the program lacks is answered with false, in the float and in the int overload.
    EXPECT_FALSE(program->set("uMissing", 1.0f));
    EXPECT_FALSE(program->set("uMissing", 1));

    const auto id = program->getId();
    float alpha = 0.0f;
    glGetUniformfv(id, glGetUniformLocation(id, "uAlpha"), &alpha);
    EXPECT_EQ(alpha, 0.25f);
    GLint instances = 0;
    glGetUniformiv(id, glGetUniformLocation(id, "uNumInstances"), &instances);
    EXPECT_EQ(instances, 56);
    std::array<float, 16> readMatrix {};
    glGetUniformfv(id, glGetUniformLocation(id, "uModel"), readMatrix.data());
    EXPECT_EQ(readMatrix[12], 1.0f) << "column-major, not transposed";
    EXPECT_EQ(readMatrix[14], 3.0f);
    float lastScale = 0.0f;
    glGetUniformfv(id, glGetUniformLocation(id, "uScales[55]"), &lastScale);
    EXPECT_EQ(lastScale, 0.75f) << "the whole array must be sent";

    program->unuse();
    // Starts at -1, so that a 0 can only have come from the query.
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    // OpenGL keeps an error until it is read, so this also covers the calls made earlier in the
    // test.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ProgramTest, BrokenShaderStillYieldsObjectsWithoutUniforms)
{
    // The assignment has no right-hand side, a syntax error, so this shader cannot compile. The
    // fragment shader is the working one, which leaves the vertex shader as the only cause.
    const auto vertex = RenderingResourceFactory::createShaderResource("#version 410\nvoid main() { gl_Position = ; }",
                                                                       ShaderType::Vertex);
    const auto fragment = RenderingResourceFactory::createShaderResource(Shaders::VisualizationFragment,
                                                                         ShaderType::Fragment);
    EXPECT_EQ(glIsShader(vertex->getId()), GL_TRUE);
    GLint compiled = GL_TRUE;
    glGetShaderiv(vertex->getId(), GL_COMPILE_STATUS, &compiled);
    EXPECT_EQ(compiled, GL_FALSE);

    const auto program = RenderingResourceFactory::createProgramResource(*vertex, *fragment);
    EXPECT_EQ(glIsProgram(program->getId()), GL_TRUE);
    EXPECT_EQ(statusOf(program->getId()), GL_FALSE);

    // The linked program above accepts these same names, so the refusal here comes from the failed
    // link and not from a wrong name.
    for (const char* name : { "uAlpha", "uSpacing", "uMinScale" })
        EXPECT_FALSE(program->set(name, 1.0f)) << name;
    EXPECT_FALSE(program->set("uAlphas", std::vector<float>(56, 1.0f)));
    EXPECT_FALSE(program->set("uModel", glm::mat4(1.0f)));
}

} // namespace
} // namespace Verod::UI::Rendering
