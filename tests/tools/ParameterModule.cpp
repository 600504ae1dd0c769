#include "ParameterModule.h"

#include "parameters/ParameterTable.h"

#include <charconv>
#include <stdexcept>
#include <system_error>

namespace VarloTools
{
namespace
{
// The shortest decimal that reads back as the same single-precision value
// (0.1, not 0.100000001), so the page sees the numbers the table was written with.
std::string number (float value)
{
    char text[64] {};
    const auto result = std::to_chars (text, text + sizeof (text), value, std::chars_format::fixed);
    if (result.ec != std::errc())
        throw std::runtime_error ("number does not print");
    return std::string (text, result.ptr);
}

std::string quoted (const char* text)
{
    std::string out = "\"";
    for (; *text != 0; ++text)
    {
        if (*text == '"' || *text == '\\')
            out += '\\';
        out += *text;
    }
    return out + "\"";
}

std::string names (const ParameterTable::ChoiceList& list)
{
    std::string out = "[";
    for (int i = 0; i < list.size; ++i)
        out += (i > 0 ? ", " : "") + quoted (list[i]);
    return out + "]";
}

std::string row (const ParameterTable::Entry& e)
{
    std::string out = "{ id: " + quoted (e.id) + ", kind: ";
    switch (e.kind)
    {
        case ParameterTable::Kind::floating:
            out += "\"float\", min: " + number (e.min) + ", max: " + number (e.max) + ", step: " + number (e.step)
                   + ", skew: " + number (e.skew) + ", def: " + number (e.def) + ", unit: " + quoted (e.unit);
            break;
        case ParameterTable::Kind::choice:
            out += "\"choice\", choices: " + names (*e.choices) + ", def: " + number (e.def);
            break;
        case ParameterTable::Kind::toggle:
            out += std::string ("\"bool\", def: ") + (e.def != 0.0f ? "true" : "false");
            break;
    }
    return out + " }";
}

std::string relayOrder (const char* name, ParameterTable::RelayOrder which)
{
    std::string out = "export const " + std::string (name) + " = [";
    bool first = true;
    for (auto index : ParameterTable::relayOrder (which))
    {
        out += (first ? "" : ", ") + quoted (ParameterTable::kEntries[static_cast<std::size_t> (index)].id);
        first = false;
    }
    return out + "];\n";
}
} // namespace

std::string parameterModule()
{
    std::string out = "// Generated from source/parameters/ParameterTable.h by npm run generate:parameters; do not edit.\n"
                      "export const PARAMETERS = [\n";
    for (const auto& e : ParameterTable::kEntries)
        out += "    " + row (e) + ",\n";
    out += "];\n";

    out += "export const CHOICES = {";
    bool first = true;
    for (const auto* list : ParameterTable::kChoiceLists)
    {
        out += std::string (first ? " " : ", ") + list->key + ": " + names (*list);
        first = false;
    }
    out += " };\n";

    // The one start the page keeps apart from the parameters' defaults (see the table).
    out += "export const PAGE_FILTER_Q = " + number (ParameterTable::kPageFilterQ) + ";\n";

    // The relays, as the editor declares them and as the page makes and sends them.
    out += relayOrder ("EDITOR_RELAY_ORDER", ParameterTable::RelayOrder::editor);
    out += relayOrder ("PAGE_RELAY_ORDER", ParameterTable::RelayOrder::page);
    return out;
}
} // namespace VarloTools
