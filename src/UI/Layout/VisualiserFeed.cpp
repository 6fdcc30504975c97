#include "UI/Layout/VisualiserFeed.h"

namespace Verod::UI::Layout
{
bool VisualiserFeed::feed(Verod::UI::Rendering::RendererParameters& parameters, float volume, float opacity,
                          std::int64_t nowNanoseconds)
{
    parameters.alpha = opacity;
    const double elapsed = static_cast<double>(nowNanoseconds - m_lastVolumePush) / 1e9;
    if (! (elapsed > PUSH_INTERVAL_SECONDS))
        return false;

    const auto size = parameters.volumeBufferSize;
    if (size == 0)
        return false;
    if (parameters.volumeBuffer.size() != size)
        parameters.volumeBuffer.resize(size, 0.0f);
    parameters.volumeBuffer[parameters.volumeWriteIndex % size] = volume;
    parameters.volumeWriteIndex = (parameters.volumeWriteIndex + 1) % size;
    parameters.scales.resize(size, 0.0f);
    for (std::uint64_t i = 0; i < size; ++i)
        parameters.scales[i] = parameters.volumeBuffer[(parameters.volumeWriteIndex + i) % size];
    m_lastVolumePush = nowNanoseconds;
    return true;
}
} // namespace Verod::UI::Layout
