#pragma once

// A real FFT of Size points between a time block and separate real and imaginary
// planes (bins 0 .. Size / 2), as FFTW's split-format plans do it: no interleaving
// copies. Planned once per process, for 64-byte aligned arrays, so every array
// handed in must be 64-byte aligned. Executing is thread-safe; the inverse is not
// normalised and overwrites its input planes.
struct SplitRealTransform
{
    void forward (const float* time, float* re, float* im) const noexcept;
    void inverse (float* re, float* im, float* time) const noexcept;

    template <int Size>
    static const SplitRealTransform& get();

    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
};
