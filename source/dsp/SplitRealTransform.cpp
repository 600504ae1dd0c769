/*
 * Plans FFTW split-format real transforms once per size and runs them on the caller's arrays
 * through FFTW's new-array execute calls. Planning uses throwaway 64-byte aligned scratch arrays,
 * so later calls need arrays with that same alignment.
 */
#include "dsp/SplitRealTransform.h"

#include <fftw3.h>

#include <initializer_list>
#include <new>

namespace
{
SplitRealTransform plan (int size)
{
    // The framework plans its own transforms under a lock of its own: make FFTW's
    // planner safe against both.
    fftwf_make_planner_thread_safe();
    // Each scratch array is padded by 16 floats. The real and imaginary planes hold size / 2 + 1
    // bins, for example 1025 for a size of 2048.
    const auto bytes = [] (int floats) { return (size_t) (floats + 16) * sizeof (float); };
    auto* time = static_cast<float*> (::operator new (bytes (size), std::align_val_t { 64 }));
    auto* re = static_cast<float*> (::operator new (bytes (size / 2 + 1), std::align_val_t { 64 }));
    auto* im = static_cast<float*> (::operator new (bytes (size / 2 + 1), std::align_val_t { 64 }));
    fftwf_iodim dim { size, 1, 1 };
    SplitRealTransform t;
    // FFTW_ESTIMATE plans without running trial transforms on the scratch arrays, so the arrays
    // can be freed once both plans exist.
    t.forwardPlan = fftwf_plan_guru_split_dft_r2c (1, &dim, 0, nullptr, time, re, im, FFTW_ESTIMATE);
    t.inversePlan = fftwf_plan_guru_split_dft_c2r (1, &dim, 0, nullptr, re, im, time, FFTW_ESTIMATE);
    for (auto* p : { time, re, im })
        ::operator delete (p, std::align_val_t { 64 });
    return t;
}
} // namespace

void SplitRealTransform::forward (const float* time, float* re, float* im) const noexcept
{
    // FFTW leaves a real-to-complex transform's input alone.
    fftwf_execute_split_dft_r2c (static_cast<fftwf_plan> (forwardPlan), const_cast<float*> (time), re, im);
}

void SplitRealTransform::inverse (float* re, float* im, float* time) const noexcept
{
    fftwf_execute_split_dft_c2r (static_cast<fftwf_plan> (inversePlan), re, im, time);
}

template <int Size>
const SplitRealTransform& SplitRealTransform::get()
{
    // A function-local static is planned on the first call and only once, even when several
    // threads call at the same time.
    static const SplitRealTransform transform = plan (Size);
    return transform;
}

template const SplitRealTransform& SplitRealTransform::get<512>();
template const SplitRealTransform& SplitRealTransform::get<2048>();
