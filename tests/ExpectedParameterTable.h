#pragma once

#include <string>
#include <vector>

// The plug-in's 57 parameters as hosts and the page rely on them, in order,
// written out independently of the code that creates them. Plain C++ so that
// both the in-process tests and the host check (which builds JUCE with plug-in
// hosting on) can share it.
namespace expected
{
enum class Kind
{
    Float,
    Choice,
    Switch
};

struct Parameter
{
    std::string id;
    Kind kind;
    float start = 0, end = 0, step = 0, skew = 1; // floats only
    float defaultValue = 0; // value, choice index or 0/1
    std::string label;
    std::vector<std::string> choices;
};

const std::vector<Parameter>& parameterTable();
} // namespace expected
