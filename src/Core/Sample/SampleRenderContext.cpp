/*
 * Fills a default-constructed context field by field and returns it by value, with no range
 * checks: a zero rate or channel count passes through, and resampling then publishes no audio.
 */
#include "Core/Sample/SampleRenderContext.h"

#include <utility>

namespace Verod::Core::Sample
{
// Enough for resampling and SampleRenderer::prepare, which read just these two fields;
// SampleRenderer::render also needs a tempo and key to start a note.
SampleRenderContext SampleRenderContext::constructForPreview(int numChannels, double sampleRate)
{
    SampleRenderContext context;
    context.CurrentNumChannels = numChannels;
    context.CurrentSampleRate = sampleRate;
    return context;
}

SampleRenderContext SampleRenderContext::constructForPlayback(int numChannels, double sampleRate, double ppqPosition,
                                                              int timeSignatureNumerator,
                                                              int timeSignatureDenominator, double targetBpm,
                                                              Music::Key targetKey)
{
    SampleRenderContext context;
    context.CurrentNumChannels = numChannels;
    context.CurrentSampleRate = sampleRate;
    context.PpqPosition = ppqPosition;
    context.TimeSignatureNumerator = timeSignatureNumerator;
    context.TimeSignatureDenominator = timeSignatureDenominator;
    context.TargetBpm = targetBpm;
    // The parameter is this function's own copy and is not read again, so it can be moved from.
    context.TargetKey = std::move(targetKey);
    return context;
}
} // namespace Verod::Core::Sample
