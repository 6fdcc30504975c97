#pragma once

// One block of real samples to a packed spectrum and back. Forward gives the unnormalised DFT
// X[k] = sum x[n] e^(-2 pi i k n / N); inverse gives N times the inverse DFT, so an inverse of a
// forward transform returns N times the input. Objects are made and destroyed only through the
// operation table (vezfFFTCreateInstance / vezfFFTDestroyInstance), so the kind always matches the
// installed spectrum layout. All working memory is allocated at creation; transforms allocate
// nothing. One thread at a time per object.
class CvezfFFT_If
{
public:
    // Analysis windows applied to the block before a forward transform.
    enum _Fft_Windows_
    {
        WindowRectangular = 0,
        WindowSine = 1,
        WindowHann = 2,          // zero ends lie outside the block
        WindowHamming = 3,
        WindowBlackman = 4,
        WindowTriangle = 5,
        WindowSquaredTriangle = 6,
        WindowZero = 7
    };

    // out holds N floats; in is read for blockSize floats (out may equal in).
    virtual void vezfFFT(float* out, const float* in) = 0;
    // The forward transform times scale, a power of two: the same values as scaling afterwards,
    // which is what this default does; a kind may fold the factor into its own last pass.
    virtual void vezfFFTScaled(float* out, const float* in, float scale);
    // in holds a packed spectrum of N floats and is not changed; out receives blockSize floats.
    virtual void vezfIFFT(float* out, const float* in) = 0;
    virtual int BuildFFTTables() = 0;
    virtual void FreeFFTTables() = 0;
    virtual void Init() = 0;
    virtual ~CvezfFFT_If() = default;

    CvezfFFT_If(const CvezfFFT_If&) = delete;
    CvezfFFT_If& operator=(const CvezfFFT_If&) = delete;

    void CalculateWindow(_Fft_Windows_ type);
    // Bits needed for a - 1: log2 of a power of two, the next larger exponent otherwise.
    static int Log2(int a);

    int GetFftSize() const { return m_fftSize; }
    int GetBlockSize() const { return m_blockSize; }
    const float* GetWindow() const { return m_window; }

protected:
    CvezfFFT_If(int blockSize, int zeroFillFactor, _Fft_Windows_ window);

    int m_fftSize;
    int m_blockSize;
    float* m_window = nullptr;
    _Fft_Windows_ m_windowType;
};
