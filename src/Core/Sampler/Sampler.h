#pragma once

#include "Core/Sample/ModifierState.h"
#include "Core/Sample/PlayableSample.h"
#include "Core/Sample/SampleRenderContext.h"
#include "Core/Sampler/MidiBinding.h"
#include "Core/Sampler/SampleBank.h"
#include "Core/Sampler/SampleBankManager.h"
#include "Core/Sampler/SampleBankManagerListener.h"
#include "Core/Util/RealtimeWorkerPool.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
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
// the sampler's own worker (PrepareScheduler) and only swapped in under the sampler mutex, with
// their note's settings (tryChangeKeySettings), which outlive the note's voices.
//
// Threads: renderNextBlock and stopLatchedSamples on the audio thread; assignments and bank
// callbacks on the message thread; the worker builds voices. Every holder of the mutex other
// than the audio thread keeps it for pointer swaps and a few field writes only: voices and
// bindings are built before it is taken and destroyed after it is released.
//
// The audio thread never waits for the mutex and renders without it: every holder that changes
// a binding publishes it, under the mutex, into a table of atomics (each note's voice and
// modifier) that renderNextBlock reads, handling every event at its own sample. A voice taken
// out is nulled there and destroyed only once the audio thread is past any block that may still
// use it. The audio thread only tries the mutex (in tryChangeAssignedSample, tryChangeKeySettings
// and to swap in a grown voice), except offline, where a grown voice's swap may wait for it.
//
// The playing voices of each stretch between events render side by side on a small pool of
// real-time workers, each into a scratch buffer of its note's own; the audio thread then adds
// those buffers to the output in note order, so the sum has the same bits whichever thread
// rendered which voice, and whether there are workers at all. Each voice's retrigger tail has
// a buffer of its own and is added before the voice, as rendering every voice straight into the
// output does: the sum keeps that path's bits.
//
// Each voice's engine holds the stretches its key can reach with its settings and the tempo
// (EngineCapacity). When a setting or the tempo widens that reach below what the engine holds,
// the audio thread asks the worker for a voice built for it, and swaps it in at the start of a
// block that finds the old one silent; until then the old one plays, its notes clamped. Offline
// (setWaitsForGrowth), that block waits for the new voice, so what is heard never depends on
// when the worker ran.
//
// At a block's end the workers also run the engine steps each voice has due in the next block,
// while the audio thread goes on to the effects and the host; the next block (and any other
// audio-thread call that touches a voice) first waits for them. A step only advances its own
// voice's engine between a cycle's feed and its collect, so when it runs never changes a bit.
class Sampler : public SampleBankManagerListener
{
public:
    static constexpr int k_numWhiteKeys = 14;
    static constexpr int k_numNotes = 128;

    Sampler();
    virtual ~Sampler();

    Sampler(const Sampler&) = delete;
    Sampler& operator=(const Sampler&) = delete;

    void renderNextBlock(juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int startSample,
                         int numSamples, const Sample::SampleRenderContext& context);

    // False, dropping onDone, when no bank is active or it lacks the sample. Otherwise the note
    // goes silent and unbound until the worker has its new voice ready; onDone then runs on the
    // message thread with true, or with false when the voice cannot be built (the key is then
    // Failed: settled, and silent) or was never built because a later assignment of the note or
    // a bank change replaced this one first. Without the memory to post onDone the key fails
    // at once, named on the error stream, and onDone is dropped.
    bool assignSample(int midiNote, int sampleId, std::function<void(bool)> onDone);
    void unassignSample(int midiNote);
    void assignModifier(int midiNote, ModifierKind kind);
    // Valid until the note is re-assigned, unassigned or re-prepared, or the bank changes.
    Sample::PlayableSample* getAssignedSample(int note);
    // Whether the note has a voice that is ready to play, asked under the sampler's mutex: the
    // pointer getAssignedSample returns may be destroyed by the worker as soon as it returns.
    bool isAssignedSamplePrepared(int note);
    // The sample the note's voice plays, taken under the sampler's mutex and shared, so it stays
    // whole after the worker has destroyed the voice. Null when the note has no voice.
    std::shared_ptr<const Sample::Sample> getAssignedSampleSource(int note);

    enum class KeyStatus
    {
        Unassigned,
        Pending,
        Ready,
        Failed
    };
    struct KeyBinding
    {
        KeyStatus Status = KeyStatus::Unassigned;
        int SampleId = 0;
    };
    // Where the note's latest sample assignment stands. Ready and Failed are settled: nothing
    // more happens to the key until it is assigned again, except that a key that failed for want
    // of memory is tried again by the next prepareActiveSamples.
    KeyBinding getKeyBinding(int note);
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
        // The steps the last block left to the workers are done before a voice is touched.
        m_renderPool.join();
        std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
        if (!lock.owns_lock())
            return VoiceAccess::Busy;
        auto* voice = findAssignedSampleLocked(note);
        if (voice == nullptr)
            return VoiceAccess::NoVoice;
        change(*voice);
        return VoiceAccess::Changed;
    }
    // Audio thread: the note's settings, which every voice built for the note goes live with,
    // changed under the sampler mutex: change runs on the settings with no voice, then on the
    // note's voice's own settings with that voice, when it has one. Only tries the mutex: Busy,
    // with nothing done, when it is taken; Changed otherwise.
    template <typename Change>
    VoiceAccess tryChangeKeySettings(int note, Change&& change)
    {
        m_renderPool.join();
        std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
        if (!lock.owns_lock())
            return VoiceAccess::Busy;
        if (!isValidNote(note))
            return VoiceAccess::NoVoice;
        change(m_keySettings[static_cast<size_t>(note)], static_cast<Sample::PlayableSample*>(nullptr));
        if (auto* voice = findAssignedSampleLocked(note))
            change(voice->getTemporaryProperties(), voice);
        return VoiceAccess::Changed;
    }
    float getAssignedSamplePlaybackPosition(int keyIndex) const;
    void stopLatchedSamples();
    // Also starts the workers that help render the voices. Rebuilds every voice for a new format,
    // and at any format tries again the keys that failed for want of memory.
    void prepareActiveSamples(int numChannels, double sampleRate);
    // Stops those workers; the next prepareActiveSamples starts them again.
    void releaseResources();
    // Whether a block that swaps a grown voice in waits for it to be built (offline rendering);
    // otherwise the old voice plays on until the new one is ready. Audio thread.
    void setWaitsForGrowth(bool waits) noexcept { m_waitsForGrowth = waits; }
    // Tests hold the worker here to reach states its timing would otherwise decide: the worker
    // calls it with an assignment's note and sample before it builds that voice. Set it while no
    // assignment is queued.
    void setBeforeBuild(std::function<void(int note, int sampleId)> hook) { m_beforeBuild = std::move(hook); }
    // How many times the worker has looked whether the memory destroyed voices freed can go back
    // to the system, each counted once that look has given it back or gone to sleep again: tests
    // wait on it instead of on the worker's timing.
    std::uint64_t getFreedMemoryLooks() const noexcept { return m_freedMemoryLooks.load(); }
    // Workers to start from the next prepareActiveSamples on, instead of as many as the machine's
    // cores warrant; 0 renders every voice on the audio thread.
    void setRenderWorkers(int count);
    int getNumRenderWorkers() const noexcept { return m_renderPool.getNumWorkers(); }
    // Told on the message thread, with the note and its sample, when a voice the sampler rebuilt
    // of its own accord (for a new format, or for a key that had failed for want of memory) has
    // gone live; assignments report through their own onDone. Set before the first
    // prepareActiveSamples. Short of memory, a notice is dropped (the voice goes live unannounced)
    // or, like an assignment's onDone, fails its key until the next preparation tries it again.
    void setOnVoiceRebuilt(std::function<void(int note, int sampleId)> onRebuilt);
    // Whether a voice was still playing at the end of the audio thread's last block; false once
    // the resources are released. Any thread.
    bool hasSoundingVoices() const noexcept { return m_voicesSounding.load(std::memory_order_relaxed); }

    // Longest stretch between events rendered through the voices' scratch buffers, and their
    // channels. Longer stretches, or more channels, render straight into the output on the audio
    // thread (the processor cuts blocks to the prepared size, so this does not happen there).
    static constexpr int k_scratchFrames = 8192;
    static constexpr int k_scratchChannels = 2;

    void onSampleBankLoaded(const SampleBankManager& manager, int bankId) override;
    void onActiveSampleBankChanged(const SampleBankManager& manager, int bankId) override;

private:
    struct Retired;

public:
    class PrepareScheduler
    {
    public:
        struct Task
        {
            int MidiNote = 0;
            int sampleId = 0;
            // The key's assignment this task carries out; a later one makes it stale.
            std::uint64_t Request = 0;
            std::function<void(bool)> onDone;
        };

        explicit PrepareScheduler(Sampler& sampler);
        ~PrepareScheduler();

        PrepareScheduler(const PrepareScheduler&) = delete;
        PrepareScheduler& operator=(const PrepareScheduler&) = delete;

        void schedule(Task task);
        // Wakes the worker to look at the keys' growth requests and swapped-out voices. Any
        // thread; never blocks or allocates.
        void wake() noexcept;

    private:
        class Completion;
        enum class Outcome
        {
            Settled,
            // Built for a format replaced meanwhile: to be built again for the new one.
            FormatChanged
        };

        void run() noexcept;
        // The worker's loop; returns once the scheduler stops.
        void work();
        // Carries the task out and posts its completion. A voice that cannot get its memory, or
        // a completion that cannot, fails the key, named on the error stream.
        void perform(Task& task);
        // One attempt at the task's voice; swappedIn tells whether it went live. unbuildable:
        // the task's completion could not be made, so the key fails without a voice.
        Outcome attempt(const Task& task, bool unbuildable, bool& swappedIn);
        // Builds the voices the audio thread asked to grow; false when none was asked for.
        // Never waits for the audio thread, which offline may be waiting for these.
        bool buildGrownVoices();
        // shortestStretch: 0 when only the floor was asked for.
        void grow(int note, float floor, float shortestStretch);
        // Takes the voices the audio thread swapped out into the graveyard; false when none.
        bool collectSwappedOut();
        // Keeps a voice the audio thread may still be using in the block it had reached
        // (audioBlocks), to be destroyed once that block is over.
        void bury(std::unique_ptr<Sample::PlayableSample> voice, std::uint64_t audioBlocks);
        // Destroys the buried voices whose block is over.
        void reap();
        // Destroys what a task retired once the audio thread is past it, building the grown
        // voices an offline block may wait for meanwhile.
        void destroyRetired(Retired& retired);
        // The task's voice, prepared with engines for floor and a delay line for stretches down
        // to shortestStretch; null when it cannot be built, with outOfMemory set when its
        // engines could not get their memory. Throws when memory or a thread for it cannot be had.
        static std::unique_ptr<Sample::PlayableSample> build(int sampleId, const SampleBank& bank, int numChannels,
                                                             double sampleRate, float floor, float shortestStretch,
                                                             bool& outOfMemory);
        static void reportUnbuilt(const SampleBank& bank, int sampleId, const std::exception& error);
        // Settles the task's key as Failed, if it is still the key's latest assignment, when
        // something the worker did not expect went wrong on the way.
        void failUnexpectedly(const Task& task, const char* what) noexcept;

        Sampler& m_sampler;
        std::atomic<bool> m_stop { false };
        // Counted up by every wake; the worker sleeps on it.
        std::atomic<std::uint32_t> m_signal { 0 };
        std::deque<Task> m_queue;
        std::mutex m_queueMutex;
        // The worker's own: swapped-out voices with the audio thread's block count when they went.
        // Room for two a note is reserved before the worker starts, so burying never allocates:
        // a note has at most one swapped out in the block that still plays and one from an
        // earlier block, as every grown voice a note swaps in is built by a grow that reaps.
        std::vector<std::pair<std::uint64_t, std::unique_ptr<Sample::PlayableSample>>> m_graveyard;
        std::thread m_worker;
    };

private:
    using VoiceTable = std::array<std::unique_ptr<Sample::PlayableSample>, k_numNotes>;

    // What a note does, as the audio thread reads it: written under the mutex, read without.
    struct AudioKey
    {
        std::atomic<Sample::PlayableSample*> Voice { nullptr };
        // The modifier's kind, or k_noModifier.
        std::atomic<int> Modifier { k_noModifier };
        // The note's scratch buffer, made before its first voice is published and kept until the
        // sampler goes: k_scratchChannels runs of k_scratchFrames for the voice, as many again
        // for the tail of its retriggered note.
        std::atomic<float*> Scratch { nullptr };
        // The engine floor the audio thread asked the worker to grow the voice to; 0 when none is
        // waiting. The worker takes it.
        std::atomic<float> GrowTo { 0.0f };
        // The shortest stretch the audio thread asked the voice's delay line to hold with it; 0
        // when it asked for the floor alone. Stored before GrowTo.
        std::atomic<float> GrowStretchTo { 0.0f };
        // Asked and not yet built (or given up on); an offline block waits for it.
        std::atomic<bool> Growing { false };
        // A grown voice waits in m_grownVoices for the audio thread to swap it in.
        std::atomic<bool> GrownReady { false };

        AudioKey() = default;
        // After the prepare worker, which may still be making one, has stopped.
        ~AudioKey() { delete[] Scratch.load(); }
        AudioKey(const AudioKey&) = delete;
        AudioKey& operator=(const AudioKey&) = delete;
    };
    // One playing voice of the stretch being rendered.
    struct VoiceJob
    {
        Sample::PlayableSample* Voice = nullptr;
        float* Scratch = nullptr;
    };
    // The stretch being rendered, as the jobs read it.
    struct Window
    {
        int NumSamples = 0;
        int NumChannels = 0;
        const Sample::SampleRenderContext* Context = nullptr;
    };
    static constexpr int k_noModifier = -1;

    // Voices and bindings taken out under the mutex, destroyed once it is released and the
    // audio thread no longer plays them. Fixed tables by note: taking a key out never allocates,
    // so it cannot fail halfway under the mutex.
    struct Retired
    {
        VoiceTable Voices;
        VoiceTable Grown;
        std::array<std::unique_ptr<MidiEvent>, k_numNotes> Events;
    };

    // Hands the task to the worker; without memory to queue it the key fails, named.
    void schedule(PrepareScheduler::Task task) noexcept;
    // The onDone of a rebuild task: reports the rebuilt voice; empty without a listener or memory.
    std::function<void(bool)> rebuiltNotice(int note, int sampleId) const noexcept;
    void renderRange(juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                     const Sample::SampleRenderContext& context);
    void renderRangeDirectly(juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                             const Sample::SampleRenderContext& context);
    // Renders m_voiceJobs[m_jobOrder[index]] into its scratch buffer; on the audio thread or a
    // worker.
    static void renderVoiceJob(void* sampler, int index);
    // Runs m_aheadVoices[index]'s steps due in the next block, on a worker between blocks (or on
    // the audio thread when the next block comes first); the last one done ends the block.
    static void runAheadJob(void* sampler, int index);
    // Gives the note its scratch buffer if it has none; off the audio thread, without the mutex.
    void ensureScratch(int note);
    void handleMidiEvent(const juce::MidiMessage& message, const Sample::SampleRenderContext& context);
    void noteOn(int midiChannel, int midiNoteNumber, float velocity, const Sample::SampleRenderContext& context);
    void noteOff(int midiChannel, int midiNoteNumber, float velocity, bool allowTailOff);
    void startSample(Sample::PlayableSample& sample, int midiChannel, const Sample::SampleRenderContext& context,
                     const Sample::ModifierState& modifierState);
    Sample::PlayableSample* findAssignedSampleLocked(int note);
    Sample::PlayableSample* audioVoice(int note) const;
    // Removes the note's binding and voice into retired, to be destroyed outside the lock.
    void removeVoiceLocked(int note, Retired& retired);
    // Tells the audio thread what the note does now.
    void publishLocked(int note);
    // Audio thread, at a block's start: asks for the voices whose reach the settings or the tempo
    // widened below their engines' floor, and swaps in those built meanwhile whose old voice is
    // silent.
    void growVoices(const Sample::SampleRenderContext& context);
    void swapInGrownVoice(int note);
    // Returns once the audio thread has left any block that began before this call.
    void waitForAudioBlock() const;
    void destroy(Retired& retired);
    static bool isValidNote(int note) { return note >= 0 && note < k_numNotes; }

    // The first member, so it goes last: once every voice has gone, their memory goes back to the
    // system. Voices torn down while the sampler plays leave it to this and to releaseResources().
    struct MemoryReturn
    {
        ~MemoryReturn();
    } m_memoryReturn;
    std::mutex m_mutex;
    // Guarded by m_mutex.
    std::shared_ptr<SampleBank> m_activeBank;
    VoiceTable m_assignedSamples;
    std::unique_ptr<MidiBinding> m_midiBinding;
    std::array<KeyBinding, k_numNotes> m_keyBindings {};
    std::array<std::uint64_t, k_numNotes> m_keyRequests {};
    // Whether a Failed key failed for want of memory (set whenever a key settles as Failed).
    std::array<bool, k_numNotes> m_failedForMemory {};
    // Each note's settings: a voice built for the note goes live with them, so it never plays a
    // frame on settings its key does not have.
    std::array<Sample::TemporaryProperties, k_numNotes> m_keySettings {};
    // Per note: a voice built with a lower floor, waiting for the audio thread to swap it in, or
    // (m_grownSwapped) the one it replaced, waiting for the worker to take it, with the audio
    // thread's block count at the swap.
    VoiceTable m_grownVoices;
    std::array<bool, k_numNotes> m_grownSwapped {};
    std::array<std::uint64_t, k_numNotes> m_grownSwappedAt {};
    int m_preparationNumChannels = 2;
    double m_preparationSampleRate = 44100.0;
    // Published under m_mutex for the audio thread.
    std::array<AudioKey, k_numNotes> m_audioKeys;
    std::atomic<bool> m_audioHasBank { false };
    std::atomic<bool> m_voicesSounding { false };
    // Set when voices have been destroyed while the sampler runs: the prepare worker hands what
    // they freed back to the system once nothing sounds (see PrepareScheduler::run).
    std::atomic<bool> m_memoryToReturn { false };
    // See getFreedMemoryLooks; the prepare worker counts.
    std::atomic<std::uint64_t> m_freedMemoryLooks { 0 };

    // The tempo of the audio thread's last block, which voices are built for.
    std::atomic<double> m_targetBpm { 120.0 };

    // The audio thread's own state.
    Sample::ModifierState m_modifierState;
    bool m_waitsForGrowth = false;
    // The floor and shortest stretch each note's voice was last asked to grow to, and the voice
    // that was.
    std::array<float, k_numNotes> m_askedFloor {};
    std::array<float, k_numNotes> m_askedStretch {};
    std::array<const Sample::PlayableSample*, k_numNotes> m_askedVoice {};
    // Frames from the MIDI event being handled to the end of the block; 0 when not known.
    int m_eventFramesLeft = 0;
    // Odd while the audio thread is inside a block, and until the steps it left to the workers at
    // its end have run; see waitForAudioBlock.
    std::atomic<std::uint64_t> m_audioBlocks { 0 };
    // In note order; m_jobOrder lists them in the order they are claimed.
    std::array<VoiceJob, k_numNotes> m_voiceJobs {};
    std::array<std::uint8_t, k_numNotes> m_jobOrder {};
    // Each claimed job's expected work, beside m_jobOrder while it is sorted.
    std::array<int, k_numNotes> m_jobWork {};
    Window m_window;
    // The voices whose next block's steps run ahead, costliest first, and those steps; how many
    // of them are still running.
    std::array<Sample::PlayableSample*, k_numNotes> m_aheadVoices {};
    std::array<int, k_numNotes> m_aheadWork {};
    std::atomic<int> m_aheadLeft { 0 };

    Util::RealtimeWorkerPool m_renderPool;
    std::atomic<int> m_renderWorkers { Util::RealtimeWorkerPool::defaultWorkerCount() };
    std::function<void(int, int)> m_onVoiceRebuilt;

    std::array<std::atomic<float>, k_numWhiteKeys> m_playbackPositions {};
    const std::unordered_map<int, int> m_whiteKeyIndices;
    // Called by the worker only; see setBeforeBuild.
    std::function<void(int, int)> m_beforeBuild;
    PrepareScheduler m_scheduler;
};
} // namespace Verod::Core::Sampler
