#include "dsp/EqDsp.h"

void EqDsp::processFir (juce::dsp::AudioBlock<float>&, int) {}
float EqDsp::soloBandSample (int, int, float x) { return x; }
