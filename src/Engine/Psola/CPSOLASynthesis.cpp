/*
 * Builds output blocks from grains of held input, each laid with its pitch mark at m_outputEnd.
 * ProcessData stores new frames, then loops: it looks up the mark near m_playTime, lets one of the
 * four push methods write the grain, and advances the play time by the output period; deliverBlock
 * then hands out the front of the output and slides the rest down. Marks, m_playTime and
 * m_inputOffset count frames of the input stream, while m_input is indexed from the oldest held
 * frame and m_output from the next frame to deliver. GetFramesNeeded walks the same loop on copies
 * of the state, so a change to one usually concerns the other. Init has to succeed before any
 * processing, and the mark store is used but not owned.
 */
#include "Engine/Psola/CPSOLASynthesis.h"

#include "Engine/ResultCodes.h"
#include "Engine/Vector/VectorOperations.h"
#include "Platform/Avx2Clones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace PSOLASynthForVorarorarProV3
{
namespace
{
constexpr float k_pi = 3.1415927f;
constexpr int k_defaultCapacity = 131072;

// Modified Bessel function of the first kind, order 0, by its power series.
float besselI0(float z)
{
    // term holds half^k / k!, and its square is the k-th summand. For z = 2 the summands are 1, 1,
    // 0.25, 0.028 and so on, giving about 2.28. The loop ends once a summand is too small to
    // change a float sum.
    float sum = 1.0f;
    float term = 1.0f;
    const float half = z * 0.5f;
    for (int k = 1; k < 200; ++k)
    {
        term *= half / static_cast<float>(k);
        const float squared = term * term;
        sum += squared;
        if (squared < 1e-21f * sum)
            break;
    }
    return sum;
}

// The rows start out null so that DeInit can tell which channels were allocated when Init fails
// halfway.
float** allocateRows(int channels)
{
    auto** rows = static_cast<float**>(vezAllocator::malloc(channels * static_cast<int>(sizeof(float*)), 8));
    std::memset(rows, 0, sizeof(float*) * static_cast<std::size_t>(channels));
    return rows;
}
} // namespace

// Returns an instance only when it is fully initialised; out stays null on every failure. The
// marks must really be a CPitchMarks, since the synthesis uses that class directly, and a null or
// other implementation is refused by the cast. Bad arguments and failed allocations share one
// result code.
int CPSOLASynthesisIf::CreateInstance(CPSOLASynthesisIf*& out, CPitchMarksIf* marks, int blockSize, int numChannels,
                                      int capacity, int outputCapacity)
{
    out = nullptr;
    auto* store = dynamic_cast<CPitchMarks*>(marks);
    if (store == nullptr || numChannels < 1 || capacity < 0 || outputCapacity < 0)
        return k_resultOutOfMemory;
    CPSOLASynthesis* synthesis = nullptr;
    try
    {
        synthesis = new CPSOLASynthesis(store, blockSize, numChannels, capacity, outputCapacity);
        if (synthesis->Init() != k_resultOk)
        {
            delete synthesis;
            return k_resultOutOfMemory;
        }
    }
    catch (const std::bad_alloc&)
    {
        // Still null here if the constructor's own allocation threw, which delete accepts.
        delete synthesis;
        return k_resultOutOfMemory;
    }
    out = synthesis;
    return k_resultOk;
}

// Accepts null, because delete ignores it. The virtual destructor releases the buffers through
// DeInit.
int CPSOLASynthesisIf::DestroyInstance(CPSOLASynthesisIf* synthesis)
{
    delete synthesis;
    return k_resultOk;
}

// Zero capacities select defaults: the input falls back to k_defaultCapacity, and the output to
// whatever the input ended up with. m_outputCapacity reads m_inputCapacity, so that member has to
// stay declared before it in the class.
CPSOLASynthesis::CPSOLASynthesis(CPitchMarks* marks, int blockSize, int numChannels, int capacity, int outputCapacity)
    : m_marks(marks),
      m_numChannels(numChannels),
      m_inputCapacity(capacity == 0 ? k_defaultCapacity : capacity),
      m_outputCapacity(outputCapacity == 0 ? m_inputCapacity : outputCapacity),
      m_blockSize(blockSize)
{
    vezVecLibDispatcher(-1);
    m_resampleGain = 0.99f * std::min(m_invPitch, 1.0f);
}

CPSOLASynthesis::~CPSOLASynthesis()
{
    DeInit();
}

// Allocates everything processing will use. The tables must exist before InitTables fills them and
// the row arrays before their channels, and Reset comes last because it sets the m_input pointers.
// On failure DeInit releases whatever was already allocated.
int CPSOLASynthesis::Init()
{
    try
    {
        m_sinc = static_cast<float*>(vezAllocator::malloc(k_sincLength * 4, 8));
        m_sincDifference = static_cast<float*>(vezAllocator::malloc(k_sincLength * 4, 8));
        m_fade = static_cast<float*>(vezAllocator::malloc(k_fadeLength * 4, 8));
        m_ramps = static_cast<float*>(vezAllocator::malloc(2 * k_rampLength * 4, 8));
        InitTables(k_sincLength);
        m_inputStorage = allocateRows(m_numChannels);
        m_input = allocateRows(m_numChannels);
        m_outputStorage = allocateRows(m_numChannels);
        m_output = allocateRows(m_numChannels);
        // Input is never read before its first held frame (what lies outside reads as silence);
        // output grains reach up to k_guard frames back from the start of the block.
        const int outputLength = m_outputCapacity + k_guard;
        for (int ch = 0; ch < m_numChannels; ++ch)
        {
            m_inputStorage[ch] = static_cast<float*>(vezAllocator::mallocZeroed(m_inputCapacity * 4, 8));
            m_input[ch] = m_inputStorage[ch];
            m_outputStorage[ch] = static_cast<float*>(vezAllocator::mallocZeroed(outputLength * 4, 8));
            // Index 0 lies k_guard frames into the storage, so indices down to -k_guard are valid
            // for grains reaching back before the block.
            m_output[ch] = m_outputStorage[ch] + k_guard;
        }
    }
    catch (const std::bad_alloc&)
    {
        DeInit();
        return k_resultOutOfMemory;
    }
    Reset();
    return k_resultOk;
}

// Works on a partly built object and may run twice, as it does when Init fails and the destructor
// follows: null pointers are skipped and freed ones are set to null.
void CPSOLASynthesis::DeInit()
{
    auto freeRows = [this](float**& rows) {
        if (rows == nullptr)
            return;
        for (int ch = 0; ch < m_numChannels; ++ch)
            if (rows[ch] != nullptr)
                vezAllocator::free(rows[ch]);
        vezAllocator::free(rows);
        rows = nullptr;
    };
    freeRows(m_inputStorage);
    freeRows(m_outputStorage);
    // Only the pointer arrays are freed here; their entries point into the storage rows released
    // above.
    if (m_input != nullptr)
        vezAllocator::free(m_input);
    if (m_output != nullptr)
        vezAllocator::free(m_output);
    m_input = nullptr;
    m_output = nullptr;
    for (float** table : {&m_sinc, &m_sincDifference, &m_fade, &m_ramps})
    {
        if (*table != nullptr)
            vezAllocator::free(*table);
        *table = nullptr;
    }
}

// Requires m_sinc, m_sincDifference and m_fade to be allocated. The sinc table holds one wing of a
// symmetric kernel: 768 entries at 256 per sample reach 3 input samples to each side.
void CPSOLASynthesis::InitTables(int length)
{
    // Kaiser-windowed sinc, 256 entries per input sample, for the band-limited grain resampling.
    const float i0Beta = besselI0(m_kaiserBeta);
    // The limit of sin(cutoff * pi * h) / (pi * h) as h goes to 0, set directly because the loop's
    // formula would divide by zero.
    m_sinc[0] = m_sincCutoff;
    for (int i = 1; i < length; ++i)
    {
        const float h = static_cast<float>(i) / static_cast<float>(k_sincOversampling);
        const float s = std::sin(m_sincCutoff * k_pi * h) / (k_pi * h);
        const float x = static_cast<float>(i) / static_cast<float>(length - 1);
        m_sinc[i] = s * besselI0(m_kaiserBeta * std::sqrt(1.0f - x * x)) / i0Beta;
        // Steps between neighbouring entries let interpolate() blend linearly with one
        // multiplication. The last entry has no neighbour and gets a step of 0.
        m_sincDifference[i - 1] = m_sinc[i] - m_sinc[i - 1];
    }
    m_sincDifference[length - 1] = 0.0f;

    // sin^3 fade-in: rises smoothly from 0 to 1 so overlapping grains join without clicks.
    for (int i = 0; i < k_fadeLength; ++i)
    {
        const float angle = static_cast<float>(i) * (k_pi / 2.0f) / static_cast<float>(k_fadeLength - 1);
        const float s = std::sin(angle);
        m_fade[i] = s * s * s;
    }
}

// Returns to the start of the stream with stretch and pitch at 1. Block size, transient settings
// and the choice of grain resampling are kept, as are the cached ramps, which depend only on the
// fade table and the step.
void CPSOLASynthesis::Reset()
{
    m_playTime = 0.0;
    m_inputFill = 0;
    if (m_input != nullptr)
        setInputStart(0);
    m_outputEnd = 0;
    m_framesBuffered = 0;
    m_inputOffset = 0;
    m_curPeriod = 0;
    m_period = 0;
    m_lastTransientPos = 0;
    m_markPos = 0;
    m_curIdx = 0;
    m_lastIdx = 0;
    m_repeat = 1;
    SetStretchFactor(1.0f);
    SetPitchFactor(1.0f);
    m_lastWasTransient = false;
    // Grains add onto what lies at and before the output end, so what earlier grains left there
    // must be silent again; the storage outside the written span is still zero.
    if (m_output != nullptr && m_writtenBegin < m_writtenEnd)
        for (int ch = 0; ch < m_numChannels; ++ch)
            std::memset(m_output[ch] + m_writtenBegin, 0, sizeof(float) * static_cast<std::size_t>(m_writtenEnd - m_writtenBegin));
    // An empty span: begin above end makes the clearing above a no-op until markWritten has
    // recorded something.
    m_writtenBegin = std::numeric_limits<int>::max();
    m_writtenEnd = std::numeric_limits<int>::min();
}

// Clamped to the storage, because Reset clears exactly this span. Each write to m_output has to be
// covered by it, or old sound would survive a reset and be mixed into new grains.
void CPSOLASynthesis::markWritten(int begin, int end)
{
    m_writtenBegin = std::max(std::min(m_writtenBegin, begin), -k_guard);
    m_writtenEnd = std::min(std::max(m_writtenEnd, end), m_outputCapacity);
}

// Jumps to the mark closest to position and returns the resulting play time. Held input is
// discarded, but pending output, m_curPeriod, stretch and pitch stay, so the next grain can still
// fade in over the old tail.
int CPSOLASynthesis::Reset(int position)
{
    m_curIdx = m_marks->GetClosestPitchMarkIdx(0, position);
    m_markPos = 0;
    if (position >= 0)
    {
        m_playTime = static_cast<double>(m_marks->GetPitchMark(m_curIdx));
        // The next frame pushed is taken to be this stream position, one output period before the
        // mark, so that input for the fade-in arrives first. With the mark at 5000 and m_curPeriod
        // 100, input resumes at 4900 and the mark will sit at held index 100.
        m_inputOffset = static_cast<int>(m_playTime - m_curPeriod);
    }
    else
    {
        m_playTime = position;
        m_inputOffset = 0;
    }
    m_inputFill = 0;
    setInputStart(0);
    m_period = 0;
    m_lastTransientPos = 0;
    m_lastIdx = 0;
    m_repeat = 1;
    m_lastWasTransient = false;
    return static_cast<int>(m_playTime);
}

// Both indices shift together or not at all; a delta equal to or above m_lastIdx is ignored.
void CPSOLASynthesis::MoveLastIdx(int delta)
{
    if (delta < m_lastIdx)
    {
        m_lastIdx += delta;
        m_curIdx += delta;
    }
}

// The stretch must not be zero. m_invStretch is the number of input frames the play time moves per
// output frame: 0.5 for a stretch of 2. Setting it here also ends a freeze.
void CPSOLASynthesis::SetStretchFactor(float stretch)
{
    m_stretch = stretch;
    m_invStretch = 1.0f / stretch;
    m_maxInvStretch = std::max(m_invStretch, 1.0f);
}

// The pitch must not be zero. m_sincStep is the table distance between neighbouring input samples,
// in 1/128 of an entry, and is at most 256 * 128 = 32768. For pitch 2 it halves to 16384, which
// widens the kernel to twice as many samples and lowers its cutoff against aliasing; the gain
// drops to 0.495 to make up for the doubled number of taps. For pitch 0.5 step and gain stay at
// 32768 and 0.99.
void CPSOLASynthesis::SetPitchFactor(float pitch)
{
    m_pitch = pitch;
    m_invPitch = 1.0f / pitch;
    m_sincStep = static_cast<int>(static_cast<double>(std::min(256.0f, 256.0f * m_invPitch) * 128.0f) + 0.5);
    m_resampleGain = m_invPitch > 1.0f ? 0.99f : 0.99f * m_invPitch;
    m_maxInvPitch = std::max(m_invPitch, 1.0f);
    m_minPitch = 1.0f / m_maxInvPitch;
}

void CPSOLASynthesis::SetFreeze(bool freeze)
{
    if (freeze)
    {
        // With no advance of the play time the same mark keeps being chosen. m_stretch is left
        // alone so that unfreezing can restore the rate.
        m_invStretch = 0.0f;
        return;
    }
    m_invStretch = 1.0f / m_stretch;
    m_maxInvStretch = std::max(m_invStretch, 1.0f);
}

// m_playTime belongs to the end of the pending output, so the input time covered by those frames
// is taken off to get the time of the next frame delivered. With m_playTime 1000, 200 frames
// pending and a stretch of 2 the result is 900.
double CPSOLASynthesis::GetCurrentPlayTime() const
{
    return m_playTime - m_outputEnd * static_cast<double>(m_invStretch);
}

// The inverse of GetCurrentPlayTime. When the new time lies before m_playTime, the index handed to
// the mark lookup goes back to 0 so that earlier marks can be found again.
void CPSOLASynthesis::SetCurrentPlayTime(double time)
{
    if (time < m_playTime)
        m_lastIdx = 0;
    m_playTime = time + m_outputEnd * static_cast<double>(m_invStretch);
}

// Gives -1 when no mark is found or the mark has no positive tonality, so callers must check the
// sign before using the value.
float CPSOLASynthesis::GetCurrentPitch() const
{
    const int index = m_marks->GetClosestPitchMarkIdx(m_curIdx - 1, static_cast<int>(m_playTime));
    if (index < 0 || m_marks->GetTonality(index) <= 0.0f)
        return -1.0f;
    return static_cast<float>(m_marks->GetEstPitch(index));
}

float CPSOLASynthesis::GetCurrentEnergy() const
{
    return m_marks->GetEnergy(m_curIdx);
}

float CPSOLASynthesis::GetCurrentOnset() const
{
    return std::fabs(m_marks->GetOnset(m_curIdx));
}

// Maps 0 .. length - 1 onto the whole fade table: for length 101 the step is 163.83 and j = 100
// lands on the last entry, 16383. Lengths below 2 would divide by zero or less, so they get a step
// that gives gain 0 at j = 0 and the table's end after it.
void CPSOLASynthesis::setFadeStep(int length)
{
    m_fadeStep = length < 2 ? static_cast<float>(k_fadeLength)
                            : static_cast<float>(k_fadeLength - 1) / static_cast<float>(length - 1);
}

float CPSOLASynthesis::fadeAt(int j) const
{
    // Rounds half away from zero like lround; j and the step are never negative.
    const int index = static_cast<int>(static_cast<double>(j) * static_cast<double>(m_fadeStep) + 0.5);
    return m_fade[std::min(index, k_fadeLength - 1)];
}

// Input outside the frames held reads as silence.
float CPSOLASynthesis::inputSample(int channel, int index) const
{
    if (index < 0 || index >= m_inputFill)
        return 0.0f;
    return m_input[channel][index];
}

// m_inputStart and the channel pointers must always change together, which is why both are set
// here.
void CPSOLASynthesis::setInputStart(int start)
{
    m_inputStart = start;
    for (int ch = 0; ch < m_numChannels; ++ch)
        m_input[ch] = m_inputStorage[ch] + start;
}

// Copies no samples. m_inputOffset is left alone, so m_inputOffset - m_inputFill, the stream
// position of held index 0, rises by the dropped frames and marks still resolve to the right
// samples.
void CPSOLASynthesis::dropInput(int frames)
{
    setInputStart(m_inputStart + frames);
    m_inputFill -= frames;
}

// Output writes stay inside the output storage even for marks that lie far from the play time.
bool CPSOLASynthesis::grainFits(int period) const
{
    // The same rounding as zeroEnd in PushIntoOutputBuffer, so the extra silent frame behind the
    // grain is counted too.
    const int extent = static_cast<int>(std::floor(m_invPitch * static_cast<float>(period) + 1.5f));
    return m_outputEnd - m_curPeriod * 2 - 64 >= -k_guard && m_outputEnd + extent < m_outputCapacity;
}

// Uses the same rounding and clamping as fadeAt; the two must stay equal so that grains fade alike
// whichever is used.
void CPSOLASynthesis::fadeGains(int first, int count, float* gains) const
{
    const double step = static_cast<double>(m_fadeStep);
    const float* fade = m_fade;
    for (int j = 0; j < count; ++j)
    {
        const int index = static_cast<int>(static_cast<double>(first + j) * step + 0.5);
        gains[j] = fade[std::min(index, k_fadeLength - 1)];
    }
}

bool CPSOLASynthesis::inputCovers(int first, int count) const
{
    return first >= 0 && first + count <= m_inputFill;
}

// The step alone determines every gain, so it serves as the key, and a ramp that is too short is
// extended rather than recomputed. The initial steps of -1 match no real step, as those are
// positive.
const float* CPSOLASynthesis::cachedRamp(int length)
{
    if (m_ramps == nullptr || length > k_rampLength)
        return nullptr;
    // Grains mostly repeat the length of the one before, so two ramps cover fade-in and fade-out.
    int slot = 0;
    while (slot < 2 && m_rampStep[slot] != m_fadeStep)
        ++slot;
    if (slot == 2)
    {
        // Replaces the ramp that was not used last, so a fade-in and a fade-out of different
        // lengths do not evict each other while they alternate.
        slot = 1 - m_lastRamp;
        m_rampStep[slot] = m_fadeStep;
        m_rampCount[slot] = 0;
    }
    float* ramp = m_ramps + slot * k_rampLength;
    if (m_rampCount[slot] < length)
    {
        fadeGains(m_rampCount[slot], length - m_rampCount[slot], ramp + m_rampCount[slot]);
        m_rampCount[slot] = length;
    }
    m_lastRamp = slot;
    return ramp;
}

// Fades longer than k_rampLength are worked out in pieces of k_gainChunk on the stack. apply
// therefore has to offset its own positions by first and must not depend on how the range is
// split.
template <typename Apply>
VEROD_AVX2_CLONES void CPSOLASynthesis::withFadeGains(int length, Apply&& apply)
{
    if (const float* ramp = cachedRamp(length))
    {
        apply(0, length, ramp);
        return;
    }
    float gains[k_gainChunk];
    for (int first = 0; first < length; first += k_gainChunk)
    {
        const int count = std::min(k_gainChunk, length - first);
        fadeGains(first, count, gains);
        apply(first, count, gains);
    }
}

// Lays a grain at the original sample rate, so its formants stay while the spacing of the marks
// sets the pitch. Here a is the previous output period and b the input period of this mark. The
// part before the mark is added onto the previous tail, and the part after it overwrites with a
// fade-out. Fade-out gains are one minus fade-in gains, so at pitch 1 two grains of equal period
// sum to unity.
void CPSOLASynthesis::PushIntoOutputBuffer(int a, int b, int mark)
{
    // Held index of the mark: m_inputOffset - m_inputFill is the stream position of the oldest
    // held frame. It may fall outside the held range, which inputCovers and inputSample deal with.
    const int p = mark - (m_inputOffset - m_inputFill);
    if (m_pitch < 1.0f)
        a = std::min(static_cast<int>(std::floor(m_pitch * static_cast<float>(a) + 0.5f)), a);
    a = std::max(a, 0);

    // The fade gains are shared by the channels (and by grains of the same length); the input is
    // read directly whenever the grain lies inside it.
    setFadeStep(a);
    markWritten(m_outputEnd - a, m_outputEnd);
    const bool fadeInInside = inputCovers(p - a, a);
    withFadeGains(a, [&](int first, int count, const float* gains) {
        for (int ch = 0; ch < m_numChannels; ++ch)
        {
            float* out = m_output[ch] + m_outputEnd - a + first;
            if (fadeInInside)
            {
                const float* in = m_input[ch] + p - a + first;
                for (int j = 0; j < count; ++j)
                    out[j] += gains[j] * in[j];
            }
            else
                for (int j = 0; j < count; ++j)
                    out[j] += gains[j] * inputSample(ch, p - a + first + j);
        }
    });
    // Frames before the mark are final now; those behind it still await the next grain's fade-in.
    m_framesBuffered = m_outputEnd;

    const int scaled = static_cast<int>(std::floor(m_invPitch * static_cast<float>(b) + 0.5f));
    // The tail never outlasts the input period or the output period. For b = 100, pitch 2 gives c
    // = 50 and zeroEnd = 51, while pitch 0.5 gives c = 100 and zeroEnd = 201.
    const int c = std::max(std::min(b, scaled), 0);
    const int zeroEnd = static_cast<int>(std::floor(m_invPitch * static_cast<float>(b) + 1.5f));
    setFadeStep(c);
    markWritten(m_outputEnd, m_outputEnd + std::max(c, zeroEnd));
    const bool fadeOutInside = inputCovers(p, c);
    withFadeGains(c, [&](int first, int count, const float* gains) {
        for (int ch = 0; ch < m_numChannels; ++ch)
        {
            float* out = m_output[ch] + m_outputEnd + first;
            if (fadeOutInside)
            {
                const float* in = m_input[ch] + p + first;
                for (int j = 0; j < count; ++j)
                    out[j] = (1.0f - gains[j]) * in[j];
            }
            else
                for (int j = 0; j < count; ++j)
                    out[j] = (1.0f - gains[j]) * inputSample(ch, p + first + j);
        }
    });
    // The next fade-in adds to what is there, so the gap after the tail must be silent, including
    // one frame at the new output end.
    if (zeroEnd > c)
        for (int ch = 0; ch < m_numChannels; ++ch)
            std::fill(m_output[ch] + m_outputEnd + c, m_output[ch] + m_outputEnd + zeroEnd, 0.0f);
    m_outputEnd += std::max(scaled, 0);
}

// Copies a frames before the mark and b after it unchanged, so an attack is not smeared by fades.
// Only the first sixteenth of a is crossfaded with the earlier output: a = 800 blends 50 frames
// and overwrites the other 750. Below 16 frames there is no crossfade at all.
void CPSOLASynthesis::PushTransIntoOutputBuffer(int a, int b, int mark)
{
    const int p = mark - (m_inputOffset - m_inputFill);
    a = std::max(a, 0);
    b = std::max(b, 0);
    const int c = a >> 4;
    if (a < 32)
        m_fadeStep = static_cast<float>(k_fadeLength);
    else
        setFadeStep(c);
    const int start = m_outputEnd - a;
    markWritten(start, start + a + b);
    for (int ch = 0; ch < m_numChannels; ++ch)
    {
        float* out = m_output[ch] + start;
        if (a > 15)
            for (int j = 0; j < c; ++j)
            {
                const float f = fadeAt(j);
                out[j] = (1.0f - f) * out[j] + f * inputSample(ch, p - a + j);
            }
        const int copyLength = a + b - c;
        for (int j = 0; j < copyLength; ++j)
            out[c + j] = inputSample(ch, p - a + c + j);
    }
    // The last a frames before the new output end are held back as unfinished.
    m_framesBuffered = start + b;
    m_outputEnd += b;
}

// Weighs the input around position + fraction / 32768 with the windowed sinc. k is a table
// position with 7 fractional bits: k >> 7 picks the entry and the low bits blend towards the next.
// The first loop walks backwards from position, the second forwards from position + 1. At fraction
// 16384 and full step, k starts at 16384, which is entry 128 or half a sample. The products stay
// within an int, since both factors are at most 32768.
float CPSOLASynthesis::interpolate(int channel, int position, int fraction) const
{
    constexpr int k_end = k_sincLength * 128;
    auto weight = [this](int k) {
        return m_sinc[k >> 7] + static_cast<float>(k & 127) / 128.0f * m_sincDifference[k >> 7];
    };
    float sum = 0.0f;
    int tap = 0;
    for (int k = (m_sincStep * fraction) >> 15; k < k_end; k += m_sincStep, ++tap)
        sum += weight(k) * inputSample(channel, position - tap);
    int k = (m_sincStep * (32768 - fraction)) >> 15;
    if (fraction == 0)
        k += m_sincStep;
    for (tap = 1; k < k_end - 128; k += m_sincStep, ++tap)
        sum += weight(k) * inputSample(channel, position + tap);
    return sum * m_resampleGain;
}

// Lays a grain read at m_pitch input frames per output frame, so formants move with the pitch.
// Unlike PushIntoOutputBuffer, the part after the mark is written at full level; the next grain's
// crossfade fades it out.
void CPSOLASynthesis::PushIntoOutputBufferRes(int a, int b, int mark)
{
    const int p = mark - (m_inputOffset - m_inputFill);
    a = std::max(a, 0);
    // Input frames per output frame with 15 fractional bits: pitch 1.5 gives 49152. Positions are
    // 64-bit because an index above 65535 shifted by 15 would overflow an int.
    const long long step = static_cast<long long>(std::lround(static_cast<double>(m_pitch) * 32768.0));
    setFadeStep(a);
    m_framesBuffered = m_outputEnd - a;
    markWritten(m_outputEnd - a, m_outputEnd);
    const long long startPos = (static_cast<long long>(p) << 15) - a * step;
    for (int ch = 0; ch < m_numChannels; ++ch)
    {
        float* out = m_output[ch] + m_outputEnd - a;
        for (int j = 0; j < a; ++j)
        {
            const long long pos = startPos + j * step;
            const float f = fadeAt(j);
            // Shift and mask round down together, so positions before the held input work too:
            // -16384 becomes index -1 with fraction 16384, which is -0.5.
            out[j] = (1.0f - f) * out[j] + f * interpolate(ch, static_cast<int>(pos >> 15), static_cast<int>(pos & 32767));
        }
    }
    m_framesBuffered = m_outputEnd;
    const int length = std::max(static_cast<int>(std::floor(static_cast<float>(b) * m_invPitch + 0.5f)), 0);
    markWritten(m_outputEnd, m_outputEnd + length + 1);
    for (int ch = 0; ch < m_numChannels; ++ch)
    {
        float* out = m_output[ch] + m_outputEnd;
        for (int j = 0; j < length; ++j)
        {
            const long long pos = (static_cast<long long>(p) << 15) + j * step;
            out[j] = interpolate(ch, static_cast<int>(pos >> 15), static_cast<int>(pos & 32767));
        }
        // Keeps the frame at the new output end silent, as the plain variant does.
        out[length] = 0.0f;
    }
    m_outputEnd += length;
}

// The resampled counterpart of PushTransIntoOutputBuffer, with the same crossfade length and the
// same frames held back. Lengths a and b count output frames here, so the read starts a * m_pitch
// input frames before the mark.
void CPSOLASynthesis::PushTransIntoOutputBufferRes(int a, int b, int mark)
{
    const int p = mark - (m_inputOffset - m_inputFill);
    a = std::max(a, 0);
    b = std::max(b, 0);
    const long long step = static_cast<long long>(std::lround(static_cast<double>(m_pitch) * 32768.0));
    const int c = a >> 4;
    if (a < 32)
        m_fadeStep = static_cast<float>(k_fadeLength);
    else
        setFadeStep(c);
    const int start = m_outputEnd - a;
    markWritten(start, start + a + b);
    const long long startPos = (static_cast<long long>(p) << 15) - a * step;
    for (int ch = 0; ch < m_numChannels; ++ch)
    {
        float* out = m_output[ch] + start;
        for (int j = 0; j < a + b; ++j)
        {
            const long long pos = startPos + j * step;
            const float value = interpolate(ch, static_cast<int>(pos >> 15), static_cast<int>(pos & 32767));
            if (j < c && a > 15)
            {
                const float f = fadeAt(j);
                out[j] = (1.0f - f) * out[j] + f * value;
            }
            else if (j >= c)
                out[j] = value;
        }
    }
    m_framesBuffered = start + b;
    m_outputEnd += b;
}

void CPSOLASynthesis::deliverBlock(float** out)
{
    const int block = std::max(m_blockSize, 0);
    // Two frames past the output end move along, so the silent frame grains leave there is kept.
    const int remaining = std::max(m_outputEnd + 2 - block, 0);
    // Sliding puts written samples at lower indices, so the span has to be widened down to 0 for
    // Reset to clear them.
    markWritten(0, remaining);
    for (int ch = 0; ch < m_numChannels; ++ch)
    {
        std::memmove(out[ch], m_output[ch], sizeof(float) * static_cast<std::size_t>(block));
        std::memmove(m_output[ch], m_output[ch] + block, sizeof(float) * static_cast<std::size_t>(remaining));
        std::memset(m_output[ch] + remaining, 0, sizeof(float) * static_cast<std::size_t>(block));
    }
    m_outputEnd = std::max(m_outputEnd - block, 0);
    // Clamped because a block can also be delivered when fewer finished frames were ready.
    m_framesBuffered = std::max(m_framesBuffered - block, 0);
}

// All input is copied before out is written, which is what allows the two to alias. A return of -1
// leaves out untouched, but input already taken in and grains already laid remain.
int CPSOLASynthesis::ProcessData(float** in, int frames, float** out)
{
    if (frames > 0 && in != nullptr)
    {
        // The buffers are sized for the caller's largest block; should more ever arrive, the
        // oldest frames make room instead of a reallocation on the audio thread.
        const int room = m_inputCapacity - m_inputFill;
        int skipIn = 0;
        if (frames > m_inputCapacity)
        {
            // Only the newest m_inputCapacity frames can be kept, so the start of the new input
            // and everything held before are dropped.
            skipIn = frames - m_inputCapacity;
            m_inputFill = 0;
            setInputStart(0);
        }
        else if (room < frames)
            dropInput(frames - room);
        const int take = frames - skipIn;
        // The held frames move back to the front of the storage only when the new ones would not
        // fit behind them, or when they have wandered far from it.
        if (m_inputStart + m_inputFill + take > m_inputCapacity || m_inputStart > k_inputSlack)
        {
            const int start = m_inputStart;
            setInputStart(0);
            for (int ch = 0; ch < m_numChannels; ++ch)
                std::memmove(m_input[ch], m_input[ch] + start, sizeof(float) * static_cast<std::size_t>(m_inputFill));
        }
        for (int ch = 0; ch < m_numChannels; ++ch)
            std::memcpy(m_input[ch] + m_inputFill, in[ch] + skipIn, sizeof(float) * static_cast<std::size_t>(take));
        m_inputFill += take;
        // Skipped frames count too, otherwise later marks would point at the wrong samples.
        m_inputOffset += frames;
    }

    // Without input no grain can be cut, so a block goes out only if enough finished frames are
    // already waiting.
    if (m_inputFill < 1)
    {
        if (m_framesBuffered >= m_blockSize)
            deliverBlock(out);
        return 0;
    }

    // Each pass adds at least one output frame, so this bound is never reached by sound input.
    int passes = m_blockSize + 4096;
    // With transient copy on, m_curPeriod * m_repeat more frames must be ready than the block
    // takes, because a transient grain may crossfade that far back and those frames must not have
    // been delivered yet.
    while (m_framesBuffered < (m_transientCopy ? m_curPeriod * m_repeat : 0) + m_blockSize)
    {
        if (--passes < 0)
            break;
        int index = m_marks->GetClosestPitchMarkIdx(m_lastIdx, static_cast<int>(m_playTime));
        if (index < 0)
        {
            // A failed lookup is bridged once by using the last mark again. That raises m_repeat
            // to 2, so a second failure in a row ends with -1.
            if (m_repeat != 1)
                return -1;
            index = m_lastIdx;
            if (index < 0)
                return -1;
        }
        m_curIdx = index;
        // When the play time skips over marks, a transient directly before the chosen one is taken
        // instead, so that compression does not swallow it.
        if (m_transientCopy && m_curIdx > m_lastIdx + 1 && m_marks->GetTransientVal(m_curIdx - 1) > m_transientThreshold)
            m_curIdx -= 1;

        m_period = m_marks->GetPitch(m_curIdx);
        // A negative value stands for no period at this mark. The previous output period is
        // converted back to input frames: 50 at pitch 2 becomes 100.
        if (m_period < 0)
            m_period = static_cast<int>(static_cast<float>(m_curPeriod) * m_pitch + 0.5f);
        // A grain of no length would never move the output on.
        if (m_period <= 0)
            return -1;
        m_markPos = m_marks->GetPitchMark(m_curIdx);
        const bool resample = m_resampleGrains && m_pitch != 1.0f;

        // Checked before anything is written, so stopping here leaves the output consistent and
        // the block below is still delivered.
        if (!grainFits(std::max(m_period, m_transientSize)))
            break;

        // A transient is copied only after an ordinary grain, so a repeated transient mark is not
        // copied twice in a row.
        if (!m_lastWasTransient && m_transientCopy && m_marks->GetTransientVal(m_curIdx) > m_transientThreshold)
        {
            int reached = m_curIdx;
            int distance = m_marks->GetNextDist(reached, static_cast<int>(static_cast<float>(m_transientSize) * m_invPitch));
            // If another transient lies within the copied stretch, the copy ends at its mark.
            for (int i = m_curIdx + 1; i <= reached && distance > 0; ++i)
                if (m_marks->GetTransientVal(i) > m_transientThreshold)
                {
                    distance = m_marks->GetPitchMark(i) - m_markPos;
                    break;
                }
            if (distance <= 0)
                distance = m_period;
            // Reaches back at most half way to the previous transient: with 600 frames available
            // and transients 800 apart, 400 are used.
            const int length = std::min(m_curPeriod * m_repeat, (m_markPos - m_lastTransientPos) >> 1);
            if (resample)
                PushTransIntoOutputBufferRes(length, distance, m_markPos);
            else
                PushTransIntoOutputBuffer(length, distance, m_markPos);
            // The copied length replaces the period, so the output period and the play time below
            // follow it.
            m_period = distance;
            m_lastTransientPos = m_markPos;
            m_lastWasTransient = true;
        }
        else
        {
            if (resample)
                PushIntoOutputBufferRes(m_curPeriod, m_period, m_markPos);
            else
                PushIntoOutputBuffer(m_curPeriod, m_period, m_markPos);
            m_lastWasTransient = false;
        }
        m_repeat = (m_curIdx == m_lastIdx) ? m_repeat + 1 : 1;
        m_lastIdx = m_curIdx;
        // Output period of this grain, which also becomes the next grain's fade-in length.
        m_curPeriod = std::max(static_cast<int>(std::floor(static_cast<float>(m_period) * m_invPitch + 0.5f)), 0);
        // With period 100, pitch 2 and stretch 2 the output period is 50 and the play time moves
        // 25 input frames, so each mark serves about four grains.
        m_playTime += static_cast<double>(m_invStretch) * m_curPeriod;
    }

    // Keep 8192 frames before the current grain; older input is no longer reachable.
    const int excess = m_markPos + m_inputFill - m_curPeriod * m_repeat - m_inputOffset - k_guard;
    // The mark may lie beyond the input received, so no more than the held frames are dropped.
    if (excess > 0)
        dropInput(std::min(excess, m_inputFill));

    deliverBlock(out);
    return 0;
}

// The block size is stored, so it also applies to the following ProcessData calls.
int CPSOLASynthesis::GetFramesNeeded(int blockSize)
{
    m_blockSize = blockSize;
    return GetFramesNeeded();
}

// Simulates the grain loop of ProcessData on local copies and returns how many more input frames
// the next block needs; no member changes. Gives 0 when enough output is already finished, and -1
// when there are no marks or no usable period.
int CPSOLASynthesis::GetFramesNeeded()
{
    if (m_marks->GetNumOfMarks() < 1)
        return -1;
    int framesBuffered = m_framesBuffered;
    int outputEnd = m_outputEnd;
    int curPeriod = m_curPeriod;
    int repeat = m_repeat;
    int lastIdx = m_lastIdx;
    double playTime = m_playTime;
    if (framesBuffered >= (m_transientCopy ? curPeriod * repeat : 0) + m_blockSize)
        return 0;

    int reach = 0;
    // Bounds the walk even if periods round to no output frames at all.
    int passes = m_blockSize + 4096;
    while (framesBuffered < (m_transientCopy ? curPeriod * repeat : 0) + m_blockSize && --passes >= 0)
    {
        int index = m_marks->GetClosestPitchMarkIdx(lastIdx, static_cast<int>(playTime));
        if (index < 0)
        {
            if (repeat != 1 || lastIdx < 0)
                return -1;
            index = lastIdx;
        }
        // A transient mark that would repeat is replaced by the following one, so the estimate
        // looks further ahead.
        if (index == lastIdx && m_marks->GetTransientVal(index) > m_transientThreshold
            && index + 1 < m_marks->GetNumOfMarks())
            index += 1;
        int period = m_marks->GetPitch(index);
        if (period < 0)
            period = static_cast<int>(static_cast<float>(curPeriod) * m_pitch + 0.5f);
        if (period <= 0)
            return -1;
        const int markPos = m_marks->GetPitchMark(index);
        // The furthest input end over all simulated grains, counted from the input received so
        // far. A mark at 5000 with period 100, both factors 1 and m_inputOffset 4800 asks for 300
        // frames. The factors are never below 1, so the period is not shortened for high pitch or
        // long stretch.
        reach = std::max(reach, markPos + static_cast<int>(m_maxInvPitch * static_cast<float>(period) * m_maxInvStretch)
                                    - m_inputOffset);
        // Follows the push methods: output is final up to the mark just laid, not up to the new
        // end.
        framesBuffered = outputEnd;
        outputEnd += static_cast<int>(std::floor(static_cast<float>(period) * m_invPitch + 0.5f));
        repeat = (index == lastIdx) ? repeat + 1 : 1;
        lastIdx = index;
        curPeriod = std::max(static_cast<int>(std::floor(static_cast<float>(period) * m_invPitch + 0.5f)), 0);
        playTime += static_cast<double>(m_invStretch) * curPeriod;
    }
    return std::max(reach, 0);
}
} // namespace PSOLASynthForVorarorarProV3
