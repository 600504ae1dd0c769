#pragma once

#include <cstddef>
#include <vector>

// The dry input history the output stage keeps: one ring per channel, of a power-of-two
// size, and the place its next sample goes to.
struct DryHistory
{
    const std::vector<float> (&rings)[2];
    int size;
    int writePos;

    // Whether both rings hold a history of that size.
    bool isKept() const noexcept { return rings[0].size() == (size_t) size && rings[1].size() == (size_t) size; }
    // The sample `back` samples before the next one (back at most twice the size).
    float before (int channel, int back) const noexcept
    {
        return rings[channel][(size_t) ((writePos - back + 2 * size) & (size - 1))];
    }
};
