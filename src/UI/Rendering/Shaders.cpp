/*
 * Holds the two GLSL stages that draw the instanced sprites. The vertex stage applies uModel, then
 * the instance's scale, then its translation, so scaling never shifts a sprite's centre; it passes
 * the instance index on for the fragment stage to pick an opacity. The VertexData blocks must
 * match member for member or the program does not link. With a spacing of 5 and 56 instances,
 * depths run from 2.5 down to about -2.41.
 */
#include "UI/Rendering/Shaders.h"

namespace Verod::UI::Rendering::Shaders
{

// Instance i of N sits at depth -uSpacing * (i / N - 0.5), drawn at max(uScales[i], uMinScale).
// The division is in floating point: an integer division would stack every sprite at +2.5.
const char* const VisualizationVertex = R"(#version 410
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aTexCoord;
layout(location = 3) in vec3 aTangent;

uniform mat4 uViewProjection;
uniform mat4 uModel;
uniform float uSpacing;
uniform int uNumInstances;
uniform float uScales[56];
uniform float uMinScale;

out VertexData
{
    vec2 TexCoord;
    flat int InstanceID;
} Out;

mat4 translate(vec3 d)
{
    return mat4(1.0, 0.0, 0.0, 0.0,
                0.0, 1.0, 0.0, 0.0,
                0.0, 0.0, 1.0, 0.0,
                d.x, d.y, d.z, 1.0);
}

mat4 scale(float c)
{
    return mat4(c, 0.0, 0.0, 0.0,
                0.0, c, 0.0, 0.0,
                0.0, 0.0, c, 0.0,
                0.0, 0.0, 0.0, 1.0);
}

void main()
{
    Out.TexCoord = aTexCoord;
    Out.InstanceID = gl_InstanceID;
    mat4 model = translate(vec3(0.5, 1.0, -uSpacing * (gl_InstanceID / float(uNumInstances) - 0.5))) * scale(max(uScales[gl_InstanceID], uMinScale)) * uModel;
    gl_Position = uViewProjection * model * vec4(aPosition, 1.0);
}
)";

// Red holds the grey and green the alpha, matching the two-channel texture. The index is flat
// because integers cannot be interpolated. A texel alpha of 1 with uAlpha 0.08 and an instance
// opacity of 0.4 comes out as 0.032.
const char* const VisualizationFragment = R"(#version 410 core
in VertexData
{
    vec2 TexCoord;
    flat int InstanceID;
} In;

out vec4 FragColor;

uniform sampler2D uTexture;
uniform float uAlpha;
uniform float uAlphas[56];

void main()
{
    vec2 greyAndAlpha = texture(uTexture, In.TexCoord).rg;
    FragColor = vec4(greyAndAlpha.rrr, greyAndAlpha.g * (uAlpha * uAlphas[In.InstanceID]));
}
)";

} // namespace Verod::UI::Rendering::Shaders
