#include "dsp/FirConvolver.h"

EqDsp::FirConvolver::FirConvolver()
    : workBuffer (fftSize), fftBuffer (fftSize)
{
}

void EqDsp::FirConvolver::runBlock()
{
    // Placeholder until the partitioned convolution lands: passes the block through.
    outputQueue.insert (outputQueue.end(), inputBlock, inputBlock + blockSize);
}

void EqDsp::FirConvolver::reset()
{
    std::fill (inputSpectra.begin(), inputSpectra.end(), std::complex<float> {});
    std::fill (std::begin (overlap), std::end (overlap), 0.0f);
    fdlPosition = 0;
    inputFill = 0;
    outputQueue.assign (blockSize, 0.0f);
    outputReadPos = 0;
}
