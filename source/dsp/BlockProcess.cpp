#include "dsp/EqDsp.h"

void EqDsp::process (juce::AudioBuffer<float>&) {}
