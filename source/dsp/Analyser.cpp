#include "dsp/EqDsp.h"
#include "dsp/RealFft.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace
{
constexpr int kAnalyserSize = SpectrumTap::kFftSize;

// Symmetric Hann window (both ends 0), shared by every engine instance.
const float* analyserWindow()
{
    static const auto window = [] {
        std::array<float, kAnalyserSize> w {};
        for (int n = 0; n < kAnalyserSize; ++n)
            w[(size_t) n] = (float) (0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * n / (kAnalyserSize - 1))));
        return w;
    }();
    return window.data();
}
// |bin| of n interleaved bins (n a multiple of 4). Four at a time where the
// processor has SSE: the square root is exact either way, so the same values.
void magnitudes (const float* bins, float* out, int n) noexcept
{
#if defined(__SSE2__) || defined(_M_X64)
    for (int k = 0; k < n; k += 4)
    {
        const __m128 a = _mm_loadu_ps (bins + 2 * k), b = _mm_loadu_ps (bins + 2 * k + 4);
        const __m128 re = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
        const __m128 im = _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
        _mm_storeu_ps (out + k, _mm_sqrt_ps (_mm_add_ps (_mm_mul_ps (re, re), _mm_mul_ps (im, im))));
    }
#else
    for (int k = 0; k < n; ++k)
        out[k] = std::sqrt (bins[2 * k] * bins[2 * k] + bins[2 * k + 1] * bins[2 * k + 1]);
#endif
}
} // namespace

void EqDsp::feedAnalyzer (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    if (buffer.getNumChannels() < 1 || n < 1)
        return;

    spectrum.feed (buffer.getReadPointer (0), buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : nullptr, n);
}

void SpectrumTap::feed (const float* left, const float* right, int n) noexcept
{
    // Whole runs into the FIFO at a time; one channel goes in as it is, which is
    // what (x + x) / 2 gives.
    for (int i = 0; i < n;)
    {
        const int take = std::min (n - i, kAnalyserSize - fifoPos);
        float* in = fifo + fifoPos;
        if (right == nullptr)
            std::copy (left + i, left + i + take, in);
        else
            for (int k = 0; k < take; ++k)
                in[k] = (left[i + k] + right[i + k]) * 0.5f;
        fifoPos += take;
        i += take;
        if (fifoPos < kAnalyserSize)
            continue;

        fifoPos = 0;
        const float* window = analyserWindow();
        alignas (64) float frame[kAnalyserSize];
        alignas (64) float spectrum[kAnalyserSize + 2];
        for (int k = 0; k < kAnalyserSize; ++k)
            frame[k] = window[k] * fifo[k];

        // Only bins 0..1023 are shown.
        RealFft::get<kAnalyserSize>().forward (frame, spectrum);
        magnitudes (spectrum, frame, kAnalyserSize / 2);
        publishFrame (frame);
    }
}

void SpectrumTap::publishFrame (const float* frame) noexcept
{
    {
        const juce::ScopedLock lock (spectrumLock);
        std::copy (frame, frame + kNumBins, magnitudeFrame);
    }
    frameReady.store (true);
}

void SpectrumTap::copyFrame (float* destination) const
{
    const juce::ScopedLock lock (spectrumLock);
    std::copy (std::begin (magnitudeFrame), std::end (magnitudeFrame), destination);
}

bool SpectrumTap::takeFrame (float* destination) const
{
    if (! frameReady.exchange (false))
        return false;
    copyFrame (destination);
    return true;
}

void SpectrumTap::clear()
{
    std::fill (std::begin (fifo), std::end (fifo), 0.0f);
    fifoPos = 0;
    frameReady = false;
    const juce::ScopedLock lock (spectrumLock);
    std::fill (std::begin (magnitudeFrame), std::end (magnitudeFrame), 0.0f);
}
