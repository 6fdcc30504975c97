#pragma once

// One pitch estimate. The caller keeps the record between frames: the analysis reads the
// previous frame's f0 from it.
struct _stPitchTrackResults_
{
    float f0 = 0.0f;          // Hz; 0 when nothing usable was found
    float voicing = 0.0f;     // harmonicity in dB for a voiced frame, 0 for an unvoiced one
    float level = 0.0f;       // RMS of the frame
    float levelChange = 0.0f; // relative change against the previous frame
    float onset = 0.0f;       // width of the harmonic-product peak plus a flatness penalty
};
