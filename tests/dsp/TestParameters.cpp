/*
 * Builds the plug-in's parameter layout into a value tree state on a bare processor, and sets or
 * reads parameters in their own units by converting through each parameter's normalised range.
 */
#include "TestParameters.h"

#include "core/PluginProcessor.h"

namespace VarloTest
{
ParameterTree::ParameterTree()
    : processor (std::make_unique<BareProcessor>()),
      apvts (std::make_unique<juce::AudioProcessorValueTreeState> (*processor, nullptr, "PARAMETERS",
                                                                   VarloAudioProcessor::createParameterLayout()))
{
}

ParameterTree::~ParameterTree()
{
    // The state is built with a reference to the processor, so it is destroyed first.
    apvts.reset();
    processor.reset();
}

void ParameterTree::set (const juce::String& id, float value)
{
    auto* p = dynamic_cast<juce::RangedAudioParameter*> (apvts->getParameter (id));
    jassert (p != nullptr);
    if (p != nullptr)
        p->setValueNotifyingHost (p->convertTo0to1 (value));
}

float ParameterTree::get (const juce::String& id) const
{
    auto* v = apvts->getRawParameterValue (id);
    return v != nullptr ? v->load() : 0.0f;
}
} // namespace VarloTest
