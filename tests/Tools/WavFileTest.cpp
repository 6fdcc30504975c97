// The tool's WAV reader and writer against bytes laid out by hand.

#include "WavFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Checks WavFile::read and WavFile::write separately against files whose bytes are assembled here,
// so that an error shared by both cannot cancel out. For reading, waveFile wraps sample bytes in a
// 44-byte header, save puts them on disk and the decoded channels are compared exactly. For
// writing, load fetches the result, which is compared with waveFile's bytes or decoded by hand.
// One test sends a long float file through both. The fixture's temporary folder holds the files of
// one test and goes away with it.
void put(std::vector<unsigned char>& out, std::uint32_t value, int bytes)
{
    // Lowest byte first, as RIFF stores integers: 48000 is 0xBB80, so four bytes come out as 80 BB
    // 00 00. Asking for three bytes drops the top one, which turns a negative 32-bit value into
    // its 24-bit form. More than four would shift past the width of value.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// A RIFF/WAVE file of two channels at 48 kHz around the given interleaved sample bytes.
std::vector<unsigned char> waveFile(std::uint16_t format, int bits, const std::vector<unsigned char>& samples)
{
    std::vector<unsigned char> out{'R', 'I', 'F', 'F'};
    put(out, static_cast<std::uint32_t>(36 + samples.size()), 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(out, 16, 4);
    put(out, format, 2);
    put(out, 2, 2);
    put(out, 48000, 4);
    // Bytes per second, then bytes per frame: 16-bit stereo gives 192000 and 4.
    put(out, static_cast<std::uint32_t>(48000 * 2 * bits / 8), 4);
    put(out, static_cast<std::uint32_t>(2 * bits / 8), 2);
    put(out, static_cast<std::uint32_t>(bits), 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put(out, static_cast<std::uint32_t>(samples.size()), 4);
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

// Copies the values as they lie in memory, so the result has file order only on a little-endian
// host. NaN bits survive, and as bytes they compare equal, which NaN floats do not.
std::vector<unsigned char> bytesOf(const auto& values)
{
    std::vector<unsigned char> out(sizeof(values[0]) * values.size());
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

class WavFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time out of each other's folder.
        // Tests within one process reuse the name, which works because TearDown empties it in
        // between.
        m_folder = std::filesystem::temp_directory_path() / ("wav-file-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    std::string path(const char* name) const { return (m_folder / name).string(); }

    // A file that cannot be opened gives an empty vector, so a missing output shows up as a failed
    // comparison. The stream buffer iterators take every byte, whitespace included.
    std::vector<unsigned char> load(const std::string& file) const
    {
        std::ifstream stream(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    }

    // The stream closes on return, so the bytes are on disk before the reader opens the file.
    void save(const std::string& file, const std::vector<unsigned char>& bytes) const
    {
        std::ofstream stream(file, std::ios::binary);
        stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::filesystem::path m_folder;
};
} // namespace

TEST_F(WavFileTest, ReadsEveryFormatIntoSeparateChannels)
{
    struct Case
    {
        const char* label;
        std::uint16_t format;
        int bits;
        std::vector<unsigned char> samples;  // interleaved left, right, left, right
        std::vector<float> left, right;
    };
    // Integers are divided by 2^(bits - 1). 8-bit samples are unsigned around 0x80, so 0x00 gives
    // -1, 0xFF gives 127/128 and 0x40 gives -0.5. The last 32-bit sample, -1, must come back as
    // -1/2^31, which a detour through 24 bits would lose. Float values beyond 1 pass unclipped,
    // and doubles are narrowed to float.
    const std::vector<Case> cases{
        {"8-bit", 1, 8, {0x00, 0x80, 0xFF, 0x40}, {-1.0f, 127.0f / 128.0f}, {0.0f, -0.5f}},
        {"16-bit", 1, 16, bytesOf(std::vector<std::int16_t>{-32768, 16384, 1, 32767}), {-1.0f, 1.0f / 32768.0f}, {0.5f, 32767.0f / 32768.0f}},
        {"24-bit", 1, 24, {0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF},
         {-1.0f, 8388607.0f / 8388608.0f}, {1.0f / 8388608.0f, -1.0f / 8388608.0f}},
        {"32-bit", 1, 32, bytesOf(std::vector<std::int32_t>{std::numeric_limits<std::int32_t>::min(), 1 << 30, 256, -1}),
         {-1.0f, 1.0f / 8388608.0f}, {0.5f, static_cast<float>(-1.0 / 2147483648.0)}},
        {"float", 3, 32, bytesOf(std::vector<float>{0.25f, -2.0f, 1e-30f, 3.0f}), {0.25f, 1e-30f}, {-2.0f, 3.0f}},
        {"double", 3, 64, bytesOf(std::vector<double>{0.1, -0.75, 1.0 / 3.0, 8.0}), {0.1f, static_cast<float>(1.0 / 3.0)}, {-0.75f, 8.0f}},
    };
    for (const Case& c : cases)
    {
        save(path("in.wav"), waveFile(c.format, c.bits, c.samples));
        WavFile::Audio audio;
        std::string error;
        ASSERT_TRUE(WavFile::read(path("in.wav"), audio, error)) << c.label << ": " << error;
        EXPECT_EQ(audio.sampleRate, 48000.0) << c.label;
        EXPECT_EQ(audio.floatingPoint, c.format == 3) << c.label;
        ASSERT_EQ(audio.channels.size(), 2u) << c.label;
        // Compared without tolerance: dividing by a power of two is exact, so the expected floats
        // can be too.
        EXPECT_EQ(audio.channels[0], c.left) << c.label;
        EXPECT_EQ(audio.channels[1], c.right) << c.label;
    }
}

TEST_F(WavFileTest, WritesRoundedClippedTwentyFourBitOrRawFloat)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    WavFile::Audio audio;
    audio.sampleRate = 48000.0;
    // Halves round away from zero; out-of-range values clip; what is not finite becomes silence.
    audio.channels = {{0.5f, 2.0f, nan, 1.0f / 8388607.0f}, {-0.5f, -1.5f, 0.4999999f / 8388607.0f, -0.7f}};
    std::string error;
    ASSERT_TRUE(WavFile::write(path("int.wav"), audio, error)) << error;
    // Interleaved, left first. 0.5 * 8388607 is 4194303.5 and rounds to 4194304; -1.5 clips to
    // -8388607, not -8388608. The writer scales by 8388607 while the reader divides by 8388608, so
    // a 24-bit round trip does not return the same floats.
    const std::vector<std::int32_t> expected{4194304, -4194304, 8388607, -8388607, 0, 0, 1, static_cast<std::int32_t>(std::lround(-0.7 * 8388607.0))};
    std::vector<unsigned char> samples;
    for (const std::int32_t value : expected)
        put(samples, static_cast<std::uint32_t>(value), 3);
    // The whole file is compared, so the writer may add no chunk and no longer format block than
    // waveFile has.
    EXPECT_EQ(load(path("int.wav")), waveFile(1, 24, samples));

    // In float mode samples are stored as they are: the NaN and -3.0 that the integer path would
    // silence or clip must reach the file.
    audio.floatingPoint = true;
    audio.channels = {{0.5f, nan}, {-3.0f, 1e-30f}};
    ASSERT_TRUE(WavFile::write(path("float.wav"), audio, error)) << error;
    const std::vector<unsigned char> written = load(path("float.wav"));
    EXPECT_EQ(written, waveFile(3, 32, bytesOf(std::vector<float>{0.5f, -3.0f, nan, 1e-30f})));
}

TEST_F(WavFileTest, LongFilesSurviveARoundTrip)
{
    // More frames than the writer converts or holds at once, so both boundaries are crossed.
    WavFile::Audio audio;
    audio.sampleRate = 44100.0;
    audio.floatingPoint = true;
    // 70001 is odd, so any even block length leaves a partial last block. The channels run at
    // different speeds, which would expose a mix-up between them.
    audio.channels.assign(3, std::vector<float>(70001));
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t i = 0; i < 70001; ++i)
            audio.channels[c][i] = std::sin(0.001f * static_cast<float>(i * (c + 1)));
    std::string error;
    ASSERT_TRUE(WavFile::write(path("long.wav"), audio, error)) << error;
    WavFile::Audio back;
    ASSERT_TRUE(WavFile::read(path("long.wav"), back, error)) << error;
    // Exact equality is fair because 32-bit float samples go out and come back without conversion.
    EXPECT_EQ(back.channels, audio.channels);
    EXPECT_EQ(back.sampleRate, 44100.0);
}

TEST_F(WavFileTest, RefusesWhatItCannotRead)
{
    save(path("text.wav"), {'h', 'e', 'l', 'l', 'o'});
    // The container is well formed and only the format tag, 2, and the 4-bit depth are out of the
    // ordinary, so the refusal has to come from checking the format.
    save(path("adpcm.wav"), waveFile(2, 4, {0, 0}));
    for (const char* name : {"missing.wav", "text.wav", "adpcm.wav"})
    {
        WavFile::Audio audio;
        std::string error;
        EXPECT_FALSE(WavFile::read(path(name), audio, error)) << name;
        // The message must name the file that failed.
        EXPECT_NE(error.find(name), std::string::npos) << error;
    }
}

TEST_F(WavFileTest, FindsTheSamplesAmongOtherChunks)
{
    const std::vector<unsigned char> samples = bytesOf(std::vector<std::int16_t>{16384, -16384, 8192, -8192});
    // size is what the header claims and present is how many bytes follow. An odd count gets one
    // pad byte that size leaves out: the junk chunk claims 3 and takes 8 + 4 = 12 bytes.
    auto chunk = [](std::vector<unsigned char>& out, const char* id, std::uint32_t size, std::size_t present) {
        out.insert(out.end(), id, id + 4);
        put(out, size, 4);
        out.insert(out.end(), present + (present & 1), 0x11);
    };
    // An odd-sized chunk (with its pad byte) before the format, one after the samples.
    std::vector<unsigned char> wave = waveFile(1, 16, samples);
    std::vector<unsigned char> junk;
    chunk(junk, "junk", 3, 3);
    // Offset 12 is just past RIFF, the size and WAVE. The RIFF size still says 44, an end at byte
    // 52, while the samples now start at byte 56, so the reader has to follow the chunks beyond
    // that claim.
    wave.insert(wave.begin() + 12, junk.begin(), junk.end());
    chunk(wave, "LIST", 4, 4);
    save(path("chunks.wav"), wave);
    // A data chunk claiming more than the file holds gives the frames that are there.
    std::vector<unsigned char> cut = waveFile(1, 16, samples);
    // Bytes 40 to 43 are the data size. E8 03 makes it 0x03E8, or 1000, while 8 bytes are there:
    // two frames of 4 bytes.
    cut[40] = 0xE8;
    cut[41] = 0x03;
    save(path("cut.wav"), cut);

    for (const char* name : {"chunks.wav", "cut.wav"})
    {
        WavFile::Audio audio;
        std::string error;
        ASSERT_TRUE(WavFile::read(path(name), audio, error)) << name << ": " << error;
        ASSERT_EQ(audio.channels.size(), 2u) << name;
        EXPECT_EQ(audio.channels[0], (std::vector<float>{0.5f, 0.25f})) << name;
        EXPECT_EQ(audio.channels[1], (std::vector<float>{-0.5f, -0.25f})) << name;
    }
}

TEST_F(WavFileTest, EveryTwentyFourBitSampleIsTheRoundedClippedValue)
{
    // Values at and next to every decision the conversion makes, in runs long enough for the
    // block-wise path and a tail past it.
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> values{0.0f, -0.0f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), 1.0f, -1.0f,
                              std::nextafter(1.0f, 2.0f), std::nextafter(-1.0f, -2.0f), 1e-30f, -1e-30f, 3.0e38f};
    for (const double step : {0.5, 1.5, 2.5, 100.5, 8388606.5})
        for (const double sign : {1.0, -1.0})
        {
            // Lands on or next to a tie between two integers once scaled; the neighbouring floats
            // on either side catch a conversion that rounds the wrong way.
            const auto centre = static_cast<float>(sign * step / 8388607.0);
            values.insert(values.end(), {centre, std::nextafter(centre, 1.0f), std::nextafter(centre, -1.0f)});
        }
    // The amplitude of 1.1 carries the peaks past full scale, so clipped and unclipped samples mix
    // within the run.
    for (int i = 0; i < 997; ++i)
        values.push_back(1.1f * std::sin(0.37f * static_cast<float>(i)));
    WavFile::Audio audio;
    audio.sampleRate = 48000.0;
    audio.channels = {values};
    std::string error;
    ASSERT_TRUE(WavFile::write(path("edges.wav"), audio, error)) << error;
    const std::vector<unsigned char> written = load(path("edges.wav"));
    // 12 listed values, 30 around the ties and 997 of the sine make 1039, so the file must have 44
    // + 3117 = 3161 bytes. A shorter one would send the loop below past its end.
    ASSERT_EQ(written.size(), 44 + 3 * values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        const unsigned char* p = written.data() + 44 + 3 * i;
        // Puts the three bytes at the top of a 32-bit word so that its sign bit is the sample's,
        // then divides the empty low byte away: 01 00 80 becomes 0x80000100, and that over 256 is
        // -8388607.
        const std::int32_t stored = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 | static_cast<std::uint32_t>(p[1]) << 16
                                                              | static_cast<std::uint32_t>(p[2]) << 24) / 256;
        const float v = values[i];
        // Finiteness is tested before clipping, so infinity becomes 0 and not full scale, while
        // 3.0e38 is finite and becomes 1. The product below is taken in double because rounding it
        // to float first could create or break a tie.
        const float clipped = std::isfinite(v) ? std::min(std::max(v, -1.0f), 1.0f) : 0.0f;
        EXPECT_EQ(stored, std::lround(static_cast<double>(clipped) * 8388607.0)) << "value " << i << " = " << v;
    }
}
