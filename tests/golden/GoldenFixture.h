#pragma once

#include "GoldenRender.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace VarloTest
{
// The committed record of the plug-in's output: the code path it was made on and
// one row per case.
struct GoldenFixture
{
    std::vector<std::pair<std::string, bool>> features;
    std::string build;
    std::vector<GoldenRecord> records;
};

// The fixture as JSON text, one line per case, so that a change reads as a diff of rows.
std::string fixtureText (const GoldenFixture& fixture);

// Nothing when the text is not a fixture.
std::optional<GoldenFixture> parseFixture (const std::string& text);
} // namespace VarloTest
