#include "dsp/EqDsp.h"
#include "dsp/FirConvolver.h"

EqDsp::EqDsp()
{
    firConvolvers[0] = std::make_unique<FirConvolver>();
    firConvolvers[1] = std::make_unique<FirConvolver>();
}

EqDsp::~EqDsp() = default;

void EqDsp::prepare (double newSampleRate, int newNumChannels, int maximumBlockSize)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    numChannels = juce::jlimit (1, 2, newNumChannels);
    maxBlockSize = juce::jmax (64, maximumBlockSize);
}

void EqDsp::reset() {}
