#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace ParamRelays
{

/** Which of the frontend library's control states a parameter is relayed through. */
enum class RelayKind
{
    slider,
    toggle,
    comboBox
};

/** One relay of the editor: named by its parameter's ID. */
struct ParamRelay
{
    juce::String paramId;
    RelayKind kind;
};

/** The one parameter that the page never shows and so has no relay. */
constexpr const char* kUnrelayedParameterId = "ui_size";

/** Switches become toggles, choices combo boxes, everything else a slider. */
RelayKind relayKindOf (const juce::AudioProcessorParameter& parameter);

/** The relays for a processor's parameters: every parameter with an ID except
    the unrelayed one, in the processor's parameter order. Derived rather than
    written out so that IDs, kinds and order follow the parameter layout. */
std::vector<ParamRelay> relayTableFor (const juce::AudioProcessor& processor);

} // namespace ParamRelays
