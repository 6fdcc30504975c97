#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace Verod::Core::Sample
{
// The read index of a play head and the code that reads and fades: a fractional position
// inside the region S..E of a resampled sample, the signed progress D through the current pass
// and the pass count. Frames are frames of the resampled buffer.
class SamplePlayHeadIndex
{
public:
    // A region given end first is put in order; both ends are kept inside the sample. An empty
    // region has ended from the start: it is never read and sounds nothing.
    SamplePlayHeadIndex(int lengthInSamples, int startInSamples, int endInSamples, bool isForward, bool isLooping,
                        bool isPendulum);

    // Fills output (resized to the input's channels and numSamples frames, storage kept) with
    // the next numSamples frames of the region in the current direction, faded at the edges
    // or across the loop seam. Does not move the head. numSamples is at most the region length.
    void readSamples(juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input, int numSamples) const;

    // Moves by a non-negative number of frames in the current direction.
    void moveIndex(double offsetInSamples);

    // Frames left in the current pass; a looping head never reports 0 unless its region is empty.
    int getRemainingSamples() const;
    bool isEnd() const noexcept { return m_isEnd; }

    // True when the region changed (or the new one is empty, which is otherwise ignored).
    bool retrim(int newStart, int newEnd);

    // 0..1 through the region, from the side the head entered.
    float getPosition() const;

    void setFadeLengthInSamples(int length) noexcept { m_fadeLengthInSamples = length; }

    int getTrimStart() const noexcept { return m_trimStartInSamples; }
    int getTrimEnd() const noexcept { return m_trimEndInSamples; }
    double getReadPosition() const noexcept { return m_readPosition; }
    double getProgress() const noexcept { return m_progress; }
    int getRepeats() const noexcept { return m_repeats; }
    bool isForward() const noexcept { return m_isForward; }

protected:
    void flipDirectionAndCount() noexcept
    {
        m_isForward = !m_isForward;
        m_countDown = !m_countDown;
    }

private:
    void moveAndWrap(double offset);
    void applyFades(juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input, int writeStart,
                    int sourceStart, int count, bool isFirstPiece, bool isForwardPiece) const;
    void applyEdgeFades(juce::AudioBuffer<float>& output, int writeStart, int sourceStart, int count) const;
    void applyLoopFades(juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input, int writeStart,
                        int sourceStart, int count, bool isFirstPiece, bool isForwardPiece) const;

    int m_lengthInSamples;
    int m_trimStartInSamples;
    int m_trimEndInSamples;
    int m_trimLengthInSamples;
    bool m_isForward;
    bool m_isLooping;
    bool m_isPendulum;
    double m_readPosition;
    double m_progress = 0.0;
    int m_repeats = 0;
    bool m_isEnd = false;
    bool m_countDown = false;
    int m_fadeLengthInSamples = 0;
};

// A play head with the playback modifiers of its own copy. A plain value: the renderer keeps
// heads in a list and copies the current one when a modifier is pressed.
class SamplePlayHead : public SamplePlayHeadIndex
{
public:
    using SamplePlayHeadIndex::SamplePlayHeadIndex;

    // Reverse: turns the head round and makes progress count down; undone on deactivation.
    void activateInverseModifier() noexcept;
    void deactivateInverseModifier() noexcept;
    bool isInverseModifierActive() const noexcept { return m_inverseModifierActive; }

    void activateStretchModifier() noexcept { m_stretchModifierActive = true; }
    void deactivateStretchModifier() noexcept { m_stretchModifierActive = false; }
    bool isStretchActiveModifierActive() const noexcept { return m_stretchModifierActive; }

    double getTimeRatio() const noexcept { return m_timeRatio; }
    void setTimeRatio(double ratio) noexcept { m_timeRatio = ratio; }
    double getPitchScale() const noexcept { return m_pitchScale; }
    void setPitchScale(double scale) noexcept { m_pitchScale = scale; }

private:
    bool m_inverseModifierActive = false;
    bool m_stretchModifierActive = false;
    double m_timeRatio = 1.0;
    double m_pitchScale = 1.0;
};
} // namespace Verod::Core::Sample
