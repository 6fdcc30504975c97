#pragma once

#include "Core/Sample/ModifierState.h"
#include "Core/Sample/PlayableSample.h"
#include "Core/Sample/SampleRenderContext.h"
#include "Core/Sampler/MidiBinding.h"
#include "Core/Sampler/SampleBank.h"
#include "Core/Sampler/SampleBankManager.h"
#include "Core/Sampler/SampleBankManagerListener.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Verod::Core::Sampler
{
// Turns MIDI notes into sound: binds notes to samples of the active bank or to playback
// modifiers, owns one voice per sample-bound note, applies latch, choke groups and retrigger,
// and renders the playing voices, splitting each block at its MIDI events. Voices are built on
// the sampler's own worker (PrepareScheduler) and only swapped in under the sampler mutex.
//
// Threads: renderNextBlock and stopLatchedSamples on the audio thread, which only ever tries
// the sampler mutex (a block that finds it taken renders nothing and hands its MIDI on to the
// next block); assignments and bank callbacks on the message thread; the worker builds voices.
// Voices leave the table under the mutex but are destroyed after it is released.
class Sampler : public SampleBankManagerListener
{
public:
    static constexpr int k_numWhiteKeys = 14;

    Sampler();
    virtual ~Sampler();

    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    void renderNextBlock(juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int startSample,
                         int numSamples, const Sample::SampleRenderContext& context);

    // False, dropping onDone, when no bank is active or it lacks the sample. Otherwise the note
    // goes silent and unbound until the worker has its new voice ready; onDone then runs on the
    // message thread with true, or with false when the voice cannot be built.
    bool assignSample(int midiNote, int sampleId, std::function<void(bool)> onDone);
    void unassignSample(int midiNote);
    void assignModifier(int midiNote, ModifierKind kind);
    // Valid until the note is re-assigned, unassigned or re-prepared, or the bank changes.
    Sample::PlayableSample* getAssignedSample(int note);
    // Whether the note has a voice that is ready to play, asked under the sampler's mutex: the
    // pointer getAssignedSample returns may be destroyed by the worker as soon as it returns.
    bool isAssignedSamplePrepared(int note);
    enum class VoiceAccess
    {
        Changed,
        NoVoice,
        Busy
    };
    // Audio thread: runs change on the note's voice while holding the sampler mutex, so the
    // worker cannot swap that voice out and destroy it meanwhile. Only tries the mutex: Busy,
    // with nothing done, when it is taken.
    template <typename Change>
    VoiceAccess tryChangeAssignedSample(int note, Change&& change)
    {
        std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
        if (!lock.owns_lock())
            return VoiceAccess::Busy;
        auto* voice = findAssignedSampleLocked(note);
        if (voice == nullptr)
            return VoiceAccess::NoVoice;
        change(*voice);
        return VoiceAccess::Changed;
    }
    float getAssignedSamplePlaybackPosition(int keyIndex) const;
    void stopLatchedSamples();
    void prepareActiveSamples(int numChannels, double sampleRate);

    void onSampleBankLoaded(const SampleBankManager& manager, int bankId) override;
    void onActiveSampleBankChanged(const SampleBankManager& manager, int bankId) override;

    class PrepareScheduler
    {
    public:
        struct Task
        {
            int MidiNote = 0;
            int sampleId = 0;
            std::function<void(bool)> onDone;
            // Settings of the key's previous voice, carried over a re-preparation.
            std::optional<Sample::TemporaryProperties> Properties;
        };

        explicit PrepareScheduler(Sampler& sampler);
        ~PrepareScheduler();

        PrepareScheduler(const PrepareScheduler&) = delete;
        PrepareScheduler& operator=(const PrepareScheduler&) = delete;

        void schedule(int midiNote, int sampleId, std::function<void(bool)> onDone,
                      std::optional<Sample::TemporaryProperties> properties = std::nullopt);

    private:
        void run();
        void perform(Task& task);
        static void report(std::function<void(bool)>& onDone, bool success);

        Sampler& m_sampler;
        std::atomic<bool> m_stop { false };
        std::condition_variable m_wakeUp;
        std::deque<Task> m_queue;
        std::mutex m_queueMutex;
        std::thread m_worker;
    };

private:
    using VoiceTable = std::unordered_map<int, std::unique_ptr<Sample::PlayableSample>>;

    void renderRange(juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                     const Sample::SampleRenderContext& context);
    void handleMidiEvent(const juce::MidiMessage& message, const Sample::SampleRenderContext& context);
    void noteOn(int midiChannel, int midiNoteNumber, float velocity, const Sample::SampleRenderContext& context);
    void noteOff(int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff);
    void startSample(Sample::PlayableSample& sample, int midiChannel, const Sample::SampleRenderContext& context,
                     const Sample::ModifierState& modifierState);
    Sample::PlayableSample* findAssignedSampleLocked(int note);
    void stopLatchedSamplesLocked();
    // Removes the note's binding and hands back its voice, to be destroyed outside the lock.
    std::unique_ptr<Sample::PlayableSample> removeVoiceLocked(int note);

    std::mutex m_mutex;
    Sample::ModifierState m_modifierState;
    std::shared_ptr<SampleBank> m_activeBank;
    VoiceTable m_assignedSamples;
    std::unique_ptr<MidiBinding> m_midiBinding;
    int m_preparationNumChannels = 2;
    double m_preparationSampleRate = 44100.0;
    std::array<std::atomic<float>, k_numWhiteKeys> m_playbackPositions {};
    const std::unordered_map<int, int> m_whiteKeyIndices;
    // Events of blocks that found the mutex taken, handled at the start of the next block.
    juce::MidiBuffer m_deferredMidi;
    std::atomic<bool> m_stopLatchedPending { false };
    PrepareScheduler m_scheduler;
};
} // namespace Verod::Core::Sampler
