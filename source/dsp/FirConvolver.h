#pragma once

#include "dsp/EqDsp.h"

#include <complex>

// Uniformly partitioned FFT convolution in 256-sample blocks (512-point FFTs).
class EqDsp::FirConvolver
{
public:
    static constexpr int blockSize = 256;
    static constexpr int fftSize = 512;

    FirConvolver();

    // Convolves the 256 samples in inputBlock and appends 256 samples to outputQueue.
    void runBlock();
    // Clears the signal state; the loaded filter stays.
    void reset();

    juce::dsp::FFT fft { 9 };
    std::vector<std::complex<float>> partitionSpectra;
    std::vector<std::complex<float>> inputSpectra;
    std::vector<std::complex<float>> workBuffer;
    std::vector<std::complex<float>> fftBuffer;
    float inputBlock[blockSize] {};
    float overlap[blockSize] {};
    std::vector<float> outputQueue;
    int32_t numPartitions = 0;
    int32_t fdlPosition = 0;
    int32_t inputFill = 0;
    int32_t outputReadPos = 0;
};
