#pragma once

#include "Engine/Resample/CResampleBase.h"

// Free-function face of the windowed-sinc converter.

// 5000003 for a quality outside 1 .. 120 or an unknown sample type (out null); otherwise out
// receives the converter and the result is 0. Exhaustion throws std::bad_alloc. The flag is stored
// and has no effect.
int ResampleCreateInstance(CResampleBase** out, int quality, int maxBlock, int numChannels, int sampleType, int flag);
// Returns the frames written to out; in and out may be the same buffer.
int Resample(CResampleBase* converter, const void* in, void* out, unsigned numChannels, unsigned numFrames,
             float inRate, float outRate);
// Input frames to pass so that the next call yields at least outFrames frames.
int ResampleGetSamplesNeeded(CResampleBase* converter, int outFrames, float inRate, float outRate);
int ResampleDestroyInstance(CResampleBase** converter);
