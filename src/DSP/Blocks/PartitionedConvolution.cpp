#include "DSP/Blocks/PartitionedConvolution.h"

#include "Platform/Avx2Clones.h"
#include "Platform/FftwPlanner.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// 64 bytes: a spectrum placed at a multiple of this from an fftwf_malloc block has the alignment
// FFTW planned for, whatever vector width it chose.
constexpr int k_alignFloats = 16;

int roundUp (int value, int multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

// acc += x * h over complex values in split form.
void multiplyAdd (float* __restrict accRe, float* __restrict accIm, const float* __restrict xRe, const float* __restrict xIm,
                  const float* __restrict hRe, const float* __restrict hIm, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        accRe[i] += xRe[i] * hRe[i] - xIm[i] * hIm[i];
        accIm[i] += xRe[i] * hIm[i] + xIm[i] * hRe[i];
    }
}
} // namespace

float* PartitionedConvolution::Spectra::realAt (int index) const noexcept
{
    return re.get() + index;
}

float* PartitionedConvolution::Spectra::imagAt (int index) const noexcept
{
    return im.get() + index;
}

PartitionedConvolution::PartitionedConvolution (const float* const* response, int numResponseChannels, int length, int partitionSize)
    : m_partitionSize (partitionSize),
      m_fftSize (2 * partitionSize),
      m_bins (partitionSize + 1),
      m_stride (roundUp (partitionSize + 1, k_alignFloats)),
      m_length (std::max (1, length)),
      m_numPartitions ((std::max (1, length) + partitionSize - 1) / partitionSize)
{
    m_numKernels = std::clamp (numResponseChannels, 1, k_maxChannels);
    for (int k = 0; k < m_numKernels; ++k)
        m_kernels[static_cast<size_t> (k)] = allocateSpectra (m_numPartitions);
    for (auto& state : m_channels)
    {
        state.history = allocate (m_fftSize);
        state.delayLine = allocateSpectra (m_numPartitions);
        state.tail = allocateSpectra (1);
    }
    m_sum = allocateSpectra (1);
    m_output = allocate (m_fftSize);

    {
        // Planned on the object's own arrays; FFTW_ESTIMATE leaves them untouched and makes the
        // same plan on every run, so the output does not depend on timing.
        const fftwf_iodim dimension { m_fftSize, 1, 1 };
        const std::lock_guard<std::mutex> lock (fftwPlannerLock());
        // Without room for the planner's own allocations FFTW would end the program.
        if (! hasMemoryHeadroom (fftwPlannerHeadroom()))
            throw std::bad_alloc();
        m_plans.forward = fftwf_plan_guru_split_dft_r2c (1, &dimension, 0, nullptr, m_channels[0].history.get(),
                                                         m_sum.realAt (0), m_sum.imagAt (0), FFTW_ESTIMATE);
        m_plans.inverse = fftwf_plan_guru_split_dft_c2r (1, &dimension, 0, nullptr, m_sum.realAt (0), m_sum.imagAt (0),
                                                         m_output.get(), FFTW_ESTIMATE);
        noteFftwPlanMade();
    }
    // Every power-of-two size plans; FFTW refuses only when memory runs out.
    if (m_plans.forward == nullptr || m_plans.inverse == nullptr)
        throw std::bad_alloc();

    // Each partition of the response, zero-padded to the transform size; FFTW's transforms are
    // unscaled, so the inverse's factor of m_fftSize is taken out here once.
    const float scale = 1.0f / static_cast<float> (m_fftSize);
    auto padded = allocate (m_fftSize);
    for (int k = 0; k < m_numKernels; ++k)
    {
        const float* samples = response[k];
        const auto& kernel = m_kernels[static_cast<size_t> (k)];
        for (int p = 0; p < m_numPartitions; ++p)
        {
            std::fill (padded.get(), padded.get() + m_fftSize, 0.0f);
            const int start = p * m_partitionSize;
            const int count = std::min (m_partitionSize, length - start);
            for (int n = 0; n < count; ++n)
                padded[static_cast<size_t> (n)] = samples[start + n] * scale;
            fftwf_execute_split_dft_r2c (m_plans.forward, padded.get(), kernel.realAt (p * m_stride), kernel.imagAt (p * m_stride));
        }
    }
    reset();
}

PartitionedConvolution::Plans::~Plans()
{
    destroyFftwPlans (forward, inverse);
}

PartitionedConvolution::AlignedFloats PartitionedConvolution::allocate (int floats) const
{
    auto* block = static_cast<float*> (fftwf_malloc (static_cast<size_t> (floats) * sizeof (float)));
    if (block == nullptr)
        throw std::bad_alloc();
    std::memset (block, 0, static_cast<size_t> (floats) * sizeof (float));
    return AlignedFloats (block);
}

PartitionedConvolution::Spectra PartitionedConvolution::allocateSpectra (int count) const
{
    return { allocate (count * m_stride), allocate (count * m_stride) };
}

void PartitionedConvolution::reset() noexcept
{
    for (auto& state : m_channels)
    {
        std::fill (state.history.get(), state.history.get() + m_fftSize, 0.0f);
        std::fill (state.delayLine.realAt (0), state.delayLine.realAt (m_numPartitions * m_stride), 0.0f);
        std::fill (state.delayLine.imagAt (0), state.delayLine.imagAt (m_numPartitions * m_stride), 0.0f);
        state.fill = 0;
        state.newest = 0;
    }
}

void PartitionedConvolution::accumulateTail (ChannelState& state, const Spectra& kernel) noexcept
{
    std::fill (state.tail.realAt (0), state.tail.realAt (m_bins), 0.0f);
    std::fill (state.tail.imagAt (0), state.tail.imagAt (m_bins), 0.0f);
    // Partition p of the response meets the input spectrum p partitions older.
    int slot = state.newest;
    for (int p = 1; p < m_numPartitions; ++p)
    {
        slot = slot == 0 ? m_numPartitions - 1 : slot - 1;
        multiplyAdd (state.tail.realAt (0), state.tail.imagAt (0), state.delayLine.realAt (slot * m_stride),
                     state.delayLine.imagAt (slot * m_stride), kernel.realAt (p * m_stride), kernel.imagAt (p * m_stride), m_bins);
    }
}

VEROD_AVX2_CLONES void PartitionedConvolution::process (int channel, const float* input, float* output, int numSamples) noexcept
{
    auto& state = m_channels[static_cast<size_t> (std::clamp (channel, 0, k_maxChannels - 1))];
    const auto& kernel = m_kernels[static_cast<size_t> (std::min (channel, m_numKernels - 1))];
    float* history = state.history.get();
    const int size = m_partitionSize;

    for (int done = 0; done < numSamples;)
    {
        const int count = std::min (numSamples - done, size - state.fill);
        std::copy (input + done, input + done + count, history + size + state.fill);
        // Earlier input against the later partitions does not change while this one fills.
        if (state.fill == 0)
            accumulateTail (state, kernel);

        // The newest slot holds the partial spectrum until the partition is complete, when it
        // holds the whole one: it was the oldest input's, which no partition needs any more.
        float* inputRe = state.delayLine.realAt (state.newest * m_stride);
        float* inputIm = state.delayLine.imagAt (state.newest * m_stride);
        fftwf_execute_split_dft_r2c (m_plans.forward, history, inputRe, inputIm);
        std::copy (state.tail.realAt (0), state.tail.realAt (m_bins), m_sum.realAt (0));
        std::copy (state.tail.imagAt (0), state.tail.imagAt (m_bins), m_sum.imagAt (0));
        multiplyAdd (m_sum.realAt (0), m_sum.imagAt (0), inputRe, inputIm, kernel.realAt (0), kernel.imagAt (0), m_bins);
        fftwf_execute_split_dft_c2r (m_plans.inverse, m_sum.realAt (0), m_sum.imagAt (0), m_output.get());

        // Overlap-save: the second half holds the linear convolution of the current partition.
        std::copy (m_output.get() + size + state.fill, m_output.get() + size + state.fill + count, output + done);
        state.fill += count;
        done += count;
        if (state.fill == size)
        {
            std::copy (history + size, history + 2 * size, history);
            std::fill (history + size, history + 2 * size, 0.0f);
            state.fill = 0;
            state.newest = state.newest + 1 == m_numPartitions ? 0 : state.newest + 1;
        }
    }
}
