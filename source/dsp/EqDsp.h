#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Placeholder engine: passes audio through unchanged.
class EqDsp
{
public:
    void prepare (double newSampleRate, int numChannels, int maximumBlockSize);
    void reset();
    void setParametersFromApvts (const juce::AudioProcessorValueTreeState& apvts);
    void process (juce::AudioBuffer<float>& buffer);
};
