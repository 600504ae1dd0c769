/*
 * Plans FFTW real transforms once per size against scratch arrays that are freed right after
 * planning. Forward and inverse then run those plans on the caller's arrays through FFTW's
 * new-array execute calls. Those calls need arrays with the same alignment as the ones the plans
 * were made with.
 */
#include "dsp/RealFft.h"

#include <fftw3.h>

#include <initializer_list>
#include <mutex>
#include <new>

void makeFftwPlannerThreadSafe()
{
    static std::once_flag once;
    std::call_once (once, [] { fftwf_make_planner_thread_safe(); });
}

namespace
{
RealFft plan (int size)
{
    makeFftwPlannerThreadSafe();
    // Size + 16 floats covers the spectrum's Size + 2 floats (Size / 2 + 1 complex bins).
    const auto bytes = (size_t) (size + 16) * sizeof (float);
    auto* time = static_cast<float*> (::operator new (bytes, std::align_val_t { 64 }));
    auto* spectrum = static_cast<float*> (::operator new (bytes, std::align_val_t { 64 }));
    RealFft t;
    t.size = size;
    t.forwardPlan = fftwf_plan_dft_r2c_1d (size, time, reinterpret_cast<fftwf_complex*> (spectrum), FFTW_ESTIMATE);
    t.inversePlan = fftwf_plan_dft_c2r_1d (size, reinterpret_cast<fftwf_complex*> (spectrum), time, FFTW_ESTIMATE);
    for (auto* p : { time, spectrum })
        ::operator delete (p, std::align_val_t { 64 });
    return t;
}
} // namespace

void RealFft::forward (const float* time, float* spectrum) const noexcept
{
    // FFTW leaves an out-of-place real-to-complex transform's input alone.
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (forwardPlan), const_cast<float*> (time),
                           reinterpret_cast<fftwf_complex*> (spectrum));
}

void RealFft::inverse (float* spectrum, float* time) const noexcept
{
    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (inversePlan), reinterpret_cast<fftwf_complex*> (spectrum), time);
}

template <int Size>
const RealFft& RealFft::get()
{
    // A function-local static, so it is planned on the first call, and the language guarantees one
    // initialisation even across threads.
    static const RealFft transform = plan (Size);
    return transform;
}

// Only these two sizes are instantiated here, so get with any other Size fails to link.
template const RealFft& RealFft::get<512>();
template const RealFft& RealFft::get<2048>();
