#pragma once

#include <vector>

// What a host must see of the plug-in's parameters, in order: each with its
// name and its default as a normalised value.
struct ExpectedParameter
{
    const char* name;
    float normalisedDefault;
};

const std::vector<ExpectedParameter>& expectedParameters();
