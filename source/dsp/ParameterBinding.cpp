/*
 * Looks each table entry up once per tree: value and switch entries get the tree's atomic value
 * pointer, choice entries their AudioParameterChoice, and a null pointer makes the header's
 * readers fall back.
 */
#include "dsp/ParameterBinding.h"

void ParameterBinding::bind (const juce::AudioProcessorValueTreeState& tree)
{
    if (boundTree == &tree)
        return;

    for (size_t i = 0; i < ParameterTable::kEntries.size(); ++i)
    {
        const auto& e = ParameterTable::kEntries[i];
        const juce::String id (e.id);
        values[i] = e.kind == ParameterTable::Kind::choice ? nullptr : tree.getRawParameterValue (id);
        // A choice whose tree parameter is missing or not an AudioParameterChoice stays null and
        // reads as its default index.
        choices[i] = e.kind == ParameterTable::Kind::choice ? dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter (id)) : nullptr;
    }
    boundTree = &tree;
}
