#pragma once

#include "Engine/Buffer/CTBuffer.h"

// The overlap-add's gain after a change of windows or hop. Each frame adds the product of the
// analysis and synthesis windows to a running sum that slides along two frames, and the inverse
// of the sum's first hop is the gain of that output hop. It counts down hopOut + B/2 samples from
// the change and runs on for B/2 more, until the frames that overlap a sample all have the new
// windows; then the last gain stays. Allocates only in initialize; one thread at a time.
class OverlapAddGain
{
public:
    void initialize(int blockSize);
    // Gain 0, the sum at the smallest normal float (so its inverse stays finite), countdown 0.
    void reset();
    // New windows of blockSize samples or a new output hop: their product, a new countdown, and
    // the onset factor (how much more of the analysis window's falling half a whole half holds
    // than its first hop).
    void setWindows(const float* analysis, const float* synthesis, int blockSize, int hopOut);
    // Once a frame, on channel 0: while counting, adds this frame's product and sets the gain of
    // the next hopOut samples.
    void addFrame(int hopOut);
    const float* gain() const { return m_olaGain.GetDataPtr()[0]; }
    int countdown() const { return m_olaCountdown; }
    // The gain of an onset transientPos samples from the frame centre: the onset factor, and the
    // window product's loss there against the centre, made good up to 1.5 times.
    float onsetGain(int transientPos) const;

private:
    int m_blockSize = 0;
    int m_olaCountdown = 0;
    float m_olaFactor = 1.0f;
    CTBuffer<float> m_windowProduct;
    CTBuffer<float> m_olaGain;
    CTBuffer<float> m_olaSum; // the sum of window products, sliding along two frames
    int m_olaSumStart = 0;
};
