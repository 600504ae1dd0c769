#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

// The analyser's end of the engine: the render thread feeds it the output and it
// keeps the latest spectrum frame for the editor, with the host rate the frame
// was taken at. The frame is the only state the two threads share under a lock.
class SpectrumTap
{
public:
    static constexpr int kFftSize = 2048;
    static constexpr int kNumBins = kFftSize / 2; // bins 0..1023 of the FFT, linear magnitudes

    // Render thread: the engine's output, averaged to mono (one channel as it is;
    // `right` may be null). A frame is published every kFftSize samples.
    void feed (const float* left, const float* right, int numSamples) noexcept;
    // Host thread, with rendering stopped: no frame, an empty FIFO.
    void clear();
    void setSampleRate (double rate) noexcept { sampleRate.store (rate); }

    // Any thread.
    double getSampleRate() const noexcept { return sampleRate.load(); }
    // Whether a frame has been published since the last clear.
    bool hasFrame() const noexcept { return frameReady.load(); }
    // Copies the latest frame (kNumBins values) under the lock.
    void copyFrame (float* destination) const;
    // Copies the frame as copyFrame does if one was published since the last take,
    // and takes it: for a reader that wants each frame once.
    bool takeFrame (float* destination) const;
    // Stores a frame under the lock and marks it ready (what feed does for each).
    void publishFrame (const float* magnitudes) noexcept;

    // Samples in the FIFO toward the next frame.
    int getFifoFill() const noexcept { return fifoPos; }

private:
    float fifo[kFftSize] {};
    float magnitudeFrame[kNumBins] {};
    int32_t fifoPos = 0;
    mutable std::atomic<bool> frameReady { false };
    mutable juce::CriticalSection spectrumLock;
    std::atomic<double> sampleRate { 44100.0 };
};
