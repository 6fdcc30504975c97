#pragma once

#include "Plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace Verod::Test
{

// The processor as a host drives it: its blocks on an audio thread of the session's own, the
// user's changes on the thread that made the session (the message thread), and the delivery of
// what the audio thread decided only where the test calls deliver(). A block can stop at two
// points, after its parameter update (where the block asks the host for its position) and where a
// phrase ends, and run something on the message thread there before it goes on: a change made
// there reaches the audio thread only in the next block's update.
//
// Every hand-over is a gate the other side opens; nothing waits for time to pass.
class HostLikeSession : private Verod::Core::Phrase::PhrasePlayer::Listener, private juce::ValueTree::Listener
{
public:
    struct Landings
    {
        std::function<void()> afterUpdate;
        std::function<void()> atPhraseEnd;
    };

    HostLikeSession(Verod::Plugin::PluginAudioProcessor& processor, int blockSize)
        : m_processor(processor), m_blockSize(blockSize)
    {
        // Only deliver() writes the audio thread's decisions into the parameters.
        m_processor.addAudioDecisionDeliverer();
        m_processor.setPlayHead(&m_playHead);
        m_processor.getPhrasePlayer().addListener(this);
        m_processor.getParameterManager().getAPVTS().state.addListener(this);
        m_audio = std::thread([this] { audioLoop(); });
    }

    ~HostLikeSession() override
    {
        runOnAudioThread({}, true, {});
        m_audio.join();
        m_processor.getParameterManager().getAPVTS().state.removeListener(this);
        m_processor.getPhrasePlayer().removeListener(this);
        m_processor.setPlayHead(nullptr);
        m_processor.removeAudioDecisionDeliverer();
    }

    // One block on the audio thread; the landings run on this thread at their points. A landing
    // whose point the block never reached runs after it. Returns whether every landing found its
    // point.
    bool block(juce::MidiBuffer midi = {}, Landings landings = {})
    {
        {
            const std::lock_guard lock(m_mutex);
            m_landings = std::move(landings);
            m_reached = Point::None;
        }
        bool afterUpdateRan = !m_landings.afterUpdate, atPhraseEndRan = !m_landings.atPhraseEnd;
        runOnAudioThread(
            [this, midi]() mutable {
                juce::AudioBuffer<float> buffer(2, m_blockSize);
                m_processor.processBlock(buffer, midi);
            },
            false, [&](Point point) {
                // On this thread, while the block waits at its point.
                auto& landing = point == Point::AfterUpdate ? m_landings.afterUpdate : m_landings.atPhraseEnd;
                (point == Point::AfterUpdate ? afterUpdateRan : atPhraseEndRan) = true;
                if (landing)
                    landing();
            });
        // A point the block never reached: the landing comes after the block, before the next
        // (counted as landing inside this block, as it reaches the same update).
        const bool reachedAll = afterUpdateRan && atPhraseEndRan;
        if (!afterUpdateRan)
            m_landings.afterUpdate();
        if (!atPhraseEndRan)
            m_landings.atPhraseEnd();
        ++m_blocks;
        return reachedAll;
    }

    void blocks(int count)
    {
        for (int i = 0; i < count; ++i)
            block();
    }

    // Runs work on the audio thread between blocks, where the parameters' audio-side values are
    // the ones the sound has.
    void onAudioThread(std::function<void()> work) { runOnAudioThread(std::move(work), false, {}); }

    // The message thread's turn at writing what the audio thread decided into the parameters.
    void deliver() { m_processor.deliverAudioDecisions(); }

    // A state loaded on a thread of its own, as a host's message thread does, while the blocks go
    // on: the load fades the sound out first and waits for the audio thread to get there. Once
    // the faded load replaces the state it is held until the blocks stop; it then completes
    // between two blocks, or inside the next one after its parameter update.
    void load(const juce::MemoryBlock& state, bool insideABlock = false)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_loadGate = LoadGate::Armed;
        }
        std::thread loader([this, &state] {
            m_processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            const std::lock_guard lock(m_mutex);
            m_loadGate = LoadGate::Done;
            m_changed.notify_all();
        });
        const auto loadIs = [this](LoadGate gate) {
            const std::lock_guard lock(m_mutex);
            return m_loadGate == gate;
        };
        while (!loadIs(LoadGate::Held) && !loadIs(LoadGate::Done))
            block();
        const auto complete = [this] {
            std::unique_lock lock(m_mutex);
            if (m_loadGate == LoadGate::Held)
                m_loadGate = LoadGate::Open;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_loadGate == LoadGate::Done; });
        };
        if (insideABlock)
            block({}, { complete, {} });
        else
            complete();
        loader.join();
        const std::lock_guard lock(m_mutex);
        m_loadGate = LoadGate::None;
    }

    // Blocks rendered so far (during a block and its landings: the blocks before it); a change
    // made before block n reaches the audio thread in its update.
    std::int64_t blocksRendered() const { return m_blocks.load(); }

private:
    enum class Point
    {
        None,
        AfterUpdate,
        AtPhraseEnd
    };

    // Hands work to the audio thread and, while it runs, serves its stops at the landing points.
    void runOnAudioThread(std::function<void()> work, bool quit, const std::function<void(Point)>& atPoint)
    {
        std::unique_lock lock(m_mutex);
        m_work = std::move(work);
        m_quit = quit;
        m_state = State::Working;
        m_changed.notify_all();
        for (;;)
        {
            m_changed.wait(lock, [this] { return m_state != State::Working; });
            if (m_state == State::Done || m_state == State::Idle)
                break;
            // Stopped at a point: run the landing here, then open the gate.
            const Point point = m_reached;
            lock.unlock();
            if (atPoint)
                atPoint(point);
            lock.lock();
            m_state = State::Working;
            m_changed.notify_all();
        }
        m_state = State::Idle;
    }

    void audioLoop()
    {
        std::unique_lock lock(m_mutex);
        for (;;)
        {
            m_changed.wait(lock, [this] { return m_state == State::Working; });
            if (m_quit)
            {
                m_state = State::Done;
                m_changed.notify_all();
                return;
            }
            auto work = std::move(m_work);
            m_armed = true;
            m_afterUpdateSeen = false;
            lock.unlock();
            if (work)
                work();
            lock.lock();
            m_armed = false;
            m_state = State::Done;
            m_changed.notify_all();
        }
    }

    // On the audio thread, inside a block: stops there while the message thread runs its landing.
    void stopAt(Point point)
    {
        std::unique_lock lock(m_mutex);
        if (!m_armed || (point == Point::AfterUpdate && m_afterUpdateSeen))
            return;
        if (point == Point::AfterUpdate)
            m_afterUpdateSeen = true;
        const bool wanted = point == Point::AfterUpdate ? static_cast<bool>(m_landings.afterUpdate)
                                                        : static_cast<bool>(m_landings.atPhraseEnd);
        if (!wanted)
            return;
        m_reached = point;
        m_state = State::Stopped;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_state == State::Working; });
    }

    // On the loading thread, as the load replaces the state.
    void valueTreeRedirected(juce::ValueTree&) override
    {
        std::unique_lock lock(m_mutex);
        if (m_loadGate != LoadGate::Armed)
            return;
        m_loadGate = LoadGate::Held;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_loadGate == LoadGate::Open; });
    }

    void phraseStarted(int) override {}
    void phraseEnded(int) override { stopAt(Point::AtPhraseEnd); }

    struct PlayHead final : juce::AudioPlayHead
    {
        explicit PlayHead(HostLikeSession& s) : session(s) {}
        HostLikeSession& session;
        juce::Optional<PositionInfo> getPosition() const override
        {
            // The block asks first right after its parameter update; later asks (the effects')
            // go by.
            session.stopAt(Point::AfterUpdate);
            return {};
        }
    };

    enum class LoadGate
    {
        None,
        Armed,
        Held,
        Open,
        Done
    };

    enum class State
    {
        Idle,
        Working,
        Stopped,
        Done
    };

    Verod::Plugin::PluginAudioProcessor& m_processor;
    const int m_blockSize;
    PlayHead m_playHead { *this };
    std::thread m_audio;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::Idle;
    std::function<void()> m_work;
    bool m_quit = false;
    bool m_armed = false;
    bool m_afterUpdateSeen = false;
    LoadGate m_loadGate = LoadGate::None;
    Point m_reached = Point::None;
    Landings m_landings;
    std::atomic<std::int64_t> m_blocks { 0 };
};

} // namespace Verod::Test
