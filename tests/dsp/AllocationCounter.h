#pragma once

// Counts the heap allocations made on the calling thread between a start and a
// stop. A suite that uses it links AllocationCounter.cpp, which replaces the
// global operator new for the whole test program.
namespace VarloTest
{
void startCountingAllocations();
// Stops counting and returns how many allocations were made since the start.
int stopCountingAllocations();
} // namespace VarloTest
