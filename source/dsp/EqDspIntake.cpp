#include "dsp/EqDsp.h"

void EqDsp::setParametersFromApvts (const juce::AudioProcessorValueTreeState&) {}
