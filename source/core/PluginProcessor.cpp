#include "core/PluginProcessor.h"

VarloAudioProcessor::VarloAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", createParameterLayout())
{
}

juce::AudioProcessorValueTreeState::ParameterLayout VarloAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false));
    return layout;
}

void VarloAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    eq.prepare (sampleRate, juce::jlimit (1, 2, getTotalNumOutputChannels()), samplesPerBlock);
    setLatencySamples (4422);
}

void VarloAudioProcessor::releaseResources() { eq.reset(); }

void VarloAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    eq.setParametersFromApvts (apvts);
    if (buffer.getNumSamples() == 0 || buffer.getNumChannels() == 0)
        return;
    eq.process (buffer);
}

bool VarloAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* VarloAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VarloAudioProcessor();
}
