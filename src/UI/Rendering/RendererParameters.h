#pragma once

#include <cstdint>
#include <vector>

namespace Verod::UI::Rendering
{

// The visualiser's per-frame inputs. The editor writes them on the OpenGL thread before each
// render; the renderer only reads them. scales and alphas must hold 56 entries whenever the
// renderer draws, because the shaders declare arrays of 56.
struct RendererParameters
{
    RendererParameters();

    std::uint64_t numInstances = 56;
    float spacing = 5.0f;
    float minScale = 0.1f;
    float alpha = 0.08f;
    std::uint64_t volumeBufferSize = 56;
    std::vector<float> volumeBuffer;
    std::uint64_t volumeWriteIndex = 0;
    // Entry 0 holds the oldest volume, entry 55 the newest.
    std::vector<float> scales;
    // Opacity per instance: 0.4 for the oldest, rising to 0.98929 for the newest.
    std::vector<float> alphas;
};

} // namespace Verod::UI::Rendering
