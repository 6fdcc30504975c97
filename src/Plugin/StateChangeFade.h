#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace Verod::Plugin
{
// Fades the instrument's output out before a new state replaces the current one, and back in
// after it, so that loading a preset while notes sound never clicks; the tails the replacement
// cuts end inside the silence.
//
// The thread that replaces the state holds a Silence for the replacement: it asks for silence
// and waits (a few milliseconds) until the audio thread has faded to it; its end lets the audio
// fade back in. The audio thread decides the gain at the start of each block from what it sees
// then, and never waits. When no other thread renders (nothing prepared, no block yet, or the
// caller is the rendering thread itself) nobody waits and nothing fades, so an offline render
// plays the same whatever the message thread does.
class StateChangeFade
{
public:
    static constexpr double k_fadeMs = 5.0;
    // The longest a state change waits for the audio thread, and the longest it waits while no
    // block is rendered at all (a stopped device). With long blocks, whose calls come further
    // apart than that, each stretches to a few of the last block's duration.
    static constexpr double k_waitLimitMs = 100.0;
    static constexpr double k_stalledMs = 20.0;
    static constexpr double k_waitLimitBlocks = 4.0;
    static constexpr double k_stalledBlocks = 2.5;

    class Silence
    {
    public:
        Silence(Silence&&) = delete;
        Silence& operator=(Silence&&) = delete;
        ~Silence() { m_owner.endSilence(m_request); }

    private:
        friend class StateChangeFade;
        Silence(StateChangeFade& owner, std::uint64_t request) : m_owner(owner), m_request(request) {}
        StateChangeFade& m_owner;
        const std::uint64_t m_request;
    };

    // Before the first block; sets the fade's length for the rate.
    void prepare(double sampleRate);
    // No block is rendered until the next prepare.
    void release() { m_prepared.store(false); }

    // Audio thread, at the start of every block: fade out while a silence is asked for,
    // back in once none is. Call it before looking for a replaced state, so a block that sees
    // the silence ended also sees the state that came with it.
    void beginBlock();
    // Audio thread: applies the gain to the block.
    void process(juce::AudioBuffer<float>& buffer);

    // The thread that replaces the state; waits for the audio thread's silence, never long.
    [[nodiscard]] Silence silence();

private:
    bool anotherThreadRenders() const;
    void waitForSilence(std::uint64_t request) const;
    void endSilence(std::uint64_t request);

    std::atomic<bool> m_prepared { false };
    std::atomic<std::uint64_t> m_requested { 0 };
    std::atomic<std::uint64_t> m_ended { 0 };
    // The latest request the audio thread was silent for.
    std::atomic<std::uint64_t> m_silentFor { 0 };
    std::atomic<std::uint64_t> m_blocks { 0 };
    std::atomic<double> m_sampleRate { 0.0 };
    std::atomic<int> m_lastBlockFrames { 0 };
    std::atomic<std::thread::id> m_audioThread {};
    static_assert(std::atomic<std::thread::id>::is_always_lock_free);

    // Audio thread only.
    float m_gain = 1.0f;
    float m_target = 1.0f;
    float m_step = 1.0f;
    std::uint64_t m_blockRequest = 0;
};
} // namespace Verod::Plugin
