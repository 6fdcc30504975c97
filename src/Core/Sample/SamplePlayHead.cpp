/*
 * Copies frames out of the trimmed part of a sample, in either direction, and tracks how far
 * playback has got. readSamples copies and fades from the current position without moving it, so
 * the same frames come back until moveIndex advances. Two values move side by side: m_readPosition
 * says which source frame is next, while m_progress counts through the current pass and alone
 * decides when that pass is complete. Fades are worked out in source frame numbers, whichever way
 * the audio plays. In the comments here S is the first trimmed frame and E the frame just past the
 * last.
 */
#include "Core/Sample/SamplePlayHead.h"

#include "Core/Error.h"

#include <algorithm>
#include <cmath>

namespace Verod::Core::Sample
{
namespace
{
// Multiplies output frames [writeStart, writeStart + count) by a gain that runs linearly from
// startGain to endGain, endGain being the gain one frame past the last.
void applyRamp(juce::AudioBuffer<float>& output, int writeStart, int count, float startGain, float endGain)
{
    CORE_ASSERT(startGain >= 0.0f && startGain <= 1.0f);
    CORE_ASSERT(endGain >= 0.0f && endGain <= 1.0f);
    CORE_ASSERT(writeStart >= 0 && writeStart < output.getNumSamples());
    CORE_ASSERT((writeStart + count) <= output.getNumSamples());
    // count must be above zero, which the callers ensure by testing from < to. The last frame
    // stays one step short of endGain, so a following piece that starts at endGain carries the
    // line on: 4 frames from 1 to 0 get 1, 0.75, 0.5 and 0.25.
    const float step = (endGain - startGain) / static_cast<float>(count);
    for (int channel = 0; channel < output.getNumChannels(); ++channel)
    {
        float* samples = output.getWritePointer(channel, writeStart);
        for (int j = 0; j < count; ++j)
            samples[j] *= startGain + step * static_cast<float>(j);
    }
}

// Adds input frames [readStart, readStart + count) to output frames from writeStart, with a gain
// running linearly from startGain to endGain (one frame past the last).
void addRamp(juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input, int writeStart, int readStart,
             int count, float startGain, float endGain)
{
    CORE_ASSERT(writeStart >= 0 && writeStart < output.getNumSamples());
    CORE_ASSERT((writeStart + count) <= output.getNumSamples());
    CORE_ASSERT(readStart >= 0 && readStart + count <= input.getNumSamples());
    const float step = (endGain - startGain) / static_cast<float>(count);
    for (int channel = 0; channel < output.getNumChannels(); ++channel)
    {
        float* samples = output.getWritePointer(channel, writeStart);
        const float* added = input.getReadPointer(channel, readStart);
        for (int j = 0; j < count; ++j)
            samples[j] += added[j] * (startGain + step * static_cast<float>(j));
    }
}

// Linear fade evaluated per frame: output frame of source f gets gain(f).
template <typename Gain>
void applyPerFrame(juce::AudioBuffer<float>& output, int writeStart, int sourceStart, int from, int to, Gain gain)
{
    // f counts source frames, and sourceStart lands on writeStart. Since the gain depends on f
    // alone, a fade comes out the same however reads cut it into pieces.
    for (int f = from; f < to; ++f)
    {
        const float g = gain(f);
        CORE_ASSERT(g >= 0.0f && g <= 1.0f);
        for (int channel = 0; channel < output.getNumChannels(); ++channel)
            output.getWritePointer(channel)[writeStart + f - sourceStart] *= g;
    }
}
} // namespace

// Start and end may come in either order and outside the sample: length 1000 with start 800 and
// end 200 gives the trim 200 to 800. The initialisers read members set before them, so the class
// must declare the length first, then the trim start, end and length. The read position begins at
// S for backward playback too, because a backward read at S carries on from E.
SamplePlayHeadIndex::SamplePlayHeadIndex(int lengthInSamples, int startInSamples, int endInSamples, bool isForward,
                                         bool isLooping, bool isPendulum)
    : m_lengthInSamples(std::max(lengthInSamples, 0)),
      m_trimStartInSamples(std::clamp(std::min(startInSamples, endInSamples), 0, m_lengthInSamples)),
      m_trimEndInSamples(std::clamp(std::max(startInSamples, endInSamples), 0, m_lengthInSamples)),
      m_trimLengthInSamples(m_trimEndInSamples - m_trimStartInSamples),
      m_isForward(isForward),
      m_isLooping(isLooping),
      m_isPendulum(isPendulum),
      m_readPosition(m_trimStartInSamples),
      m_isEnd(m_trimLengthInSamples <= 0)
{
}

void SamplePlayHeadIndex::readSamples(juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input,
                                      int numSamples) const
{
    const int outNumSamples = numSamples;
    const int inNumSamples = m_trimLengthInSamples;
    // A request is at most one pass long, so it takes at most two non-empty pieces, one up to the
    // edge and one after the wrap. An empty trim can only serve a request for no frames, since the
    // loop below needs pieces to advance.
    CORE_ASSERT(outNumSamples <= inNumSamples);
    output.setSize(input.getNumChannels(), numSamples, false, false, true);
    if (numSamples <= 0)
        return;

    const int start = m_trimStartInSamples;
    const int end = m_trimEndInSamples;
    int pos = static_cast<int>(m_readPosition);
    int written = 0;
    bool isFirstPiece = true;
    while (written < numSamples)
    {
        if (m_isForward)
        {
            const int piece = std::min(numSamples - written, end - pos);
            if (piece > 0)
            {
                for (int channel = 0; channel < input.getNumChannels(); ++channel)
                    output.copyFrom(channel, written, input, channel, pos, piece);
                applyFades(output, input, written, pos, piece, isFirstPiece, true);
                isFirstPiece = false;
                written += piece;
            }
            // Wraps for the next piece. It also covers a position already at E, where the first
            // piece is empty and isFirstPiece stays set for the one really copied.
            pos = start;
        }
        else
        {
            const int piece = std::min(numSamples - written, pos - start);
            if (piece > 0)
            {
                for (int channel = 0; channel < input.getNumChannels(); ++channel)
                    output.copyFrom(channel, written, input, channel, pos - piece, piece);
                // The fades must come before the reversal: they match output frames to source
                // frames in ascending order, which holds only until the piece is turned round.
                applyFades(output, input, written, pos - piece, piece, isFirstPiece, false);
                for (int channel = 0; channel < output.getNumChannels(); ++channel)
                {
                    float* samples = output.getWritePointer(channel, written);
                    std::reverse(samples, samples + piece);
                }
                isFirstPiece = false;
                written += piece;
            }
            pos = end;
        }
    }
}

void SamplePlayHeadIndex::applyFades(juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input,
                                     int writeStart, int sourceStart, int count, bool isFirstPiece,
                                     bool isForwardPiece) const
{
    if (m_fadeLengthInSamples <= 0 || count <= 0)
        return;
    // Only a plain loop jumps from one edge to the other and needs a cross-fade. One-shot and
    // pendulum playback fade at both edges instead.
    if (!m_isLooping || m_isPendulum)
        applyEdgeFades(output, writeStart, sourceStart, count);
    else
        applyLoopFades(output, input, writeStart, sourceStart, count, isFirstPiece, isForwardPiece);
}

void SamplePlayHeadIndex::applyEdgeFades(juce::AudioBuffer<float>& output, int writeStart, int sourceStart,
                                         int count) const
{
    const int start = m_trimStartInSamples;
    const int end = m_trimEndInSamples;
    const int fade = m_fadeLengthInSamples;
    const int sourceEnd = sourceStart + count;
    const float length = static_cast<float>(fade);

    const int inFrom = std::max(sourceStart, start);
    const int inTo = std::min(sourceEnd, start + fade);
    if (inFrom < inTo)
        applyPerFrame(output, writeStart, sourceStart, inFrom, inTo,
                      [&](int f) { return static_cast<float>(f - start) / length; });

    const int outFrom = std::max(sourceStart, end - fade);
    const int outTo = std::min(sourceEnd, end);
    if (outFrom < outTo)
        applyPerFrame(output, writeStart, sourceStart, outFrom, outTo,
                      [&](int f) { return std::min(static_cast<float>(end - f) / length, 1.0f); });
}

void SamplePlayHeadIndex::applyLoopFades(juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input,
                                         int writeStart, int sourceStart, int count, bool isFirstPiece,
                                         bool isForwardPiece) const
{
    const int start = m_trimStartInSamples;
    const int end = m_trimEndInSamples;
    const int length = m_trimLengthInSamples;
    const int fade = m_fadeLengthInSamples;
    const int sourceEnd = sourceStart + count;
    const int crossLength = std::min(length, fade);

    // On the very first pass the entry edge has no audio before it to cross-fade with.
    if (m_repeats == 0 && isFirstPiece)
    {
        // A piece after the wrap already belongs to the next pass, though m_repeats is still 0
        // because reading does not count passes; isFirstPiece keeps it out. The tests on the
        // source position let the fade continue over several reads: with a fade of 100, a forward
        // read from S + 40 starts at gain 0.4.
        const float fadeLength = static_cast<float>(fade);
        if (isForwardPiece && sourceStart >= start && sourceStart < start + fade)
        {
            applyPerFrame(output, writeStart, sourceStart, sourceStart, std::min(sourceEnd, start + fade),
                          [&](int f) { return static_cast<float>(f - start) / fadeLength; });
        }
        else if (!isForwardPiece && sourceEnd > end - fade && sourceEnd <= end)
        {
            applyPerFrame(output, writeStart, sourceStart, std::max(sourceStart, end - fade), sourceEnd,
                          [&](int f) { return std::min(static_cast<float>(end - f) / fadeLength, 1.0f); });
        }
    }

    if (crossLength <= 0)
        return;
    const float cross = static_cast<float>(crossLength);

    if (isForwardPiece)
    {
        // The end of each pass fades out while the audio just before S fades in, so the seam
        // arrives at S at full level.
        const int zoneStart = end - crossLength;
        const int from = std::max(sourceStart, zoneStart);
        const int to = std::min(sourceEnd, end);
        if (from < to)
        {
            // The square-root curve is evaluated only at the ends of the piece, and applyRamp
            // draws a straight line between them. Successive pieces meet on the curve, but its
            // shape between them depends on the read size.
            auto fadeOut = [&](int x) { return std::sqrt(std::max(1.0f - static_cast<float>(x) / cross, 0.0f)); };
            applyRamp(output, writeStart + from - sourceStart, to - from, fadeOut(from - zoneStart),
                      fadeOut(to - zoneStart));
        }

        // Only audio that exists before S can be blended in. With S at 0 there is none, and the
        // pass just fades out.
        const int preRoll = std::min(crossLength, start);
        if (preRoll > 0)
        {
            const int preZone = end - preRoll;
            const int addFrom = std::max(sourceStart, preZone);
            const int addTo = std::min(sourceEnd, end);
            if (addFrom < addTo)
            {
                const float roll = static_cast<float>(preRoll);
                auto fadeIn = [&](int x)
                { return 1.0f - std::sqrt(std::max(1.0f - static_cast<float>(x) / roll, 0.0f)); };
                // Going back one trim length turns the frames before E into those before S. With S
                // 1000, E 5000 and a cross-fade of 100, a piece starting at frame 4950 begins with
                // that frame at 0.707 plus frame 950 at 0.293. The added audio reaches frame 999
                // as the pass ends, and the next pass continues with 1000.
                addRamp(output, input, writeStart + addFrom - sourceStart, addFrom - length, addTo - addFrom,
                        fadeIn(addFrom - preZone), fadeIn(addTo - preZone));
            }
        }
    }
    else
    {
        // The mirror case: a backward pass ends at S, so the gain that rises with the source frame
        // is heard as a fade-out once the piece is reversed.
        const int from = std::max(sourceStart, start);
        const int to = std::min(sourceEnd, start + crossLength);
        if (from < to)
        {
            auto fadeIn = [&](int x) { return std::sqrt(std::min(static_cast<float>(x) / cross, 1.0f)); };
            applyRamp(output, writeStart + from - sourceStart, to - from, fadeIn(from - start), fadeIn(to - start));
        }

        // The blended audio now lies after E, so it is limited by what the sample holds there. One
        // trim length ahead, frame S pairs with frame E, and the next backward pass goes on from E
        // - 1.
        const int postRoll = std::min(m_lengthInSamples - end, crossLength);
        if (postRoll > 0)
        {
            const int addFrom = std::max(sourceStart, start);
            const int addTo = std::min(sourceEnd, start + postRoll);
            if (addFrom < addTo)
            {
                const float roll = static_cast<float>(postRoll);
                auto fadeOut = [&](int x)
                { return std::sqrt(std::max(1.0f - static_cast<float>(x) / roll, 0.0f)); };
                addRamp(output, input, writeStart + addFrom - sourceStart, addFrom + length, addTo - addFrom,
                        fadeOut(addFrom - start), fadeOut(addTo - start));
            }
        }
    }
}

void SamplePlayHeadIndex::moveAndWrap(double offset)
{
    const double start = m_trimStartInSamples;
    const double length = m_trimLengthInSamples;
    double position = m_readPosition + (m_isForward ? offset : -offset);
    // fmod copes with offsets longer than the trim but keeps the sign of its input, so a backward
    // move can leave a negative remainder. With S 100 and E 200, moving back 30 from 100 gives
    // -30, then 70, so the position becomes 170.
    double wrapped = std::fmod(position - start, length);
    if (wrapped < 0.0)
        wrapped += length;
    m_readPosition = start + wrapped;
}

void SamplePlayHeadIndex::moveIndex(double offsetInSamples)
{
    CORE_ASSERT(!(offsetInSamples < 0.0));
    CORE_ASSERT(m_trimStartInSamples < m_trimEndInSamples);
    CORE_ASSERT(m_trimStartInSamples >= 0 && m_trimStartInSamples < m_lengthInSamples);
    CORE_ASSERT(m_trimEndInSamples > 0 && m_trimEndInSamples <= m_lengthInSamples);

    const double length = m_trimLengthInSamples;
    // m_progress may run either way and is held within one trim length of zero, so a pass
    // completes at either limit.
    if (m_countDown)
        m_progress = std::max(m_progress - offsetInSamples, -length);
    else
        m_progress = std::min(m_progress + offsetInSamples, length);
    const bool passComplete = std::abs(m_progress) >= length;

    if (m_isLooping)
    {
        m_isEnd = false;
        if (passComplete)
        {
            m_progress = 0.0;
            ++m_repeats;
        }
        moveAndWrap(offsetInSamples);
        // The direction flips only after the move, which belongs to the finished pass. With a trim
        // of 0 to 100, moving 10 forward from 90 wraps to 0; the flipped head finds nothing before
        // 0 and reads on from frame 99, next to the last one played.
        if (m_isPendulum && passComplete)
            m_isForward = !m_isForward;
        return;
    }

    auto pinToEdge = [this] { m_readPosition = m_isForward ? m_trimEndInSamples : m_trimStartInSamples; };

    if (!m_isPendulum)
    {
        // Worked out afresh on each move, so the end is lifted again if the count turns round and
        // leaves the limit.
        m_isEnd = passComplete;
        if (m_isEnd)
            pinToEdge();
        else
            moveAndWrap(offsetInSamples);
        return;
    }

    const bool wasEnded = m_isEnd;
    if (wasEnded)
        pinToEdge();
    else
        moveAndWrap(offsetInSamples);
    // A one-shot pendulum plays one pass each way and then ends. m_progress stays at its limit
    // after the second pass, so passComplete remains true on later moves; wasEnded stops those
    // from counting a third pass.
    if (passComplete && !wasEnded)
    {
        CORE_ASSERT(m_repeats + 1 <= 2);
        ++m_repeats;
        m_isForward = !m_isForward;
        m_isEnd = m_repeats == 2;
        if (!m_isEnd)
            m_progress = 0.0;
    }
}

int SamplePlayHeadIndex::getRemainingSamples() const
{
    const double length = m_trimLengthInSamples;
    // Part of a frame counts as a whole one: length 100 at progress 99.5 leaves 1. A negative
    // count leaves one frame fewer, so -40 gives 59 where 40 gives 60.
    double remaining = m_progress >= 0.0 ? length - m_progress : length - std::abs(m_progress) - 1.0;
    remaining = std::max(remaining, 0.0);
    const int result = static_cast<int>(std::ceil(remaining));
    // A loop with a non-empty trim has no last frame, so it reports a whole pass instead of 0.
    if (m_isLooping && result == 0)
        return m_trimLengthInSamples;
    return result;
}

// Moves the trim under a playing head. The result tells whether the request differs from the
// current trim, not whether it was adopted: an empty new range returns true and keeps the old
// trim. A head whose trim is empty returns false and stays as it is.
bool SamplePlayHeadIndex::retrim(int newStart, int newEnd)
{
    const int orderedStart = std::clamp(std::min(newStart, newEnd), 0, m_lengthInSamples);
    const int orderedEnd = std::clamp(std::max(newStart, newEnd), 0, m_lengthInSamples);
    if (orderedStart == m_trimStartInSamples && orderedEnd == m_trimEndInSamples)
        return false;
    if (m_trimLengthInSamples == 0)
        return false;
    const int newLength = orderedEnd - orderedStart;
    if (newLength <= 0)
        return true;

    // The read position keeps its source frame unless that falls outside the new trim, in which
    // case it moves to the nearer edge.
    m_readPosition = std::clamp(m_readPosition, static_cast<double>(orderedStart), static_cast<double>(orderedEnd));
    // Keeps the fraction of the pass already played: 25 of 100 becomes 50 of 200. This needs the
    // old length, so it must run before m_trimLengthInSamples is overwritten.
    m_progress = std::clamp(m_progress * newLength / m_trimLengthInSamples, -static_cast<double>(newLength),
                            static_cast<double>(newLength));
    m_trimStartInSamples = orderedStart;
    m_trimEndInSamples = orderedEnd;
    m_trimLengthInSamples = newLength;
    return true;
}

float SamplePlayHeadIndex::getPosition() const
{
    if (m_trimLengthInSamples == 0)
        return 0.0f;
    const float position = static_cast<float>(m_progress / m_trimLengthInSamples);
    // Backward playback counts down from 1: at progress 25 of 100 the position is 0.75.
    return m_isForward ? position : 1.0f - position;
}

void SamplePlayHead::activateInverseModifier() noexcept
{
    // The flag ties the flip to a change of state: repeated activation does nothing, and
    // deactivation flips back only after an activation.
    if (m_inverseModifierActive)
        return;
    m_inverseModifierActive = true;
    flipDirectionAndCount();
}

void SamplePlayHead::deactivateInverseModifier() noexcept
{
    if (!m_inverseModifierActive)
        return;
    m_inverseModifierActive = false;
    flipDirectionAndCount();
}
} // namespace Verod::Core::Sample
