#pragma once

#include "../BareProcessor.h"

#include <memory>

namespace VarloTest
{
// The plug-in's own parameter tree on a bare processor, with a setter in the
// parameters' own units.
class ParameterTree
{
public:
    ParameterTree();
    ~ParameterTree();

    juce::AudioProcessorValueTreeState& tree() { return *apvts; }

    // Value in the parameter's own units: dB, Hz, ms, a choice index or 0/1.
    void set (const juce::String& id, float value);
    float get (const juce::String& id) const;

private:
    juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<BareProcessor> processor;
    std::unique_ptr<juce::AudioProcessorValueTreeState> apvts;
};
} // namespace VarloTest
