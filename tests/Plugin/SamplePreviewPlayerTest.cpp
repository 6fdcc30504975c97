/*
 * Feeds the preview player constant buffers and reads the blocks it adds to, so that each output
 * sample directly shows the gain applied at that position. One group of tests covers the playback
 * itself: fading on stop, ending, and replacing a running preview. The last test renders a sample
 * from a fixture bank on disk and checks what happens when a start fails.
 */
#include "Plugin/SamplePreviewPlayer.h"

#include "Core/Sampler/SampleBankManager.h"
#include "Support/FixtureBank.h"

#include <gtest/gtest.h>

using Verod::Plugin::SamplePreviewPlayer;

namespace
{
juce::AudioBuffer<float> constantBuffer(int channels, int length, float value)
{
    juce::AudioBuffer<float> buffer(channels, length);
    for (int channel = 0; channel < channels; ++channel)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), value, length);
    return buffer;
}

juce::AudioBuffer<float> silentBlock(int length)
{
    juce::AudioBuffer<float> block(2, length);
    block.clear();
    return block;
}

// startPreview() exchanges storage with its argument, so it needs a named buffer; the one it hands
// back is dropped here.
void start(SamplePreviewPlayer& player, int length)
{
    auto rendered = constantBuffer(2, length, 1.0f);
    player.startPreview(rendered);
}

TEST(SamplePreviewPlayerTest, StopFadesTheNextStretchAtItsEnd)
{
    struct Case
    {
        const char* label;
        int previewLength;
        int blockLength;
        int expectedLength;
        int fadeLength;
    };
    // In the last case the first block uses 512 of 612 samples, so only 100 remain and the fade
    // shrinks to fit them.
    const Case cases[] {
        { "block of the fade length", 4096, 512, 512, 512 },
        { "block longer than the fade", 4096, 1024, 1024, 512 },
        { "fewer samples left than the fade", 612, 512, 100, 100 },
    };

    for (const auto& c : cases)
    {
        SamplePreviewPlayer player;
        start(player, c.previewLength);
        auto first = silentBlock(512);
        player.addToBlock(first);
        player.stopPreview();

        auto block = silentBlock(c.blockLength);
        player.addToBlock(block);
        // The fade sits at the end of the stretch: for a 1024 block it starts at 1024 - 512 = 512,
        // and for the 100 remaining samples at 0.
        const int fadeStart = c.expectedLength - c.fadeLength;
        for (int i = 0; i < c.blockLength; ++i)
        {
            float expected = 0.0f;
            if (i < fadeStart)
                expected = 1.0f;
            else if (i < c.expectedLength)
                expected = 1.0f - static_cast<float>(i - fadeStart) / static_cast<float>(c.fadeLength);
            ASSERT_NEAR(block.getSample(1, i), expected, 1e-6f) << c.label << ", sample " << i;
        }
        // The ramp does not reach zero inside the stretch: with 512 steps the last sample is 1 -
        // 511/512 = 1/512, and silence begins on the sample after it.
        EXPECT_NEAR(block.getSample(0, c.expectedLength - 1), 1.0f / static_cast<float>(c.fadeLength), 1e-6f) << c.label;

        // Much of the 4096-sample preview is still unplayed, yet nothing more may sound after the
        // fade.
        auto after = silentBlock(512);
        player.addToBlock(after);
        EXPECT_EQ(after.getMagnitude(0, 512), 0.0f) << c.label;
    }
}

TEST(SamplePreviewPlayerTest, PlaysOnceAddedToTheBlockAndClearsItselfAtTheEnd)
{
    SamplePreviewPlayer player;
    start(player, 300);
    auto block = constantBuffer(2, 512, 0.25f);
    player.addToBlock(block);
    // Sample 299 is the last of the 300 and is added to the 0.25 already present; sample 300 must
    // be left untouched.
    EXPECT_FLOAT_EQ(block.getSample(0, 299), 1.25f);
    EXPECT_FLOAT_EQ(block.getSample(1, 300), 0.25f);
    EXPECT_FALSE(player.isPlaying());

    auto next = silentBlock(512);
    player.addToBlock(next);
    EXPECT_EQ(next.getMagnitude(0, 512), 0.0f);
}

TEST(SamplePreviewPlayerTest, NewPreviewRestartsFromItsFirstSampleWithoutFade)
{
    SamplePreviewPlayer player;
    start(player, 2048);
    auto block = silentBlock(512);
    player.addToBlock(block);

    auto second = constantBuffer(2, 1024, 0.5f);
    player.startPreview(second);
    EXPECT_EQ(second.getNumSamples(), 2048) << "the previous storage comes back to the caller";
    auto next = silentBlock(1024);
    player.addToBlock(next);
    // Exactly 0.5 from the first sample: a fade-in would give less, and the old preview still
    // sounding would give 1.5.
    EXPECT_FLOAT_EQ(next.getSample(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(next.getSample(0, 1023), 0.5f);
}

// The folder is declared before the manager, so the bank file outlives the manager that scanned
// it.
class SamplePreviewBankTest : public ::testing::Test
{
protected:
    SamplePreviewBankTest()
    {
        auto description = Verod::Test::makeBankDescription();
        Verod::Test::FixtureBank::fromDescription(description, Verod::Test::WavDescription { 1, 4800 })
            .writeTo(m_folder.file("fixture.sbe"));
        const auto ids = m_manager.scanDirectory(m_folder.folder().getFullPathName().toStdString());
        // A constructor cannot use fatal assertions. If the scan finds nothing, no bank becomes
        // active and the test fails at its first successful start.
        if (!ids.empty())
            m_manager.setActiveSampleBank(ids.front());
    }

    Verod::Test::ScopedTempFolder m_folder;
    Verod::Core::Sampler::SampleBankManager m_manager;
};

TEST_F(SamplePreviewBankTest, RendersASampleOfTheActiveBankAndIgnoresUnknownIds)
{
    SamplePreviewPlayer player;
    // Has scanned nothing, so the very ids that work with the fixture bank must fail here and
    // leave the player idle.
    Verod::Core::Sampler::SampleBankManager noBank;
    EXPECT_FALSE(player.startSample(noBank, 2, 2, 44100.0));
    EXPECT_FALSE(player.isPlaying());
    ASSERT_TRUE(player.startSample(m_manager, 2, 2, 44100.0));
    ASSERT_TRUE(player.isPlaying());

    auto block = silentBlock(512);
    player.addToBlock(block);
    EXPECT_GT(block.getMagnitude(0, 0, 512), 0.0f);
    EXPECT_GT(block.getMagnitude(1, 0, 512), 0.0f);

    EXPECT_FALSE(player.startSample(m_manager, 99, 2, 44100.0));
    EXPECT_TRUE(player.isPlaying()) << "a failed start leaves the running preview alone";
}
} // namespace
