#include "dsp/EqDsp.h"

void EqDsp::feedAnalyzer (juce::AudioBuffer<float>&) {}
