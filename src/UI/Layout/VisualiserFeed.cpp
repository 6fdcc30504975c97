#include "UI/Layout/VisualiserFeed.h"

#include <cmath>

namespace Verod::UI::Layout
{
namespace
{
bool pushIsDue(std::int64_t lastPush, std::int64_t now)
{
    return static_cast<double>(now - lastPush) / 1e9 > VisualiserFeed::PUSH_INTERVAL_SECONDS;
}
} // namespace

bool VisualiserFeed::feed(Verod::UI::Rendering::RendererParameters& parameters, float volume, float opacity,
                          std::int64_t nowNanoseconds)
{
    parameters.alpha = opacity;
    m_drawnOpacity.store(opacity, std::memory_order_relaxed);
    if (! pushIsDue(m_lastVolumePush.load(std::memory_order_relaxed), nowNanoseconds))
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

    m_equalPushes = (m_equalPushes > 0 && volume == m_lastPushedVolume) ? m_equalPushes + 1 : 1;
    m_lastPushedVolume = volume;
    m_drawnVolume.store(volume, std::memory_order_relaxed);
    m_historySettled.store(m_equalPushes >= size, std::memory_order_relaxed);
    m_lastVolumePush.store(nowNanoseconds, std::memory_order_relaxed);
    return true;
}

void VisualiserFeed::restart()
{
    m_equalPushes = 0;
    m_historySettled.store(false, std::memory_order_relaxed);
    m_drawnOpacity.store(-1.0f, std::memory_order_relaxed);
    m_lastVolumePush.store(0, std::memory_order_relaxed);
}

bool VisualiserFeed::needsFrame(float volume, float opacity, std::int64_t nowNanoseconds) const
{
    if (opacityChanged(opacity))
        return true;
    // Until the next push is due a frame would draw the same history with the same opacity.
    if (! pushIsDue(m_lastVolumePush.load(std::memory_order_relaxed), nowNanoseconds))
        return false;
    return ! isSettled(volume, opacity);
}

bool VisualiserFeed::isSettled(float volume, float opacity) const
{
    return ! opacityChanged(opacity) && m_historySettled.load(std::memory_order_relaxed)
           && volume == m_drawnVolume.load(std::memory_order_relaxed);
}

bool VisualiserFeed::opacityChanged(float opacity) const
{
    // The sprites' 8-bit alpha cannot show a smaller change of opacity than this; a glide of
    // the opacity takes hundreds of audio blocks and would otherwise ask a frame for each.
    constexpr float smallestVisibleOpacityChange = 1.0f / 512.0f;
    return std::abs(opacity - m_drawnOpacity.load(std::memory_order_relaxed)) >= smallestVisibleOpacityChange;
}
} // namespace Verod::UI::Layout
