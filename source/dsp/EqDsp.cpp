/*
 * Creates the engine's two FIR convolvers and keeps the preparation limits that later processing
 * reads.
 */
#include "dsp/EqDsp.h"
#include "dsp/FirConvolver.h"

EqDsp::EqDsp()
{
    firConvolvers[0] = std::make_unique<FirConvolver>();
    firConvolvers[1] = std::make_unique<FirConvolver>();
}

EqDsp::~EqDsp() = default;

// Placeholders: each lands in its own file with the engine work.
void EqDsp::prepare (double newSampleRate, int newNumChannels, int maximumBlockSize)
{
    // A rate of zero or less falls back to 44100.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    // Example: a host offering 6 channels is limited to 2, and 0 becomes 1.
    numChannels = juce::jlimit (1, 2, newNumChannels);
    // Example: a maximum block of 32 is raised to 64, while 1024 is kept.
    maxBlockSize = juce::jmax (64, maximumBlockSize);
}
void EqDsp::reset() {}
void EqDsp::setParametersFromApvts (const juce::AudioProcessorValueTreeState&) {}
void EqDsp::process (juce::AudioBuffer<float>&) {}
void EqDsp::refreshCoefficients() {}
void EqDsp::calcCoeffs (int, double, double, double, double, double& b0, double& b1, double& b2, double& a1, double& a2)
{
    b0 = 1.0;
    b1 = b2 = a1 = a2 = 0.0;
}
void EqDsp::processOsBlock (juce::dsp::AudioBlock<float>&, int) {}
void EqDsp::processMinPhase (juce::dsp::AudioBlock<float>&, int) {}
void EqDsp::processFir (juce::dsp::AudioBlock<float>&, int) {}
float EqDsp::soloPathSample (int, float x, const bool (*)[3]) { return x; }
float EqDsp::soloBandSample (int, int, float x) { return x; }
void EqDsp::rebuildOversamplerIfNeeded() {}
void EqDsp::applyPadDelay (juce::AudioBuffer<float>&, int, int) {}
void EqDsp::rebuildFirIfNeeded (bool) {}
void EqDsp::feedAnalyzer (juce::AudioBuffer<float>&) {}
