/*
 * Builds the editor's list of parameter relays by walking the parameter table in its editor relay
 * order and turning each entry's kind into the relay kind its page control uses.
 */
#include "editor/ParamRelays.h"

#include "parameters/ParameterTable.h"

namespace ParamRelays
{

namespace
{
RelayKind relayKindOf (ParameterTable::Kind kind)
{
    switch (kind)
    {
        case ParameterTable::Kind::toggle: return RelayKind::toggle;
        case ParameterTable::Kind::choice: return RelayKind::comboBox;
        case ParameterTable::Kind::floating: break;
    }
    // Floating parameters, and any kind the switch does not return for, become sliders.
    return RelayKind::slider;
}
} // namespace

std::vector<ParamRelay> relayTable()
{
    std::vector<ParamRelay> table;

    // Each listed index yields exactly one relay, so the table keeps the relay order's sequence
    // and count.
    for (auto index : ParameterTable::relayOrder (ParameterTable::RelayOrder::editor))
    {
        const auto& e = ParameterTable::kEntries[static_cast<std::size_t> (index)];
        table.push_back ({ juce::String (e.id), relayKindOf (e.kind) });
    }

    return table;
}

} // namespace ParamRelays
