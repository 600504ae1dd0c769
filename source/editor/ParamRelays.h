#pragma once

#include <juce_core/juce_core.h>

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

/** The relays of the page's controls: every parameter of the parameter table
    that the page shows, in the editor's relay order. Switches become toggles,
    choices combo boxes, everything else a slider. */
std::vector<ParamRelay> relayTable();

} // namespace ParamRelays
