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
        choices[i] = e.kind == ParameterTable::Kind::choice ? dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter (id)) : nullptr;
    }
    boundTree = &tree;
}

float ParameterBinding::valueAt (int index, float fallback) const noexcept
{
    const auto* p = values[static_cast<size_t> (index)];
    return p != nullptr ? p->load (std::memory_order_relaxed) : fallback;
}

bool ParameterBinding::flagAt (int index, bool fallback) const noexcept
{
    const auto* p = values[static_cast<size_t> (index)];
    return p != nullptr ? p->load (std::memory_order_relaxed) > 0.5f : fallback;
}

int ParameterBinding::choiceAt (int index) const noexcept
{
    const auto* p = choices[static_cast<size_t> (index)];
    return p != nullptr ? p->getIndex() : static_cast<int> (ParameterTable::kEntries[static_cast<size_t> (index)].def);
}
