#pragma once

#include <string>
#include <utility>
#include <vector>

namespace VarloTest
{
// The processor features that pick the engine's code path at run time, and so the
// output bits: the biquad chain's AVX2/FMA kernel and its x86-64-v3 clone, the FIR
// convolver's FMA clone, FFTW's AVX transforms and the maths library's FMA variants.
// Each with whether this processor has it.
std::vector<std::pair<std::string, bool>> dispatchFeatures();

// The compiler the build was made with, for the record: it can change the bits too.
std::string buildDescription();
} // namespace VarloTest
