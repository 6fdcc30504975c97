#pragma once

#include <fftw3.h>

#include <array>
#include <memory>

// Convolution of one or two channels with a response cut into equal partitions (uniformly
// partitioned overlap-save): each partition's spectrum multiplies the spectrum of the input it
// lags by, from a delay line of past input spectra. No latency: every output sample includes the
// input up to that very sample, so a block that ends inside a partition transforms the partition
// as filled so far (a block of a whole partition costs one forward and one inverse transform).
//
// The constructor allocates every buffer and makes the FFTW plans under the process-wide planner
// lock: build and destroy it off the audio thread. process() and reset() then allocate nothing,
// take no lock and run FFTW's new-array execute only on the object's own buffers, which share
// the planned arrays' alignment.
class PartitionedConvolution
{
public:
    static constexpr int k_maxChannels = 2;

    // response: numResponseChannels (1 or 2) pointers to `length` samples each; a mono response
    // serves both channels. partitionSize: a power of two, at least 16.
    PartitionedConvolution (const float* const* response, int numResponseChannels, int length, int partitionSize);
    PartitionedConvolution (const PartitionedConvolution&) = delete;
    PartitionedConvolution& operator= (const PartitionedConvolution&) = delete;

    // Silences the history of both channels.
    void reset() noexcept;

    // Convolves numSamples (any count) of channel 0 or 1; input and output may be the same array.
    void process (int channel, const float* input, float* output, int numSamples) noexcept;

    int getResponseLength() const noexcept { return m_length; }
    int getPartitionSize() const noexcept { return m_partitionSize; }
    int getNumPartitions() const noexcept { return m_numPartitions; }

private:
    struct FftwFree
    {
        void operator() (float* p) const noexcept { fftwf_free (p); }
    };
    using AlignedFloats = std::unique_ptr<float[], FftwFree>;

    // Spectra in split form (real parts, then imaginary parts), m_stride floats per spectrum so
    // every spectrum starts on FFTW's alignment.
    struct Spectra
    {
        AlignedFloats re, im;
        float* realAt (int index) const noexcept;
        float* imagAt (int index) const noexcept;
    };

    struct ChannelState
    {
        AlignedFloats history; // the previous partition, then the one being filled (zeros past m_fill)
        Spectra delayLine;     // input spectra, one per partition of the response
        Spectra tail;          // partitions 1.. against earlier input, summed once per partition
        int fill = 0;          // samples of the current partition received so far
        int newest = 0;        // delay-line slot of the partition being filled
    };

    AlignedFloats allocate (int floats) const;
    Spectra allocateSpectra (int count) const;
    void accumulateTail (ChannelState& state, const Spectra& kernel) noexcept;

    const int m_partitionSize;
    const int m_fftSize;
    const int m_bins;
    const int m_stride;
    const int m_length;
    const int m_numPartitions;
    int m_numKernels = 1;
    std::array<Spectra, k_maxChannels> m_kernels;
    std::array<ChannelState, k_maxChannels> m_channels;
    Spectra m_sum;              // the current partition's output spectrum, consumed by the inverse
    AlignedFloats m_output;     // the inverse transform; its second half is the output

    // Destroyed with the object, and with a construction that fails once they are made.
    struct Plans
    {
        fftwf_plan forward = nullptr;
        fftwf_plan inverse = nullptr;
        Plans() = default;
        ~Plans();
        Plans (const Plans&) = delete;
        Plans& operator= (const Plans&) = delete;
    };
    Plans m_plans;
};
