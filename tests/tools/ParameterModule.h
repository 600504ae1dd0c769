#pragma once

#include <string>

namespace VarloTools
{
/** The page's parameter table as an ES module: every parameter of the table in
    layout order, then every choice list by name. */
std::string parameterModule();

/** Where the module is committed, from the repository's root. */
constexpr const char* kParameterModulePath = "web/src/generated/parameter-table.js";
} // namespace VarloTools
