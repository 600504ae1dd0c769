#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace varlo_test
{
// A processor that does nothing but own parameter trees.
struct BareProcessor final : juce::AudioProcessor
{
    using juce::AudioProcessor::processBlock;
    const juce::String getName() const override { return "test"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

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
} // namespace varlo_test
