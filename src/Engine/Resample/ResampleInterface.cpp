/*
 * Lets callers create, run, query and destroy a resampling converter through plain functions that
 * forward to CResampleBase.
 */
#include "Engine/Resample/ResampleInterface.h"

#include "Engine/ResultCodes.h"

int ResampleCreateInstance(CResampleBase** out, int quality, int maxBlock, int numChannels, int sampleType, int flag)
{
    if (out == nullptr)
        return k_resultInvalidArgument;
    *out = nullptr;
    if (quality < 1 || quality > 120)
        return k_resultInvalidArgument;
    return CResampleBase::Create(*out, sampleType, quality, maxBlock, numChannels, flag != 0);
}

int Resample(CResampleBase* converter, const void* in, void* out, unsigned numChannels, unsigned numFrames,
             float inRate, float outRate)
{
    // The buffers are untyped here; the sample type chosen at creation decides how their bytes are
    // read.
    return converter->Process(static_cast<const char*>(in), static_cast<char*>(out), inRate, outRate, numChannels,
                              numFrames);
}

int ResampleGetSamplesNeeded(CResampleBase* converter, int outFrames, float inRate, float outRate)
{
    return converter->getNumOfSamplesNeeded(outFrames, inRate, outRate);
}

int ResampleDestroyInstance(CResampleBase** converter)
{
    // Accepts a null argument or an already null handle; nulling the handle makes a second call do
    // nothing.
    if (converter != nullptr)
    {
        delete *converter;
        *converter = nullptr;
    }
    return k_resultOk;
}
