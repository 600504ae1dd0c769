#pragma once

// A real FFT of Size points through FFTW, out of place: the spectrum is Size / 2 + 1
// interleaved complex bins (2 * Size / 2 + 2 floats). Planned once per process and
// size for 64-byte aligned arrays, so every array handed in must be 64-byte
// aligned. Executing is thread-safe; the inverse is not normalised and overwrites
// the spectrum it is given.
struct RealFft
{
    void forward (const float* time, float* spectrum) const noexcept;
    void inverse (float* spectrum, float* time) const noexcept;

    template <int Size>
    static const RealFft& get();

    int size = 0;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
};
