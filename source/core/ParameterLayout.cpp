/*
 * Builds the processor's parameter layout from the parameter table, one parameter per entry in
 * table order, with the entry's id as both ID and name. Choice entries become choice parameters
 * over the table's names with the default as index, toggles become booleans that are true for any
 * nonzero default, and every other entry becomes a float over the entry's range, step, skew and
 * unit.
 */
#include "core/PluginProcessor.h"
#include "parameters/ParameterTable.h"

// The layout is the parameter table made into the framework's parameters, in
// the table's order.

namespace
{
// Every parameter ID carries this same version hint.
constexpr int kVersionHint = 1;

juce::StringArray namesOf (const ParameterTable::ChoiceList& list)
{
    juce::StringArray names;
    for (int i = 0; i < list.size; ++i)
        names.add (list[i]);
    return names;
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterTable::Entry& e)
{
    const juce::ParameterID id { e.id, kVersionHint };

    switch (e.kind)
    {
        case ParameterTable::Kind::choice:
            // The cast truncates a fractional default toward zero, so 1.7 selects the second
            // choice.
            return std::make_unique<juce::AudioParameterChoice> (id, e.id, namesOf (*e.choices), static_cast<int> (e.def));
        case ParameterTable::Kind::toggle:
            return std::make_unique<juce::AudioParameterBool> (id, e.id, e.def != 0.0f);
        case ParameterTable::Kind::floating:
            // Leaves the switch for the float parameter below, as does any kind not listed here.
            break;
    }

    return std::make_unique<juce::AudioParameterFloat> (id, e.id,
                                                        juce::NormalisableRange<float> (e.min, e.max, e.step, e.skew),
                                                        e.def,
                                                        juce::AudioParameterFloatAttributes().withLabel (e.unit));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout VarloAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& e : ParameterTable::kEntries)
        layout.add (makeParameter (e));

    return layout;
}
