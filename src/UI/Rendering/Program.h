#pragma once

#include "UI/Rendering/RenderingResource.h"

#include <glm/mat4x4.hpp>

#include <string>
#include <vector>

namespace Verod::UI::Rendering
{

class Shader;

// A linked program. A program that failed to link still exists; it just has no uniforms.
class Program : public RenderingResource
{
public:
    // Attaches both shaders and links. They stay attached, so their owner may delete them at once.
    Program(const Shader& vertex, const Shader& fragment);
    ~Program() override;

    // False when a shader did not compile or the two did not link, as on a context whose GLSL
    // version is older than the shaders'.
    bool isLinked() const noexcept { return m_linked; }

    // Sets a uniform of the current program (call use() first). Returns false, and sets nothing,
    // when the linked program has no uniform of that name. Locations are looked up every call.
    bool set(const std::string& name, const int& value) const;
    bool set(const std::string& name, const float& value) const;
    bool set(const std::string& name, const glm::mat4& value) const;
    bool set(const std::string& name, const std::vector<float>& values) const;

    void use() const;
    void unuse() const;

private:
    int locationOf(const std::string& name) const;

    bool m_linked = false;
};

} // namespace Verod::UI::Rendering
