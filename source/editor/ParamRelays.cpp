#include "editor/ParamRelays.h"

namespace ParamRelays
{

RelayKind relayKindOf (const juce::AudioProcessorParameter& parameter)
{
    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return RelayKind::toggle;

    if (dynamic_cast<const juce::AudioParameterChoice*> (&parameter) != nullptr)
        return RelayKind::comboBox;

    return RelayKind::slider;
}

std::vector<ParamRelay> relayTableFor (const juce::AudioProcessor& processor)
{
    std::vector<ParamRelay> table;

    for (const auto* parameter : processor.getParameters())
    {
        const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameter);

        if (withId == nullptr || withId->paramID == kUnrelayedParameterId)
            continue;

        table.push_back ({ withId->paramID, relayKindOf (*parameter) });
    }

    return table;
}

} // namespace ParamRelays
