/*
 * Fades audio blocks down to silence and back up at the request of another thread. silence() draws
 * a number from m_requested and may wait; beginBlock picks up the newest number and sets the
 * target gain, and process ramps toward it and, once at zero, publishes that number in
 * m_silentFor, which ends the wait. When the Silence is destroyed its number goes into m_ended,
 * and the next beginBlock aims at full gain again. In each block beginBlock has to run before
 * process, which relies on the target and request set there.
 */
#include "Plugin/StateChangeFade.h"

#include <algorithm>
#include <chrono>

namespace Verod::Plugin
{
void StateChangeFade::prepare(double sampleRate)
{
    // At 48000 Hz the 5 ms fade is 240 samples, so each sample moves the gain by 1/240. The floor
    // of one sample keeps the divisor above zero at a very low or zero rate.
    m_step = static_cast<float>(1.0 / std::max(1.0, k_fadeMs * 0.001 * sampleRate));
    m_sampleRate.store(sampleRate);
    m_gain = m_target = m_requested.load() == m_ended.load() ? 1.0f : 0.0f;
    m_audioThread.store(std::thread::id {});
    m_prepared.store(true);
}

void StateChangeFade::beginBlock()
{
    m_audioThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    m_blocks.fetch_add(1, std::memory_order_relaxed);
    m_blockRequest = m_requested.load();
    m_target = m_ended.load() >= m_blockRequest ? 1.0f : 0.0f;
}

void StateChangeFade::process(juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    m_lastBlockFrames.store(n, std::memory_order_relaxed);
    if (m_gain == m_target)
    {
        if (m_gain == 0.0f)
        {
            buffer.clear();
            // Reports the request read at the start of this block, not the newest one: a request
            // made since then has not been acted on yet.
            m_silentFor.store(m_blockRequest);
        }
        return;
    }

    // One ramp for every channel: each sample moves the gain one step toward the target.
    const float start = m_gain;
    const float direction = m_target > m_gain ? 1.0f : -1.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        float gain = start;
        float* samples = buffer.getWritePointer(channel);
        for (int i = 0; i < n; ++i)
        {
            gain = direction > 0.0f ? std::min(gain + m_step, 1.0f) : std::max(gain - m_step, 0.0f);
            samples[i] *= gain;
        }
        m_gain = gain;
    }
    if (buffer.getNumChannels() == 0)
        m_gain = direction > 0.0f ? std::min(start + m_step * static_cast<float>(n), 1.0f)
                                  : std::max(start - m_step * static_cast<float>(n), 0.0f);
    if (m_gain == 0.0f)
        m_silentFor.store(m_blockRequest);
}

StateChangeFade::Silence StateChangeFade::silence()
{
    const auto request = m_requested.fetch_add(1) + 1;
    if (anotherThreadRenders())
        waitForSilence(request);
    return Silence(*this, request);
}

bool StateChangeFade::anotherThreadRenders() const
{
    const auto audioThread = m_audioThread.load();
    return m_prepared.load() && audioThread != std::thread::id {} && audioThread != std::this_thread::get_id();
}

void StateChangeFade::waitForSilence(std::uint64_t request) const
{
    using Clock = std::chrono::steady_clock;
    const auto milliseconds = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    // A host with long blocks calls that far apart: a change waits for a few of them, or it
    // would go ahead before the next block could fade, and cut the sound with a click.
    const double rate = m_sampleRate.load();
    const double blockMs = rate > 0.0 ? 1000.0 * m_lastBlockFrames.load(std::memory_order_relaxed) / rate : 0.0;
    // With 4096 frames at 48000 Hz a block lasts about 85 ms, so the limits grow from 100 to about
    // 341 ms and from 20 to about 213 ms.
    const double waitLimitMs = std::max(k_waitLimitMs, k_waitLimitBlocks * blockMs);
    const double stalledMs = std::max(k_stalledMs, k_stalledBlocks * blockMs);
    const auto start = Clock::now();
    auto lastProgress = start;
    auto blocks = m_blocks.load();
    while (m_silentFor.load() < request)
    {
        const auto now = Clock::now();
        if (const auto seen = m_blocks.load(); seen != blocks)
        {
            blocks = seen;
            lastProgress = now;
        }
        if (milliseconds(now - start) > waitLimitMs || milliseconds(now - lastProgress) > stalledMs)
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

void StateChangeFade::endSilence(std::uint64_t request)
{
    // Silences may end out of order; the latest ending wins.
    auto ended = m_ended.load();
    // A failed exchange reloads ended, so the loop stops as soon as another thread has stored an
    // equal or higher number, and m_ended never moves backwards.
    while (ended < request && !m_ended.compare_exchange_weak(ended, request))
    {
    }
}
} // namespace Verod::Plugin
