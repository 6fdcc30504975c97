#pragma once

#include <memory>

namespace Verod::Plugin
{
class PluginAudioProcessor;
}

namespace Verod::UI::Rendering::Testing
{

// The plug-in processor that a renderer is built for, with JUCE initialised around it. Kept in
// its own file: JUCE's OpenGL headers and glad refuse to share a translation unit.
class TestProcessor
{
public:
    TestProcessor();
    ~TestProcessor();

    Verod::Plugin::PluginAudioProcessor& get() noexcept;

private:
    struct Holder;
    std::unique_ptr<Holder> m_holder;
};

} // namespace Verod::UI::Rendering::Testing
