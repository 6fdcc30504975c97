// Writes the six speaker impulse responses embedded by the DSP library.
// Usage: make-speaker-irs <output folder>
// Deterministic: fixed seeds, so a rerun reproduces the committed files' audio.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
struct Resonance
{
    double frequencyHz;
    double decayMs;
    double level;
};

struct ResponseSpec
{
    const char* fileName;
    double sampleRate;
    int channels;
    int frames;
    juce::int64 seed;
    double burstMs;    // length of the noise burst that excites the cabinet
    double brightness; // 0 dark .. 1 bright: one-pole smoothing of the burst
    std::vector<Resonance> resonances;
};

std::vector<ResponseSpec> responseSpecs()
{
    // Mode 0: a small, boxy cabinet; mode 1: a mid-forward open back; mode 2: a big, dark cabinet.
    // A and B of each mode differ in their resonances, as two microphone positions would.
    return {
        { "SpeakerIR_0A.flac", 48000.0, 1, 1446, 1001, 0.6, 0.7, { { 180.0, 6.0, 0.5 }, { 1250.0, 3.0, 0.35 }, { 3100.0, 1.5, 0.25 } } },
        { "SpeakerIR_1A.flac", 44100.0, 1, 21989, 1101, 1.2, 0.5, { { 110.0, 14.0, 0.45 }, { 850.0, 8.0, 0.5 }, { 2400.0, 4.0, 0.3 } } },
        { "SpeakerIR_2A.flac", 48000.0, 2, 49386, 1201, 2.0, 0.3, { { 75.0, 22.0, 0.6 }, { 420.0, 12.0, 0.4 }, { 1600.0, 5.0, 0.2 } } },
        { "SpeakerIR_0B.flac", 48000.0, 2, 49386, 2001, 0.8, 0.8, { { 210.0, 9.0, 0.4 }, { 1700.0, 4.0, 0.35 }, { 4200.0, 2.0, 0.3 } } },
        { "SpeakerIR_1B.flac", 96000.0, 1, 13914, 2101, 1.0, 0.6, { { 130.0, 11.0, 0.4 }, { 1000.0, 6.0, 0.45 }, { 2900.0, 3.0, 0.35 } } },
        { "SpeakerIR_2B.flac", 48000.0, 2, 49386, 2201, 2.5, 0.2, { { 60.0, 25.0, 0.55 }, { 330.0, 15.0, 0.45 }, { 1200.0, 6.0, 0.25 } } },
    };
}

juce::AudioBuffer<float> render (const ResponseSpec& spec)
{
    juce::AudioBuffer<float> buffer (spec.channels, spec.frames);
    buffer.clear();
    juce::Random random (spec.seed);
    const double rate = spec.sampleRate;
    const int burstFrames = std::max (1, static_cast<int> (spec.burstMs * 0.001 * rate));

    for (int c = 0; c < spec.channels; ++c)
    {
        float* out = buffer.getWritePointer (c);
        // Shaped noise burst: a raised-cosine window over smoothed noise.
        double smoothed = 0.0;
        const double smoothing = 1.0 - spec.brightness * 0.9;
        for (int n = 0; n < burstFrames; ++n)
        {
            const double window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (n + 0.5) / burstFrames);
            smoothed += (1.0 - smoothing) * ((random.nextDouble() * 2.0 - 1.0) - smoothed);
            out[n] += static_cast<float> (0.6 * window * smoothed);
        }
        // Decaying resonances; the right channel is a little detuned and later.
        const double detune = c == 0 ? 1.0 : 1.013;
        const int offset = c == 0 ? 0 : static_cast<int> (0.0003 * rate);
        for (const auto& resonance : spec.resonances)
        {
            const double omega = juce::MathConstants<double>::twoPi * resonance.frequencyHz * detune / rate;
            const double decay = std::exp (-1.0 / (resonance.decayMs * 0.001 * rate));
            double envelope = resonance.level;
            for (int n = offset; n < spec.frames; ++n)
            {
                out[n] += static_cast<float> (envelope * std::sin (omega * (n - offset)));
                envelope *= decay;
            }
        }
    }

    // Peak at -1 dBFS.
    const float peak = buffer.getMagnitude (0, spec.frames);
    if (peak > 0.0f)
        buffer.applyGain (0.891f / peak);
    return buffer;
}

bool write (const ResponseSpec& spec, const juce::File& folder)
{
    const auto file = folder.getChildFile (spec.fileName);
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        flac.createWriterFor (stream.get(), spec.sampleRate, static_cast<unsigned int> (spec.channels), 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    const auto audio = render (spec);
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: make-speaker-irs <output folder>\n";
        return 2;
    }
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }
    for (const auto& spec : responseSpecs())
    {
        if (! write (spec, folder))
        {
            std::cerr << "cannot write " << spec.fileName << "\n";
            return 1;
        }
        std::cout << spec.fileName << "\n";
    }
    return 0;
}
