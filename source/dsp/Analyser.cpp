#include "dsp/EqDsp.h"
#include "dsp/RealFft.h"

namespace
{
constexpr int kAnalyserSize = 2048;

// Symmetric Hann window (both ends 0), shared by every engine instance.
const float* analyserWindow()
{
    static const auto window = []
    {
        std::array<float, kAnalyserSize> w {};
        for (int n = 0; n < kAnalyserSize; ++n)
            w[(size_t) n] = (float) (0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * n / (kAnalyserSize - 1))));
        return w;
    }();
    return window.data();
}
} // namespace

void EqDsp::feedAnalyzer (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    if (buffer.getNumChannels() < 1 || n < 1)
        return;

    const float* left = buffer.getReadPointer (0);
    const float* right = buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : nullptr;

    // Whole runs into the FIFO at a time; one channel goes in as it is, which is
    // what (x + x) / 2 gives.
    for (int i = 0; i < n;)
    {
        const int take = std::min (n - i, kAnalyserSize - analyserFifoPos);
        float* fifo = analyserFifo + analyserFifoPos;
        if (right == nullptr)
            std::copy (left + i, left + i + take, fifo);
        else
            for (int k = 0; k < take; ++k)
                fifo[k] = (left[i + k] + right[i + k]) * 0.5f;
        analyserFifoPos += take;
        i += take;
        if (analyserFifoPos < kAnalyserSize)
            continue;

        analyserFifoPos = 0;
        const float* window = analyserWindow();
        alignas (64) float frame[kAnalyserSize];
        alignas (64) float spectrum[kAnalyserSize + 2];
        for (int k = 0; k < kAnalyserSize; ++k)
            frame[k] = window[k] * analyserFifo[k];

        // Only bins 0..1023 are shown.
        RealFft::get<kAnalyserSize>().forward (frame, spectrum);
        for (int k = 0; k < kAnalyserSize / 2; ++k)
            frame[k] = std::sqrt (spectrum[2 * k] * spectrum[2 * k] + spectrum[2 * k + 1] * spectrum[2 * k + 1]);

        {
            const juce::ScopedLock lock (spectrumLock);
            std::copy (frame, frame + kAnalyserSize / 2, magnitudeFrame);
        }
        frameReady.store (true);
    }
}
