#pragma once

#include "DSP/Blocks/PartitionedConvolution.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// Zero-latency stereo convolution with a response read from an audio file in memory: its first
// k_maxResponseFrames frames and two channels at most, trimmed where every channel stays below
// -80 dB at either end, resampled to the processing rate and normalised (above 48 kHz, to the
// level it has at 48 kHz). A response loaded while playing replaces the one in use with a 50 ms
// linear cross-fade (the first one fades in from the dry input); until one is loaded the input
// passes unchanged.
//
// Threads: loadResponse(), prepare() and the destructor run off the audio thread (they may wait
// for the loader); process() runs on the audio thread, where it never allocates, frees, plans or
// waits. The loader thread decodes the file and builds the convolution with its plans; a finished
// one reaches the audio thread through an atomic hand-off, and the one it replaces goes back the
// same way to be freed on the loader thread. prepare() builds the current response at once.
// Without a loader thread (none could be started) loadResponse() does the loader's work itself.
class ResponseConvolution
{
public:
    static constexpr int k_maxResponseFrames = 4096;
    static constexpr double k_crossFadeSeconds = 0.05;

    ResponseConvolution();
    ~ResponseConvolution();
    ResponseConvolution (const ResponseConvolution&) = delete;
    ResponseConvolution& operator= (const ResponseConvolution&) = delete;

    // The data must outlive the load: it is read later, on the loader thread.
    void loadResponse (const void* data, size_t size);
    void prepare (const juce::dsp::ProcessSpec& spec);
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    // Frames of the response in use on the audio thread; 0 until the first one is in use.
    int getCurrentResponseLength() const noexcept { return m_currentLength.load (std::memory_order_relaxed); }

    // Whether a load asked for is still to be built. Once false, the next block takes the built
    // one (unless the last swap is still fading or on its way back): tests wait on it to know
    // the block where a response arrives. Takes the loader's lock, so never on the audio thread.
    bool isLoadWaiting();

    // The response as it will be convolved at sampleRate (1 or 2 channels); a unit impulse for
    // data that does not decode. Exposed so tests can check the convolution against it.
    static juce::AudioBuffer<float> readResponse (const void* data, size_t size, double sampleRate);

private:
    struct Decoded
    {
        juce::AudioBuffer<float> samples; // channels fixed and trimmed, at the file's rate
        double sampleRate = 0.0;
    };

    static Decoded decode (const void* data, size_t size);
    static juce::AudioBuffer<float> prepareForRate (const Decoded& decoded, double sampleRate);
    std::unique_ptr<PartitionedConvolution> build (const Decoded& decoded) const;

    void runLoader();
    // Whether a convolution handed to the audio thread has yet to come back to be freed.
    bool awaitingRetirement() const noexcept;
    // Frees what the audio thread handed back and builds a requested response.
    void serveLocked();
    void takeRequestLocked();
    void freeRetiredLocked();
    void installPending() noexcept;
    void retirePrevious() noexcept;
    void convolve (PartitionedConvolution* convolution, const juce::dsp::AudioBlock<float>& in,
                   const juce::dsp::AudioBlock<float>& out) noexcept;
    void processFading (const juce::dsp::AudioBlock<float>& block) noexcept;

    // Loader side, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    const void* m_requestData = nullptr;
    size_t m_requestSize = 0;
    bool m_requestPending = false;
    std::unique_ptr<Decoded> m_response;
    juce::dsp::ProcessSpec m_spec {};
    int m_partitionSize = 0;
    bool m_prepared = false;

    // Hand-offs between the loader and the audio thread; each holds at most one convolution.
    std::atomic<PartitionedConvolution*> m_pending { nullptr };
    std::atomic<PartitionedConvolution*> m_retired { nullptr };
    // Set by the audio thread from taking a hand-off until it has retired the one it replaced.
    std::atomic<bool> m_fadingOut { false };

    // Audio side (prepare() also sets them, when the audio thread is not running).
    PartitionedConvolution* m_current = nullptr;
    PartitionedConvolution* m_previous = nullptr;
    juce::LinearSmoothedValue<float> m_fade;
    juce::AudioBuffer<float> m_fadeGains;
    juce::AudioBuffer<float> m_previousOutput;
    std::atomic<int> m_currentLength { 0 };

    std::thread m_loader;
};
