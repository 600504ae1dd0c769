#pragma once

// The coefficient refresh runs on a grid of this many samples of the processing rate:
// glides, fades, the band dynamics and the FIR redesign step once a cell.
constexpr int kRefreshTickLength = 32;
