#pragma once

#include <string>
#include <vector>

namespace VarloTest
{
// A value for one parameter as a host sets it: a number in the parameter's own units
// (dB, Hz, ms, Q; 1 or 0 for a switch), or one of a choice parameter's texts.
struct ParameterValue
{
    ParameterValue (const char* parameterId, float v) : id (parameterId), value (v) {}
    ParameterValue (const char* parameterId, const char* choiceText) : id (parameterId), choice (choiceText) {}

    const char* id;
    float value = 0.0f;
    const char* choice = nullptr;
};

// A value the host sets between blocks: before block `block` (counted from 0).
struct ParameterChange
{
    int block;
    ParameterValue to;
};

// One named run of the plug-in: prepared at `rate` for `preparedBlock` samples, then
// fed `numSamples` of the test signal in blocks of `blockSize` (the last may be shorter).
struct GoldenCase
{
    std::string name;
    double rate;
    int blockSize;
    int numSamples;
    std::vector<ParameterValue> settings; // set before preparation, as a host restores a session
    std::vector<ParameterChange> changes; // in block order
    int preparedBlock = 0; // 0: the block size
};

// The recorded cases. A case's name is its key in the fixture: renaming one, or
// changing what it renders, needs the fixture written again.
const std::vector<GoldenCase>& goldenCases();
} // namespace VarloTest
