#pragma once

#include "UI/Rendering/RendererParameters.h"

#include <atomic>
#include <cstdint>

namespace Verod::UI::Layout
{
// Feeds the visualiser's volume history from the frames: every frame sets the opacity, and a
// frame takes the latest volume into the ring only when more than the push interval has passed
// since the last one taken, so the sprites move at most about 30 steps a second at any frame
// rate. feed and restart run on the OpenGL thread; needsFrame runs on the message thread, which
// asks frames only when they would draw something new.
class VisualiserFeed
{
public:
    static constexpr double PUSH_INTERVAL_SECONDS = 1.0 / 30.0;

    // True when this frame advanced the history.
    bool feed(Verod::UI::Rendering::RendererParameters& parameters, float volume, float opacity, std::int64_t nowNanoseconds);

    // A new context starts with an empty history: nothing is known to be drawn yet.
    void restart();

    // Whether a frame fed with these values now would differ from the last one: the opacity
    // changed, or a volume is due that the history does not already hold in every slot. When
    // the sound is steady (or the audio stopped) the sprites stand still and no frame is needed.
    bool needsFrame(float volume, float opacity, std::int64_t nowNanoseconds) const;

    // Whether the frames drawn so far hold this volume in every slot of the history at this
    // opacity: no frame fed with them, however late, would differ from the last one.
    bool isSettled(float volume, float opacity) const;

private:
    bool opacityChanged(float opacity) const;

    // OpenGL thread only.
    float m_lastPushedVolume = 0.0f;
    std::uint64_t m_equalPushes = 0;

    // Written by the OpenGL thread after each frame, read by needsFrame; a stale read asks one
    // frame too many or one tick too late, never stops the frames for good.
    std::atomic<std::int64_t> m_lastVolumePush { 0 };
    std::atomic<float> m_drawnOpacity { -1.0f };
    std::atomic<float> m_drawnVolume { -1.0f };
    // Every slot of the history holds m_drawnVolume.
    std::atomic<bool> m_historySettled { false };
};
} // namespace Verod::UI::Layout
