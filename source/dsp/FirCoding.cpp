#include "dsp/FirConvolver.h"

#include <algorithm>

// Re-expresses the convolvers' running state in the other channel coding. The
// convolution is linear, so the FIR output continues without a break.
void EqDsp::convertFirStateCoding (bool toMidSide) noexcept
{
    auto& c0 = firConvolvers[0];
    auto& c1 = firConvolvers[1];
    if (c0 != nullptr && c1 != nullptr)
    {
        auto convert = [toMidSide] (auto& a, auto& b)
        {
            const auto x = a, y = b;
            if (toMidSide)
            {
                a = (x + y) * 0.5f;
                b = (x - y) * 0.5f;
            }
            else
            {
                a = x + y;
                b = x - y;
            }
        };

        const size_t spectra = std::min (c0->inputSpectra.size(), c1->inputSpectra.size());
        for (size_t i = 0; i < spectra; ++i)
            convert (c0->inputSpectra[i], c1->inputSpectra[i]);
        for (int i = 0; i < FirConvolver::blockSize; ++i)
            convert (c0->overlap[i], c1->overlap[i]);
        const int filled = std::min (c0->inputFill, c1->inputFill);
        for (int i = 0; i < filled; ++i)
            convert (c0->inputBlock[i], c1->inputBlock[i]);
        const size_t queueEnd = std::min (c0->outputQueue.size(), c1->outputQueue.size());
        for (size_t i = (size_t) std::max (c0->outputReadPos, c1->outputReadPos); i < queueEnd; ++i)
            convert (c0->outputQueue[i], c1->outputQueue[i]);
    }
    firMsCoded = toMidSide;
}
