#pragma once

#include <vector>

// What a host must see of the plug-in's parameters, in order: each with its
// name and its default as a normalised value, both through the plug-in's own
// (skewed) ranges as VST3 shows them, and linear over the range as LV2 does.
struct ExpectedParameter
{
    const char* name;
    float normalisedDefault;
    float linearDefault;
};

const std::vector<ExpectedParameter>& expectedParameters();
