#include "dsp/FirConvolver.h"
#include "dsp/EqDsp.h"

// Re-expresses the convolvers' running state in the other channel coding. The
// convolution is linear, so the FIR output continues without a break.
void EqDsp::convertFirStateCoding (bool toMidSide) noexcept
{
    if (firConvolvers[0] != nullptr && firConvolvers[1] != nullptr)
        FirConvolver::convertCoding (*firConvolvers[0], *firConvolvers[1], toMidSide);
    firMsCoded = toMidSide;
}
