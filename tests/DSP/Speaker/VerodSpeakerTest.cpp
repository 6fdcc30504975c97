/*
 * Checks a loudspeaker effect from its embedded impulse responses up to the whole chain. The
 * responses are decoded from FLAC and measured directly for format, band, smoothness and decay,
 * then loaded through the effect itself, where a background thread delivers them. Other tests take
 * single stages, such as the microphone mixer, tone shelves and ageing filter, and compare their
 * audio or their derived settings with expected numbers. The measuring helpers run in a chain:
 * decode, power spectrum, smoothing at three widths, then the shape that is compared with a table.
 */
#include "DSP/EffectTestSupport.h"
#include "DSP/Speaker/VerodSpeaker.h"

#include <gtest/gtest.h>

#include <complex>
#include <thread>

using namespace EffectTestSupport;

TEST (VerodSpeaker, EmbeddedResponsesHaveTheirStreamFormats)
{
    struct Case
    {
        double rate;
        int channels;
        juce::int64 frames;
    };
    // The row number is the response index. A mode m uses rows m and m + 3, so the order of the
    // rows matters.
    const Case cases[] { { 48000.0, 1, 1446 }, { 44100.0, 1, 21989 }, { 48000.0, 2, 49386 },
                         { 48000.0, 2, 49386 }, { 96000.0, 1, 13914 }, { 48000.0, 2, 49386 } };
    juce::FlacAudioFormat flac;
    for (int i = 0; i < 6; ++i)
    {
        const auto response = VerodSpeaker::getResponse (i);
        // The stream is told not to copy the bytes, so the response data has to outlive the
        // reader. The final true makes JUCE delete the stream if no reader can be opened, which
        // leaves nothing to free when the assertion below fails.
        std::unique_ptr<juce::AudioFormatReader> reader (
            flac.createReaderFor (new juce::MemoryInputStream (response.data, static_cast<size_t> (response.size), false), true));
        ASSERT_NE (reader, nullptr) << i;
        const auto& c = cases[i];
        EXPECT_EQ (reader->sampleRate, c.rate) << i;
        EXPECT_EQ (static_cast<int> (reader->numChannels), c.channels) << i;
        EXPECT_EQ (reader->bitsPerSample, 24u) << i;
        EXPECT_EQ (reader->lengthInSamples, c.frames) << i;

        // Energy sits at the start, where the convolution keeps 4096 frames.
        juce::AudioBuffer<float> audio (c.channels, static_cast<int> (c.frames));
        reader->read (&audio, 0, static_cast<int> (c.frames), 0, true, true);
        const int head = std::min (4096, static_cast<int> (c.frames));
        // Rows shorter than 4096 frames give a ratio of exactly 1, as the head is the whole
        // response. The check matters for the long ones: of 49386 frames the head is about 8 %,
        // yet it must carry over 95 % of the energy of channel 0.
        double headEnergy = 0.0, totalEnergy = 0.0;
        for (int n = 0; n < audio.getNumSamples(); ++n)
        {
            const double v = audio.getSample (0, n);
            totalEnergy += v * v;
            if (n < head)
                headEnergy += v * v;
        }
        EXPECT_GT (headEnergy / totalEnergy, 0.95) << i;
    }
}

namespace
{
// Returns an empty buffer and leaves rate untouched when the data can't be decoded, so a caller
// has to check the frame count before using either.
juce::AudioBuffer<float> decodeResponse (int index, double& rate)
{
    const auto response = VerodSpeaker::getResponse (index);
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader (
        flac.createReaderFor (new juce::MemoryInputStream (response.data, static_cast<size_t> (response.size), false), true));
    juce::AudioBuffer<float> audio;
    if (reader == nullptr)
        return audio;
    rate = reader->sampleRate;
    audio.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

// What a listener would call the response's sound: its band, how even it is and how long it rings.
struct ResponseShape
{
    double lowHz, highHz; // where the third-octave level stays within 10 dB of its maximum
    double worstPeakDb;   // the largest 1/24-octave level above its own octave's level, in the band
    double decayMs;       // time for the remaining energy to fall by 30 dB
};

// The smoothing widths derive from this value. A half-width of 48 / 6 = 8 points spans 16 steps, a
// third of an octave; 48 / 2 = 24 spans a full octave; 1 spans two steps, 1/24 octave. Changing it
// without the fixed half-width of 1 would change what the peak figure means.
constexpr int k_pointsPerOctave = 48;

// Power at frequencies 1/48 octave apart from 20 Hz, channel 0, evaluated directly.
std::vector<double> powerSpectrum (const juce::AudioBuffer<float>& audio, double rate, std::vector<double>& hz)
{
    // The cost is the number of frequencies times this length, so long responses are cut; 16384
    // frames are about 341 ms at 48 kHz. The upper frequency stays below half the sample rate: at
    // 44.1 kHz the scan ends under 19845 Hz instead of 20 kHz.
    const int length = std::min (audio.getNumSamples(), 16384);
    const float* x = audio.getReadPointer (0);
    std::vector<double> power;
    for (double f = 20.0; f < std::min (20000.0, 0.45 * rate); f *= std::pow (2.0, 1.0 / k_pointsPerOctave))
    {
        // A rotating phasor instead of a sine and a cosine per sample.
        const std::complex<double> step = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f / rate);
        std::complex<double> phasor (1.0, 0.0), sum (0.0, 0.0);
        for (int n = 0; n < length; ++n)
        {
            sum += static_cast<double> (x[n]) * phasor;
            // After n turns the phasor equals exp(-2 pi i f n / rate), so the sum is the Fourier
            // transform at exactly f, which need not fall on an FFT bin.
            phasor *= step;
        }
        hz.push_back (f);
        power.push_back (std::norm (sum));
    }
    return power;
}

// Averages the power over halfWidth points on either side. The window is cut at the ends and
// divided by the points really in it, so the edges aren't pulled down: with a half-width of 8, the
// first point averages 9 values instead of 17. The test before the subtraction keeps the unsigned
// index from wrapping below zero.
std::vector<double> smoothed (const std::vector<double>& power, int halfWidth)
{
    std::vector<double> out (power.size());
    for (size_t i = 0; i < power.size(); ++i)
    {
        const size_t from = i >= static_cast<size_t> (halfWidth) ? i - static_cast<size_t> (halfWidth) : 0;
        const size_t to = std::min (power.size(), i + static_cast<size_t> (halfWidth) + 1);
        double sum = 0.0;
        for (size_t k = from; k < to; ++k)
            sum += power[k];
        out[i] = sum / static_cast<double> (to - from);
    }
    return out;
}

ResponseShape measureShape (const juce::AudioBuffer<float>& audio, double rate)
{
    ResponseShape shape {};
    std::vector<double> hz;
    const auto power = powerSpectrum (audio, rate, hz);
    const auto third = smoothed (power, k_pointsPerOctave / 6);
    const auto fine = smoothed (power, 1);
    const auto octave = smoothed (power, k_pointsPerOctave / 2);

    const double top = *std::max_element (third.begin(), third.end());
    size_t low = 0, high = 0;
    // These are powers, so a factor of 0.1 is 10 dB down. A dip inside the band doesn't end it,
    // because high moves on to the last point that qualifies.
    for (size_t i = 0; i < third.size(); ++i)
        if (third[i] >= top * 0.1)
        {
            high = i;
            if (low == 0)
                low = i;
        }
    shape.lowHz = hz[low];
    shape.highHz = hz[high];
    shape.worstPeakDb = -100.0;
    // Dividing by the local octave average takes out the broad slope of the response: a smooth
    // curve stays near 0 dB and only a narrow ring rises above it.
    for (size_t i = low; i <= high; ++i)
        shape.worstPeakDb = std::max (shape.worstPeakDb, 10.0 * std::log10 (fine[i] / octave[i]));

    // Backward-integrated energy, the way a room's decay is read.
    const float* x = audio.getReadPointer (0);
    // The extra last element stays zero. It gives the backward sum its starting value and also
    // ends the search below, even for silence, where 0 > 0 fails at once and the decay is 0 ms.
    std::vector<double> remaining (static_cast<size_t> (audio.getNumSamples()) + 1, 0.0);
    for (int n = audio.getNumSamples() - 1; n >= 0; --n)
        remaining[static_cast<size_t> (n)] = remaining[static_cast<size_t> (n) + 1] + static_cast<double> (x[n]) * static_cast<double> (x[n]);
    int n = 0;
    while (remaining[static_cast<size_t> (n)] > remaining[0] * 1e-3)
        ++n;
    // n is the first frame where at most a thousandth of the energy, -30 dB, is left; 480 frames
    // at 48 kHz would read as 10 ms.
    shape.decayMs = 1000.0 * n / rate;
    return shape;
}
} // namespace

// Each response sounds like its loudspeaker: the band of its driver, no single narrow ring that
// stands out of the rest, and a decay that fits a dry speaker or a small room.
TEST (VerodSpeaker, ResponsesHaveTheirSpeakersBandSmoothnessAndDecay)
{
    struct Case
    {
        const char* label;
        double lowHz, highHz; // expected band edges, met within a third of an octave
        double maxPeakDb;
        double minDecayMs, maxDecayMs;
    };
    const Case cases[] {
        { "0A small full-range, close", 90.0, 15500.0, 4.0, 1.0, 10.0 },
        { "1A small lo-fi, close", 300.0, 6000.0, 4.0, 1.0, 10.0 },
        { "2A stereo cabinet in a room", 57.0, 8000.0, 6.0, 60.0, 180.0 },
        { "0B small full-range, stereo pair", 80.0, 13500.0, 4.0, 1.0, 10.0 },
        { "1B tiny lo-fi", 440.0, 5800.0, 4.0, 1.0, 10.0 },
        { "2B stereo cabinet, further into the room", 60.0, 5800.0, 6.0, 90.0, 250.0 },
    };
    // The distance is symmetric in pitch: an expected edge of 90 Hz accepts roughly 71 to 113 Hz.
    const auto octavesApart = [] (double a, double b) { return std::abs (std::log2 (a / b)); };
    for (int i = 0; i < 6; ++i)
    {
        const auto& c = cases[i];
        double rate = 0.0;
        const auto audio = decodeResponse (i, rate);
        // This has to stop the test before measuring, since a rate still at 0 would give an empty
        // spectrum with no maximum to read.
        ASSERT_GT (audio.getNumSamples(), 0) << c.label;
        const auto shape = measureShape (audio, rate);
        EXPECT_LE (octavesApart (shape.lowHz, c.lowHz), 1.0 / 3.0) << c.label << ": band from " << shape.lowHz << " Hz";
        EXPECT_LE (octavesApart (shape.highHz, c.highHz), 1.0 / 3.0) << c.label << ": band to " << shape.highHz << " Hz";
        EXPECT_LE (shape.worstPeakDb, c.maxPeakDb) << c.label;
        EXPECT_GE (shape.decayMs, c.minDecayMs) << c.label;
        EXPECT_LE (shape.decayMs, c.maxDecayMs) << c.label;
    }
}

TEST (VerodSpeaker, ResponsePairsDifferAndLoadIntoTheConvolutions)
{
    for (int mode = 0; mode < 3; ++mode)
    {
        const auto a = VerodSpeaker::getResponse (mode);
        const auto b = VerodSpeaker::getResponse (mode + 3);
        // Sizes are compared first, so memcmp runs only when both blocks hold a.size bytes.
        EXPECT_FALSE (a.size == b.size && std::memcmp (a.data, b.data, static_cast<size_t> (a.size)) == 0) << mode;

        VerodSpeaker speaker;
        speaker.prepare (spec());
        speaker.setMode (mode);
        speaker.setSize (50.0f);
        // The convolution loads on its own thread; blocks keep it polling for the result.
        juce::AudioBuffer<float> buffer (2, 512);
        // A length of 0 means that nothing has loaded yet. The wait is bounded at 500 sleeps of 5
        // ms, at least 2.5 s in all, so a load that never arrives fails the checks below instead
        // of hanging the run.
        for (int attempt = 0; attempt < 500 && (speaker.getIRMixer().getConvolution (true).getCurrentResponseLength() == 0
                                                || speaker.getIRMixer().getConvolution (false).getCurrentResponseLength() == 0);
             ++attempt)
        {
            buffer.clear();
            runBlocks (speaker, buffer);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        EXPECT_GT (speaker.getIRMixer().getConvolution (true).getCurrentResponseLength(), 0) << mode;
        EXPECT_GT (speaker.getIRMixer().getConvolution (false).getCurrentResponseLength(), 0) << mode;
        // Both responses of mode 2 have 49386 frames, so this bound holds there only if the
        // response was shortened on loading.
        EXPECT_LE (speaker.getIRMixer().getConvolution (true).getCurrentResponseLength(), 4096) << mode;
    }
}

TEST (VerodSpeaker, MicDepthZeroPassesTheMicStageUnchanged)
{
    MicMixer mics;
    mics.setDepth (0.0);
    mics.setNearDistance (0.0);
    mics.setFarDistance (0.0);
    mics.prepare (spec());
    auto input = noise (4800);
    auto buffer = input;
    runBlocks (mics, buffer);
    // The comparison is exact, so even a rounding error or a delay of one frame in the stage would
    // fail.
    for (int n = 0; n < 4800; ++n)
        ASSERT_EQ (buffer.getSample (1, n), input.getSample (1, n)) << n;
}

TEST (VerodSpeaker, ToneTiltsAroundItsCorner)
{
    VerodSpeaker speaker;
    speaker.prepare (spec());
    struct Case
    {
        float tone;
        double bassDb, trebleDb;
    };
    for (const auto& c : { Case { 0.0f, 0.0, 0.0 }, Case { 100.0f, -12.0, 12.0 } })
    {
        speaker.setTone (c.tone);
        const auto& tone = speaker.getToneFilter();
        // The shelves work in series, so their gains multiply and their decibels add. Reading the
        // coefficients avoids rendering audio for each frequency.
        auto response = [&tone] (double hz)
        { return magnitudeDb (tone.getHighShelf().getCoefficients(), hz, 48000.0) + magnitudeDb (tone.getLowShelf().getCoefficients(), hz, 48000.0); };
        EXPECT_NEAR (response (20.0), c.bassDb, 0.5) << c.tone;
        EXPECT_NEAR (response (20000.0), c.trebleDb, 0.5) << c.tone;
        // At the shared corner the cut of one shelf and the boost of the other have to cancel,
        // even at full tilt.
        EXPECT_NEAR (response (635.0), 0.0, 0.5) << c.tone;
        EXPECT_EQ (tone.getHighShelf().getFrequency(), 635.0);
    }
}

TEST (VerodSpeaker, AgeMapsToMixCrackleDropoutsAndBand)
{
    struct Case
    {
        int mode;
        float age;
        double mix, crackle, dropout, lowPass, highPass;
    };
    const Case cases[] {
        { 0, 0.0f, 0.0, 1.0 + 0.6 * (1.0 - std::pow (10.0, -0.5)) / 0.4, -0.6 * std::pow (10.0, -4.4) / 0.4, 20000.0, 20.0 },
        { 1, 100.0f, 89.85, 0.829, 9.95e-6, 8100.0, 216.0 },
        { 0, 100.0f, 100.0, std::pow (10.0, -0.5), std::pow (10.0, -4.4), 3000.0, 300.0 },
    };
    for (const auto& c : cases)
    {
        VerodSpeaker speaker;
        // The effect is never prepared here: the setters alone must produce the mapping.
        speaker.setMode (c.mode);
        speaker.setAge (c.age);
        auto& age = speaker.getAgeFilter();
        EXPECT_NEAR (age.getMix(), c.mix, 0.01) << c.mode << " / " << c.age;
        EXPECT_NEAR (age.getCrackleThreshold(), c.crackle, 1e-3) << c.mode << " / " << c.age;
        // Dropout values are around 1e-5, so the tolerance of the crackle check would accept
        // nearly anything here.
        EXPECT_NEAR (age.getDropoutProbability(), c.dropout, 1e-7) << c.mode << " / " << c.age;
        EXPECT_NEAR (age.getLowPassFrequency(), c.lowPass, 0.01) << c.mode << " / " << c.age;
        EXPECT_NEAR (age.getHighPassFrequency(), c.highPass, 0.01) << c.mode << " / " << c.age;
    }
}

TEST (VerodSpeaker, DefaultChainSettingsStayFinite)
{
    VerodSpeaker speaker;
    speaker.prepare (spec());
    speaker.setInputGain (0.0f);
    speaker.setOutputGain (6.0f);
    speaker.setMode (0);
    speaker.setSize (18.7f);
    speaker.setMicDepth (15.8f);
    speaker.setAge (0.0f);
    speaker.setTone (11.7f);
    auto buffer = noise (48000);
    runBlocks (speaker, buffer);
    EXPECT_TRUE (allFinite (buffer));
}

// The crackle and dropouts of an aged speaker are random, but the same settings and input must
// give the same output on every run: renders are compared byte for byte.
TEST (VerodSpeaker, AgedSpeakerCracklesTheSameOnEveryRun)
{
    // Each call builds a fresh filter and fresh noise, so the renders share no state. The noise
    // has to repeat as well, or the comparison would fail before the filter mattered.
    auto render = []
    {
        AgeFilter age;
        age.prepare (spec());
        age.setAmount (1.0);
        age.setCrackleThreshold (0.3);
        age.setDropoutProbability (1e-3);
        age.setCutoffs (3000.0, 300.0);
        auto buffer = noise (48000);
        runBlocks (age, buffer);
        return buffer;
    };
    const auto first = render();
    // Prepared at another moment: nothing of the clock may reach the random sequence.
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    const auto second = render();
    for (int channel = 0; channel < first.getNumChannels(); ++channel)
        for (int n = 0; n < first.getNumSamples(); ++n)
            ASSERT_EQ (first.getSample (channel, n), second.getSample (channel, n)) << "channel " << channel << " sample " << n;
}
