/*
 * Checks which optional values a render context carries, depending on the factory that made it,
 * and that a copied context outlives its source. A preview context holds just the channel count
 * and sample rate, while a playback context also has position, time signature, tempo and key.
 */
#include "Core/Sample/SampleRenderContext.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using Verod::Core::Sample::SampleRenderContext;
namespace Music = Verod::Core::Music;

TEST(SampleRenderContext, PreviewCarriesNoPlaybackValuesAndPlaybackCarriesAll)
{
    const auto preview = SampleRenderContext::constructForPreview(2, 44100.0);
    EXPECT_EQ(preview.CurrentNumChannels, 2);
    EXPECT_EQ(preview.CurrentSampleRate, 44100.0);
    EXPECT_FALSE(preview.PpqPosition || preview.TimeSignatureNumerator || preview.TimeSignatureDenominator
                 || preview.TargetBpm || preview.TargetKey);

    const auto playback = SampleRenderContext::constructForPlayback(2, 48000.0, 0.0, 4, 4, 0.0,
                                                                    Music::Key(Music::NoteName::D, Music::MinorScale));
    EXPECT_TRUE(playback.PpqPosition && playback.TimeSignatureNumerator && playback.TimeSignatureDenominator
                && playback.TargetBpm && playback.TargetKey);
    // The checks above test presence, not value: a tempo or position of 0.0 still counts as set.
    EXPECT_EQ(*playback.TargetBpm, 0.0);
}

TEST(SampleRenderContext, CopyOwnsItsKey)
{
    auto original = std::make_unique<SampleRenderContext>(SampleRenderContext::constructForPlayback(
        2, 48000.0, 0.0, 4, 4, 120.0, Music::Key(Music::NoteName::E, Music::MinorScale)));
    const auto copy = *original;
    // Destroying the source first means a key that still pointed into it would dangle when read
    // below.
    original.reset();
    ASSERT_TRUE(copy.TargetKey.has_value());
    EXPECT_EQ(*copy.TargetKey - Music::MajorKeyArray[0], 7);
}
} // namespace
