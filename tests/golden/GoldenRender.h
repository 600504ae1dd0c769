#pragma once

#include "GoldenCases.h"

#include <cstdint>
#include <string>
#include <vector>

namespace VarloTest
{
// The plug-in's output for one case, both channels, every sample of every block.
struct GoldenOutput
{
    std::vector<float> left, right;
    int latency = 0; // as the plug-in reports it to the host
};

// Runs a fresh processor as a host does: settings through the parameter objects,
// prepareToPlay, then processBlock block by block with the case's changes set
// between blocks. Throws std::invalid_argument for a case the plug-in cannot take
// (an unknown parameter or choice, a change out of order or past the end).
GoldenOutput renderGoldenCase (const GoldenCase& goldenCase);

// The test signal: fixed-seed noise and two tones of its own per channel, in steps
// of loudness, made with plain arithmetic only (no maths library) so that it is the
// same bits everywhere.
std::vector<float> goldenInput (int channel, int numSamples, double rate);

// 64-bit FNV-1a over the float32 little-endian bytes of the left channel, then the right.
uint64_t outputDigest (const GoldenOutput& output);

struct GoldenSpot
{
    int index;
    float left, right;
};

// What the fixture keeps of one case: enough to compare bytes, and a few values
// for a readable difference.
struct GoldenRecord
{
    std::string name;
    int numSamples = 0;
    std::string digest; // 16 hex digits
    double rms[2] {};
    std::vector<GoldenSpot> spots;
};

GoldenRecord summarise (const std::string& name, const GoldenOutput& output);
} // namespace VarloTest
