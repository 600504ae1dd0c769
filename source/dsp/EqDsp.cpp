#include "dsp/EqDsp.h"

void EqDsp::prepare (double, int, int) {}
void EqDsp::reset() {}
void EqDsp::setParametersFromApvts (const juce::AudioProcessorValueTreeState&) {}
void EqDsp::process (juce::AudioBuffer<float>&) {}
