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

// FFTW's planner is one per process, shared by every user of the library (the
// framework's transforms, and any other plug-in in the host), and is not safe to
// use from two threads at once; hosts make, prepare and drop instances on
// threads of their own. This makes it take a lock of FFTW's own: call it before
// planning or destroying any transform. Cheap after the first call.
void makeFftwPlannerThreadSafe();

// A member placed before an object that plans on construction (the framework's
// juce::dsp::FFT plans in its constructor).
struct FftwPlannerIsThreadSafe
{
    FftwPlannerIsThreadSafe() { makeFftwPlannerThreadSafe(); }
};
