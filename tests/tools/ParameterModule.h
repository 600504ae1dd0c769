#pragma once

#include <string>

namespace VarloTools
{
/** The page's parameter table as an ES module: every parameter of the table in
    layout order, every choice list by name, the page's filter Q, and the IDs of
    the relays in the editor's and in the page's order. */
std::string parameterModule();

/** Where the module is committed, from the repository's root. */
constexpr const char* kParameterModulePath = "web/src/generated/parameter-table.js";
} // namespace VarloTools
