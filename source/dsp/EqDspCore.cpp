#include "dsp/EqDsp.h"

void EqDsp::processOsBlock (juce::dsp::AudioBlock<float>&, int) {}
void EqDsp::processMinPhase (juce::dsp::AudioBlock<float>&, int) {}
float EqDsp::soloPathSample (int, float x, const bool (*)[3]) { return x; }
