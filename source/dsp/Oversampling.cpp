#include "dsp/EqDsp.h"

void EqDsp::rebuildOversamplerIfNeeded() {}
void EqDsp::applyPadDelay (juce::AudioBuffer<float>&, int, int) {}
