// Writes the demo bank: sixteen samples of synthesised singing, made from scratch and the same
// bytes on every run. A band-limited glottal pulse (harmonics with a falling tilt, so nothing
// aliases) with vibrato and a little jitter passes three formant resonators per vowel.
//
//   make-demo-bank OUT.sbe

#include "Support/FixtureBank.h"
#include "common/CommandLine.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace
{
// Every conversion from seconds to frames and every filter coefficient uses this rate, and main
// writes the same value into the WAV data, so the two must stay equal or pitch and tempo shift.
constexpr double k_rate = 48000.0;
constexpr double k_pi = juce::MathConstants<double>::pi;
constexpr double k_bpm = 100.0;

// The three arrays run in parallel: index i gives one resonator's centre and bandwidth in Hz and
// its linear weight in the mix.
struct Vowel
{
    const char* name;
    std::array<double, 3> formants;
    std::array<double, 3> bandwidths;
    std::array<double, 3> gains;
};

// The phrase tables hold pointers to these vowels, so they need to stay at namespace scope, where
// they outlive every table.
constexpr Vowel k_ah { "ah", { 800.0, 1150.0, 2900.0 }, { 80.0, 90.0, 120.0 }, { 1.0, 0.5, 0.25 } };
constexpr Vowel k_oo { "oo", { 325.0, 700.0, 2530.0 }, { 50.0, 60.0, 170.0 }, { 1.0, 0.3, 0.05 } };
constexpr Vowel k_ee { "ee", { 270.0, 2290.0, 3010.0 }, { 60.0, 90.0, 100.0 }, { 1.0, 0.25, 0.2 } };
constexpr Vowel k_oh { "oh", { 450.0, 800.0, 2830.0 }, { 70.0, 80.0, 100.0 }, { 1.0, 0.45, 0.1 } };

// Twelve semitones double the frequency from 440 Hz at note 69, so note 57 gives 440 * 2^-1 = 220
// Hz. Fractional notes work too.
double midiToHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// Two-pole resonator with unity peak gain, run in double precision.
struct Resonator
{
    Resonator(double frequency, double bandwidth)
    {
        // The pole radius comes from the bandwidth: 80 Hz gives exp(-pi * 80 / 48000), about
        // 0.9948. Any positive bandwidth keeps it below 1, so the ringing dies away; a narrower
        // band rings longer.
        const double r = std::exp(-k_pi * bandwidth / k_rate);
        a1 = 2.0 * r * std::cos(2.0 * k_pi * frequency / k_rate);
        a2 = -r * r;
        gain = 1.0 - r;
    }
    double process(double x)
    {
        const double y = gain * x + a1 * y1 + a2 * y2;
        // The older output must be shifted before y1 is overwritten, or both delays would hold the
        // same value.
        y2 = y1;
        y1 = y;
        return y;
    }
    double a1, a2, gain, y1 = 0.0, y2 = 0.0;
};

// One sung note: pitch contour with vibrato and jitter, harmonics up to 0.45 of the rate.
class Singer
{
public:
    // One generator feeds both sing and consonant, so the order of calls, and the number of draws
    // in each, decides the noise of everything that follows. Adding a draw or swapping two calls
    // changes the output bytes.
    explicit Singer(juce::int64 seed) : m_random(seed) {}

    // Adds the note to what the buffer already holds, so a consonant and a vowel can overlap. The
    // resonators are built anew for each call, so no ringing carries over from an earlier note.
    // Start must not be negative; frames past the end of the buffer are dropped.
    void sing(std::vector<float>& out, int start, int length, double note, const Vowel& vowel, double level,
              double attackSeconds, double releaseSeconds, bool vibrato)
    {
        std::array<Resonator, 3> resonators { Resonator(vowel.formants[0], vowel.bandwidths[0]),
                                              Resonator(vowel.formants[1], vowel.bandwidths[1]),
                                              Resonator(vowel.formants[2], vowel.bandwidths[2]) };
        const double baseHz = midiToHz(note);
        double phase = 0.0;
        double jitter = 0.0;
        // At least one frame, because both values are divisors in the envelope below.
        const int attack = std::max(1, static_cast<int>(attackSeconds * k_rate));
        const int release = std::max(1, static_cast<int>(releaseSeconds * k_rate));
        for (int i = 0; i < length && start + i < static_cast<int>(out.size()); ++i)
        {
            const double t = i / k_rate;
            // Vibrato grows in after the onset, as a singer's does.
            const double depth = vibrato ? 0.35 * std::min(1.0, std::max(0.0, (t - 0.3) / 0.6)) : 0.0;
            const double vib = depth * std::sin(2.0 * k_pi * 5.4 * t);
            // White noise through a one-pole low-pass becomes a slow random drift. It typically
            // stays around 0.1, which the next line scales to about a hundredth of a semitone.
            jitter = 0.999 * jitter + 0.001 * (m_random.nextDouble() * 2.0 - 1.0) * 8.0;
            const double hz = baseHz * std::pow(2.0, (vib + jitter * 0.1) / 12.0);
            // The phase is accumulated from the momentary frequency, not computed from t, so a
            // changing pitch never makes the waveform jump. Dropping whole cycles is inaudible
            // because k is an integer in the sines below.
            phase += hz / k_rate;
            phase -= std::floor(phase);

            double pulse = 0.0;
            // Recounted for each frame since the pitch moves: at 220 Hz, 21600 / 220 gives 98
            // harmonics. A higher note gets fewer, which keeps the top one at or below 21600 Hz.
            const int harmonics = static_cast<int>(0.45 * k_rate / hz);
            for (int k = 1; k <= harmonics; ++k)
                pulse += std::sin(2.0 * k_pi * k * phase) / std::pow(static_cast<double>(k), 1.2);

            double voiced = 0.0;
            for (size_t f = 0; f < resonators.size(); ++f)
                voiced += vowel.gains[f] * resonators[f].process(pulse);
            const double breath = 0.004 * (m_random.nextDouble() * 2.0 - 1.0);

            double envelope = 1.0;
            if (i < attack)
                envelope = static_cast<double>(i) / attack;
            // Taking the smaller ramp lets attack and release overlap in a short note without a
            // jump. The last frame has the value 1 / release, so the note ends close to zero.
            if (i > length - release)
                envelope = std::min(envelope, static_cast<double>(length - i) / release);
            out[static_cast<size_t>(start + i)] += static_cast<float>(level * envelope * (voiced * 2.5 + breath));
        }
    }

    // A consonant onset: a short band of shaped noise.
    void consonant(std::vector<float>& out, int start, double seconds, double centreHz, double level)
    {
        // The bandwidth follows the centre, so 1800 Hz gets a band 1080 Hz wide.
        Resonator band(centreHz, centreHz * 0.6);
        const int length = static_cast<int>(seconds * k_rate);
        for (int i = 0; i < length && start + i < static_cast<int>(out.size()); ++i)
        {
            // Falls from 1 to about exp(-6), or 0.0025, at the end, whatever the length. A length
            // of zero never reaches this division.
            const double envelope = std::exp(-6.0 * i / length);
            out[static_cast<size_t>(start + i)] += static_cast<float>(level * envelope * band.process(m_random.nextDouble() * 2.0 - 1.0) * 4.0);
        }
    }

private:
    juce::Random m_random;
};

// Scales by one factor, so the balance within a sample is kept: a largest value of 2.0 and a peak
// of 0.5 multiply everything by 0.25. A silent or empty buffer is left as it is, which avoids
// dividing by zero.
void normalise(std::vector<float>& audio, float peak)
{
    float largest = 0.0f;
    for (const float x : audio)
        largest = std::max(largest, std::abs(x));
    if (largest > 0.0f)
        for (auto& x : audio)
            x *= peak / largest;
}

struct DemoSample
{
    std::string name;
    std::vector<float> audio;
    // Makes main write a bpm entry for the sample; only phrase sets it.
    bool tempoSynced = false;
    bool percussive = false;
    double gainDb = 0.0;
};

// Bank key A minor; notes are MIDI numbers in that scale.
constexpr double A3 = 57.0, C4 = 60.0, D4 = 62.0, E4 = 64.0, G4 = 67.0, A4 = 69.0;

DemoSample sustained(const Vowel& vowel, double note, juce::int64 seed)
{
    DemoSample sample;
    sample.name = std::string("Sung ") + vowel.name + " " + std::to_string(static_cast<int>(note));
    sample.audio.assign(static_cast<size_t>(3.0 * k_rate), 0.0f);
    Singer(seed).sing(sample.audio, 0, static_cast<int>(sample.audio.size()), note, vowel, 1.0, 0.08, 0.25, true);
    normalise(sample.audio, 0.5f);
    return sample;
}

// Walks the bars in eighth notes and repeats the syllable list when it is shorter than the phrase:
// four syllables in one bar are sung twice. The list must not be empty, as its size is the divisor
// of the step index. A null vowel marks a rest.
DemoSample phrase(const std::string& name, int bars, const std::vector<std::pair<double, const Vowel*>>& syllables,
                  double consonantHz, juce::int64 seed)
{
    DemoSample sample;
    sample.name = name;
    sample.tempoSynced = true;
    const double eighth = 30.0 / k_bpm;
    sample.audio.assign(static_cast<size_t>(bars * 4 * (60.0 / k_bpm) * k_rate), 0.0f);
    Singer singer(seed);
    const int steps = bars * 8;
    for (int step = 0; step < steps; ++step)
    {
        const auto& [note, vowel] = syllables[static_cast<size_t>(step) % syllables.size()];
        if (vowel == nullptr)
            continue;
        // An eighth at 100 bpm lasts 0.3 s, so step 1 starts at frame 14400. The note fills 85
        // percent of the step, about 12240 frames, and starts 480 frames late, over the second
        // half of the consonant. That leaves a short gap before the next step.
        const int start = static_cast<int>(step * eighth * k_rate);
        const int length = static_cast<int>(eighth * 0.85 * k_rate);
        singer.consonant(sample.audio, start, 0.02, consonantHz, 0.05);
        singer.sing(sample.audio, start + static_cast<int>(0.01 * k_rate), length, note, *vowel, 1.0, 0.015, 0.04, false);
    }
    normalise(sample.audio, 0.5f);
    return sample;
}

// A noise burst over the first 60 percent of the sample, with a sung note mixed in 5 ms later if
// noteOrZero is above zero. With zero only the noise remains.
DemoSample hit(const std::string& name, double seconds, double noteOrZero, double noiseHz, double noiseLevel, juce::int64 seed)
{
    DemoSample sample;
    sample.name = name;
    sample.percussive = true;
    sample.audio.assign(static_cast<size_t>(seconds * k_rate), 0.0f);
    Singer singer(seed);
    singer.consonant(sample.audio, 0, seconds * 0.6, noiseHz, noiseLevel);
    if (noteOrZero > 0.0)
        singer.sing(sample.audio, static_cast<int>(0.005 * k_rate), static_cast<int>(seconds * 0.8 * k_rate), noteOrZero, k_oh, 1.0, 0.003,
                    seconds * 0.6, false);
    normalise(sample.audio, 0.6f);
    return sample;
}

std::vector<DemoSample> makeSamples()
{
    const std::vector<std::pair<double, const Vowel*>> la { { A3, &k_ah }, { A3, &k_ah }, { C4, &k_ee }, { E4, &k_ah },
                                                           { D4, &k_oh }, { C4, &k_ee }, { A3, &k_ah }, { 0.0, nullptr } };
    // Sixteen steps, which fill the two bars exactly once.
    const std::vector<std::pair<double, const Vowel*>> doo { { E4, &k_oo }, { 0.0, nullptr }, { E4, &k_oo }, { G4, &k_oo },
                                                            { A4, &k_oh }, { G4, &k_oo }, { E4, &k_oo }, { D4, &k_oh },
                                                            { C4, &k_oo }, { 0.0, nullptr }, { C4, &k_oo }, { D4, &k_oo },
                                                            { E4, &k_ah }, { D4, &k_oh }, { C4, &k_oo }, { A3, &k_ah } };
    // The order here sets the ids and audio file names that main gives out, so a sample inserted
    // in the middle renumbers those after it.
    std::vector<DemoSample> samples;
    samples.push_back(sustained(k_ah, A3, 11));
    samples.push_back(sustained(k_oo, A3, 12));
    samples.push_back(sustained(k_ee, A3, 13));
    samples.push_back(sustained(k_oh, A3, 14));
    samples.push_back(sustained(k_ah, C4, 15));
    samples.push_back(sustained(k_oo, E4, 16));
    samples.push_back(sustained(k_ee, E4, 17));
    samples.push_back(sustained(k_oh, A4, 18));
    samples.push_back(phrase("La phrase 1 bar", 1, la, 1800.0, 21));
    samples.push_back(phrase("Doo phrase 2 bars", 2, doo, 900.0, 22));
    samples.push_back(phrase("Na phrase 1 bar", 1, { { A4, &k_ah }, { G4, &k_ee }, { E4, &k_ah }, { 0.0, nullptr } }, 400.0, 23));
    samples.push_back(phrase("Oh phrase 2 bars", 2, { { A3, &k_oh }, { C4, &k_oh }, { E4, &k_oh }, { D4, &k_oh } }, 700.0, 24));
    samples.push_back(hit("Vocal kick dum", 0.35, 40.0, 150.0, 0.4, 31));
    samples.push_back(hit("Vocal snare pah", 0.3, 0.0, 2500.0, 1.0, 32));
    samples.push_back(hit("Vocal hat ts", 0.15, 0.0, 7000.0, 1.0, 33));
    samples.push_back(hit("Vocal click k", 0.1, 0.0, 3500.0, 1.0, 34));
    return samples;
}
} // namespace

int main(int argc, char** argv)
{
    CommandLine line("make-demo-bank", "Writes the demo bank: sixteen samples of synthesised singing in A minor, the same\n"
                                       "bytes on every run.");
    line.addArgument("OUT.sbe", "the bank file to write (its folder is made if missing)");
    // A value here means the run ends now with that exit code.
    if (const auto stop = line.parse(argc, argv))
        return *stop;
    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(line.argument(0)));

    Verod::Test::BankDescription spec;
    spec.Uuid = Verod::Test::k_keyedBankUuid;
    spec.Format = Verod::Test::k_bankFormatIds.back();
    spec.Name = "Demo Voices";
    spec.Key = { { "root", "A" }, { "scale", "minor" } };

    Verod::Test::FixtureBank bank;
    const auto samples = makeSamples();
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const auto& sample = samples[i];
        Verod::Test::SampleDescription entry;
        entry.Id = static_cast<int>(i) + 1;
        entry.Name = sample.name;
        // This path is both written in the description and used as the entry's name in the bank,
        // so the two have to match.
        entry.Audio = "audio/" + std::to_string(entry.Id) + ".wav";
        entry.Extra.emplace_back("gain", "0.0");
        entry.Extra.emplace_back("percussive", sample.percussive ? "true" : "false");
        if (sample.tempoSynced)
            entry.Extra.emplace_back("bpm", std::to_string(static_cast<int>(k_bpm)));
        spec.Samples.push_back(entry);

        Verod::Test::WavDescription wav;
        wav.NumChannels = 1;
        wav.NumFrames = static_cast<int>(sample.audio.size());
        wav.SampleRate = k_rate;
        wav.BitsPerSample = 24;
        // The channel is ignored because the audio is mono. The reference stays valid since
        // samples outlives the loop.
        wav.Value = [&sample](int, int frame) { return sample.audio[static_cast<size_t>(frame)]; };
        bank.addEntry(entry.Audio, Verod::Test::makeWav(wav));
    }
    // Comes after the loop, when the description lists all the samples.
    bank.addText("SampleBank.yaml", Verod::Test::toYaml(spec));

    // The folder is made first; if that fails, no write is attempted.
    if (!out.getParentDirectory().createDirectory() || !bank.writeTo(out).existsAsFile())
    {
        std::cerr << "make-demo-bank: cannot write " << out.getFullPathName() << std::endl;
        return 1;
    }
    std::cout << "wrote " << out.getFullPathName() << " (" << samples.size() << " samples)" << std::endl;
    return 0;
}
