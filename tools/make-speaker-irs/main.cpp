// Writes the six speaker impulse responses embedded by the DSP library.
//   make-speaker-irs OUT_DIR
// Deterministic: fixed seeds, so a rerun reproduces the committed files' audio.
//
// Each response is a loudspeaker recorded by a microphone: the driver's band-pass (cone
// resonance below, upper roll-off above), the cabinet's modes, a little cone breakup, the
// microphone's placement (off-axis treble loss, a reflection off the baffle or desk) and, for
// the cabinet heard in a room, the room's early reflections and a short diffuse tail.

#include "common/CommandLine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
constexpr double k_pi = juce::MathConstants<double>::pi;

// Direct form II transposed, in double so that narrow, low filters stay exact.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    double process (double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// Audio EQ cookbook designs.
Biquad normalised (double b0, double b1, double b2, double a0, double a1, double a2)
{
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

Biquad highPass (double hz, double q, double rate)
{
    const double w = 2.0 * k_pi * hz / rate, alpha = std::sin (w) / (2.0 * q), c = std::cos (w);
    return normalised ((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

Biquad lowPass (double hz, double q, double rate)
{
    const double w = 2.0 * k_pi * hz / rate, alpha = std::sin (w) / (2.0 * q), c = std::cos (w);
    return normalised ((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

Biquad peak (double hz, double q, double gainDb, double rate)
{
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w = 2.0 * k_pi * hz / rate, alpha = std::sin (w) / (2.0 * q), c = std::cos (w);
    return normalised (1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a);
}

Biquad highShelf (double hz, double gainDb, double rate)
{
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w = 2.0 * k_pi * hz / rate, c = std::cos (w), alpha = std::sin (w) / 2.0 * std::sqrt (2.0);
    const double root = 2.0 * std::sqrt (a) * alpha;
    return normalised (a * ((a + 1.0) + (a - 1.0) * c + root), -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                       a * ((a + 1.0) + (a - 1.0) * c - root), (a + 1.0) - (a - 1.0) * c + root,
                       2.0 * ((a - 1.0) - (a + 1.0) * c), (a + 1.0) - (a - 1.0) * c - root);
}

struct Resonance
{
    double hz;
    double q;
    double gainDb;
};

struct Driver
{
    double coneResonanceHz; // the cone on its suspension: the bass rolls off below it
    double coneResonanceQ;  // above 0.7 the box leaves a bump at the resonance
    double rollOffHz;       // the cone stops following the coil above this
    double rollOffQ;
    std::vector<Resonance> cabinetModes;
    std::vector<Resonance> breakup; // the cone no longer moving as one piece
};

struct Microphone
{
    double offAxisDb;       // treble lost by pointing away from the dust cap
    double delayMs;         // path to this microphone beyond the nearest one
    double reflectionMs;    // extra path of the baffle or desk reflection
    double reflectionGain;
};

struct Room
{
    double firstMs;          // earliest wall reflection after the direct sound
    double lastMs;           // latest one modelled one by one
    int numReflections;
    double firstGain;        // level of the first reflection; later ones fall with distance
    double absorptionHz;     // walls and air darken every reflection
    double tailGain;         // level of the diffuse tail where it starts
    double reverberationMs;  // time for the tail to fall by 60 dB
};

struct ResponseSpec
{
    const char* fileName;
    double sampleRate;
    int channels;
    int frames;
    juce::int64 seed;
    Driver driver;
    std::vector<Microphone> microphones; // one per channel
    Room room;                           // numReflections 0: no room
    double driverSpread;                 // a stereo pair's drivers differ by this share
};

// Modes 0 to 2: a small full-range speaker, a small lo-fi speaker, a stereo cabinet in a room.
// A is close and dry, B is the same kind of speaker further away or bigger, so that the size
// cross-fade opens it up.
std::vector<ResponseSpec> responseSpecs()
{
    const Room noRoom { 0.0, 0.0, 0, 0.0, 20000.0, 0.0, 1.0 };
    const Driver fullRange { 140.0, 1.1, 13000.0, 0.8,
                             { { 520.0, 5.0, 1.5 }, { 1150.0, 6.0, -1.5 } },
                             { { 4200.0, 3.0, 2.5 }, { 7800.0, 4.0, 2.0 } } };
    const Driver fullRangeWide { 120.0, 1.0, 12000.0, 0.75,
                                 { { 430.0, 5.0, 1.5 }, { 980.0, 6.0, -1.0 } },
                                 { { 3900.0, 3.0, 2.0 }, { 7200.0, 4.0, 2.0 } } };
    const Driver loFi { 450.0, 1.8, 4500.0, 1.1,
                        { { 900.0, 4.0, 2.0 }, { 1700.0, 5.0, -2.0 } },
                        { { 2600.0, 3.5, 3.0 }, { 3600.0, 4.0, 2.5 } } };
    const Driver loFiTiny { 650.0, 2.0, 5500.0, 1.2,
                            { { 1200.0, 4.0, 2.0 }, { 2100.0, 5.0, -2.0 } },
                            { { 3100.0, 3.5, 3.0 }, { 4300.0, 4.0, 2.5 } } };
    const Driver cabinet { 70.0, 0.9, 9000.0, 0.75,
                           { { 180.0, 6.0, 2.0 }, { 410.0, 7.0, 1.5 }, { 760.0, 8.0, -1.5 } },
                           { { 2300.0, 3.0, 1.5 }, { 4800.0, 3.5, 2.0 } } };
    const Driver cabinetBig { 60.0, 0.85, 8000.0, 0.75,
                              { { 150.0, 6.0, 2.0 }, { 340.0, 7.0, 1.5 }, { 650.0, 8.0, -1.5 } },
                              { { 2000.0, 3.0, 1.5 }, { 4200.0, 3.5, 2.0 } } };
    const Room smallRoom { 3.5, 28.0, 14, 0.35, 6000.0, 0.08, 220.0 };
    const Room widerRoom { 5.0, 40.0, 18, 0.4, 5000.0, 0.1, 280.0 };

    return {
        { "SpeakerIR_0A.flac", 48000.0, 1, 1446, 1001, fullRange, { { -1.5, 0.0, 0.6, 0.25 } }, noRoom, 0.0 },
        { "SpeakerIR_1A.flac", 44100.0, 1, 21989, 1101, loFi, { { -1.0, 0.0, 0.35, 0.3 } }, noRoom, 0.0 },
        { "SpeakerIR_2A.flac", 48000.0, 2, 49386, 1201, cabinet,
          { { -2.0, 0.0, 1.1, 0.3 }, { -2.5, 0.25, 1.4, 0.3 } }, smallRoom, 0.02 },
        { "SpeakerIR_0B.flac", 48000.0, 2, 49386, 2001, fullRangeWide,
          { { -3.0, 0.0, 1.6, 0.35 }, { -3.5, 0.3, 2.1, 0.35 } }, noRoom, 0.015 },
        { "SpeakerIR_1B.flac", 96000.0, 1, 13914, 2101, loFiTiny, { { -1.5, 0.0, 0.25, 0.35 } }, noRoom, 0.0 },
        { "SpeakerIR_2B.flac", 48000.0, 2, 49386, 2201, cabinetBig,
          { { -3.0, 0.0, 2.2, 0.3 }, { -3.5, 0.35, 2.7, 0.3 } }, widerRoom, 0.025 },
    };
}

int msToFrames (double ms, double rate) { return static_cast<int> (std::lround (ms * 0.001 * rate)); }

void addAt (std::vector<double>& signal, int position, double value)
{
    if (position >= 0 && position < static_cast<int> (signal.size()))
        signal[static_cast<size_t> (position)] += value;
}

// What reaches the microphone before the driver shapes it: the direct sound, the baffle or desk
// reflection and, in a room, the walls' reflections and the diffuse tail.
std::vector<double> arrivals (const ResponseSpec& spec, const Microphone& mic, juce::Random& random)
{
    const double rate = spec.sampleRate;
    std::vector<double> signal (static_cast<size_t> (spec.frames), 0.0);
    const int direct = msToFrames (mic.delayMs, rate);
    addAt (signal, direct, 1.0);
    addAt (signal, direct + msToFrames (mic.reflectionMs, rate), mic.reflectionGain);

    const auto& room = spec.room;
    if (room.numReflections == 0)
        return signal;

    std::vector<double> walls (signal.size(), 0.0);
    for (int k = 0; k < room.numReflections; ++k)
    {
        // Spread over the window, a little jittered, each one quieter with its longer path.
        const double spread = static_cast<double> (k) / (room.numReflections - 1);
        const double ms = room.firstMs + (room.lastMs - room.firstMs) * std::pow (spread, 1.4)
                          + (random.nextDouble() - 0.5) * 1.5;
        const double sign = random.nextBool() ? 1.0 : -1.0;
        addAt (walls, direct + msToFrames (ms, rate), sign * room.firstGain * room.firstMs / ms);
    }
    // The diffuse tail: noise under an exponential envelope, rising in over a few ms.
    const int tailStart = direct + msToFrames (room.lastMs * 0.5, rate);
    const double perFrame = std::pow (10.0, -3.0 / (room.reverberationMs * 0.001 * rate));
    const int rise = msToFrames (5.0, rate);
    double envelope = room.tailGain;
    for (int n = tailStart; n < static_cast<int> (walls.size()); ++n)
    {
        const double onset = std::min (1.0, static_cast<double> (n - tailStart) / rise);
        walls[static_cast<size_t> (n)] += envelope * onset * (random.nextDouble() * 2.0 - 1.0);
        envelope *= perFrame;
    }
    // One pole of absorption, run twice for a gentler corner.
    const double pole = std::exp (-2.0 * k_pi * room.absorptionHz / rate);
    for (int pass = 0; pass < 2; ++pass)
    {
        double state = 0.0;
        for (auto& value : walls)
            value = state = (1.0 - pole) * value + pole * state;
    }
    for (size_t n = 0; n < signal.size(); ++n)
        signal[n] += walls[n];
    return signal;
}

std::vector<Biquad> driverChain (const Driver& driver, const Microphone& mic, double detune, double rate)
{
    std::vector<Biquad> chain;
    chain.push_back (highPass (driver.coneResonanceHz * detune, driver.coneResonanceQ, rate));
    chain.push_back (highPass (driver.coneResonanceHz * 0.5, 0.5, rate)); // the port-less box below it
    chain.push_back (lowPass (driver.rollOffHz, driver.rollOffQ, rate));
    chain.push_back (lowPass (driver.rollOffHz * 1.7, 0.6, rate));
    for (const auto& mode : driver.cabinetModes)
        chain.push_back (peak (mode.hz * detune, mode.q, mode.gainDb, rate));
    for (const auto& part : driver.breakup)
        chain.push_back (peak (part.hz * detune, part.q, part.gainDb, rate));
    chain.push_back (highShelf (std::min (4000.0, driver.rollOffHz * 0.5), mic.offAxisDb, rate));
    return chain;
}

juce::AudioBuffer<float> render (const ResponseSpec& spec)
{
    juce::AudioBuffer<float> buffer (spec.channels, spec.frames);
    juce::Random random (spec.seed);
    for (int c = 0; c < spec.channels; ++c)
    {
        const auto& mic = spec.microphones[static_cast<size_t> (c)];
        auto signal = arrivals (spec, mic, random);
        const double detune = 1.0 + (c == 0 ? 0.0 : spec.driverSpread);
        for (auto& stage : driverChain (spec.driver, mic, detune, spec.sampleRate))
            for (auto& value : signal)
                value = stage.process (value);

        // A short fade at the end, so that the cut of the last frame does not click.
        const int fade = std::max (1, spec.frames / 10);
        float* out = buffer.getWritePointer (c);
        for (int n = 0; n < spec.frames; ++n)
        {
            const int left = spec.frames - n;
            const double gain = left < fade ? 0.5 - 0.5 * std::cos (k_pi * left / fade) : 1.0;
            out[n] = static_cast<float> (signal[static_cast<size_t> (n)] * gain);
        }
    }

    // Peak at -1 dBFS.
    const float peakLevel = buffer.getMagnitude (0, spec.frames);
    if (peakLevel > 0.0f)
        buffer.applyGain (0.891f / peakLevel);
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
    CommandLine line ("make-speaker-irs", "Builds the six speaker responses from a loudspeaker model as 24-bit FLAC files;\n"
                                          "prints each file's name.");
    line.addArgument ("OUT_DIR", "the folder to write them to (made if missing)");
    if (const auto stop = line.parse (argc, argv))
        return *stop;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (line.argument (0))));
    if (! folder.createDirectory())
    {
        std::cerr << "make-speaker-irs: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }
    for (const auto& spec : responseSpecs())
    {
        if (! write (spec, folder))
        {
            std::cerr << "make-speaker-irs: cannot write " << spec.fileName << "\n";
            return 1;
        }
        std::cout << spec.fileName << "\n";
    }
    return 0;
}
