#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

#include "parameters/ParameterTable.h"

// The engine's hold on a parameter tree: a pointer to every parameter of the
// table, looked up once per tree, read on the render thread without locks.
// Values and switches are read from the tree's atomic values, choices through
// their parameter's index.
class ParameterBinding
{
public:
    using BandParameter = ParameterTable::BandParameter;
    using GlobalParameter = ParameterTable::GlobalParameter;

    /** Looks every parameter of the table up in this tree; nothing to do when
        bound to it already. Allocates: call it off the render thread. */
    void bind (const juce::AudioProcessorValueTreeState& tree);

    // A parameter the tree lacks reads as the given fallback; a missing choice
    // reads as the table's default index.
    float value (int band, BandParameter which, float fallback) const noexcept { return valueAt (ParameterTable::indexOf (band, which), fallback); }
    float value (GlobalParameter which, float fallback) const noexcept { return valueAt (ParameterTable::indexOf (which), fallback); }
    bool flag (int band, BandParameter which, bool fallback) const noexcept { return flagAt (ParameterTable::indexOf (band, which), fallback); }
    bool flag (GlobalParameter which, bool fallback) const noexcept { return flagAt (ParameterTable::indexOf (which), fallback); }
    int choice (int band, BandParameter which) const noexcept { return choiceAt (ParameterTable::indexOf (band, which)); }
    int choice (GlobalParameter which) const noexcept { return choiceAt (ParameterTable::indexOf (which)); }

private:
    // Inline: the engine reads every parameter on every block.
    float valueAt (int index, float fallback) const noexcept
    {
        const auto* p = values[static_cast<size_t> (index)];
        return p != nullptr ? p->load (std::memory_order_relaxed) : fallback;
    }

    bool flagAt (int index, bool fallback) const noexcept
    {
        const auto* p = values[static_cast<size_t> (index)];
        return p != nullptr ? p->load (std::memory_order_relaxed) > 0.5f : fallback;
    }

    int choiceAt (int index) const noexcept
    {
        const auto* p = choices[static_cast<size_t> (index)];
        return p != nullptr ? p->getIndex() : static_cast<int> (ParameterTable::kEntries[static_cast<size_t> (index)].def);
    }

    std::array<std::atomic<float>*, ParameterTable::kParameterCount> values {};
    std::array<juce::AudioParameterChoice*, ParameterTable::kParameterCount> choices {};
    const juce::AudioProcessorValueTreeState* boundTree = nullptr;
};
