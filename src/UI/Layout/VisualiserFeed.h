#pragma once

#include "UI/Rendering/RendererParameters.h"

#include <cstdint>

namespace Verod::UI::Layout
{
// Feeds the visualiser's volume history from the frames: every frame sets the opacity, and a
// frame takes the latest volume into the ring only when more than the push interval has passed
// since the last one taken, so the sprites move at most about 30 steps a second at any frame
// rate. OpenGL thread only.
class VisualiserFeed
{
public:
    static constexpr double PUSH_INTERVAL_SECONDS = 1.0 / 30.0;

    // True when this frame advanced the history.
    bool feed(Verod::UI::Rendering::RendererParameters& parameters, float volume, float opacity, std::int64_t nowNanoseconds);

private:
    std::int64_t m_lastVolumePush = 0;
};
} // namespace Verod::UI::Layout
