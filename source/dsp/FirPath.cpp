/*
 * Runs a stereo signal through two FIR convolvers in 256-sample blocks and reads back exactly as
 * many samples as each call supplies, feeding silence for channels the host lacks. When both
 * convolvers' input blocks are filled to the same point they are fed in step, so the pair routines
 * can read a shared filter once. primeConvolvers fills both delay lines from the dry history. A
 * ring of dynamics gains lets a caller look up the gain from the FIR's latency ago.
 */
#include "dsp/FirPath.h"
#include "dsp/FirConvolver.h"
#include "dsp/RefreshGrid.h"

namespace
{
// Both channels in step, so that a shared filter serves both in one pass.
void feedPair (FirConvolver& a, FirConvolver& b, const float* inA, const float* inB, int n)
{
    constexpr int block = FirConvolver::blockSize;
    for (int i = 0; i < n;)
    {
        const int take = a.writeInput (inA + i, n - i);
        // b takes exactly take samples; run calls this only when both fill levels match, so b's
        // block fills at the same sample as a's.
        b.writeInput (inB + i, take);
        i += take;
        if (a.inputBlockFull())
        {
            // When the next block fills in this call too, the two run together.
            if (! a.holdsStagedBlock() && n - i >= block)
                FirConvolver::stageBlockPair (a, b);
            else
                FirConvolver::runBlockPair (a, b);
        }
    }
}

void feedChannel (FirConvolver& conv, const float* in, int n)
{
    for (int i = 0; i < n;)
    {
        // writeInput takes at most the room left, so each pass either fills the block, which then
        // runs, or uses up the rest of n.
        i += conv.writeInput (in + i, n - i);
        if (conv.inputBlockFull())
            conv.runBlock();
    }
}
} // namespace

FirPath::FirPath() : work (std::make_unique<Workspace>())
{
    firConvolvers[0] = std::make_unique<FirConvolver>();
    firConvolvers[1] = std::make_unique<FirConvolver>();
}

FirPath::~FirPath() = default;

void FirPath::prepare (int maxBlockSize)
{
    for (int ch = 0; ch < 2; ++ch)
    {
        firSilence[ch].assign (static_cast<size_t> (maxBlockSize), 0.0f);
        firOutput[ch].assign (static_cast<size_t> (maxBlockSize), 0.0f);
    }
}

void FirPath::reset()
{
    firSnapshot.valid = false;
    firDebounce = 0;
    firLatency = 0;
    for (auto& conv : firConvolvers)
        conv->reset();
    firMsCoded = false;
}

//==============================================================================
void FirPath::run (const float* const* in, int chans, float* const* direct, int n)
{
    const float* from[2] = { nullptr, nullptr };
    for (int c = 0; c < 2; ++c)
    {
        // Grows past prepare's size when a call brings more samples than expected.
        if (firOutput[c].size() < (size_t) n)
            firOutput[c].resize ((size_t) n);
        if (c < chans)
        {
            from[c] = in[c];
        }
        else
        {
            if (firSilence[c].size() < (size_t) n)
                firSilence[c].assign ((size_t) n, 0.0f);
            from[c] = firSilence[c].data();
        }
    }

    auto& c0 = *firConvolvers[0];
    auto& c1 = *firConvolvers[1];
    // Unequal fill levels cannot be fed in step, so each channel then runs on its own.
    if (c0.inputFilled() == c1.inputFilled())
    {
        feedPair (c0, c1, from[0], from[1], n);
    }
    else
    {
        feedChannel (c0, from[0], n);
        feedChannel (c1, from[1], n);
    }

    // Channels without a direct destination still drain into scratch, so both output queues
    // advance together.
    for (int c = 0; c < 2; ++c)
        firConvolvers[c]->readOutput (direct != nullptr && c < chans ? direct[c] : firOutput[c].data(), n);
}

void FirPath::convertCoding (bool toMidSide) noexcept
{
    FirConvolver::convertCoding (*firConvolvers[0], *firConvolvers[1], toMidSide);
    firMsCoded = toMidSide;
}

void FirPath::primeConvolvers (const DryHistory& dry, bool midSide)
{
    auto& c0 = *firConvolvers[0];
    auto& c1 = *firConvolvers[1];
    // Nothing to prime without a loaded filter, with unequal partition counts, or without kept
    // history.
    if (c0.partitionCount() < 1 || c0.partitionCount() != c1.partitionCount() || ! dry.isKept())
        return;

    // The newest partitions x block samples of the history, block by block.
    constexpr int block = FirConvolver::blockSize;
    const int partitions = c0.partitionCount();
    for (int k = 0; k < partitions; ++k)
    {
        float first[block], second[block];
        for (int j = 0; j < block; ++j)
        {
            // back counts samples before now: with 2 partitions, k = 0, j = 0 gives 512, the
            // oldest, and k = 1, j = 255 gives 1, the newest.
            const int back = partitions * block - k * block - j;
            const float l = dry.before (0, back), r = dry.before (1, back);
            first[j] = midSide ? (l + r) * 0.5f : l;
            second[j] = midSide ? (l - r) * 0.5f : r;
        }
        c0.runBlock (first);
        c1.runBlock (second);
    }

    // Only the last block's output is read: it lines up with the next input sample.
    c0.keepNewestOutput (block);
    c1.keepNewestOutput (block);
    firMsCoded = midSide;
}

//==============================================================================
void FirPath::recordDynamics (const float (&gainDb)[3]) noexcept
{
    auto& w = *work;
    auto& slot = w.dynHistory[w.dynHistoryPos];
    std::copy (std::begin (gainDb), std::end (gainDb), slot);
    // The index moves past the entry just written, so the newest entry is always at dynHistoryPos
    // - 1.
    w.dynHistoryPos = (w.dynHistoryPos + 1) % Workspace::dynHistoryTicks;
}

void FirPath::delayedDynamics (const float (&current)[3], const float (&bandFade)[3], float (&delayed)[3]) noexcept
{
    // The FIR output is firLatency behind its input, so the filter it runs must carry
    // the dynamics gain of that moment, not of the newest input.
    auto& w = *work;
    const int delayTicks = juce::jlimit (0, Workspace::dynHistoryTicks - 2, firLatency / kRefreshTickLength);
    // Adding twice the ring length keeps the dividend positive, since delayTicks is at most length
    // - 2: with pos 0 and delay 3 the slot is length - 4.
    const int slot = (w.dynHistoryPos - 1 - delayTicks + 2 * Workspace::dynHistoryTicks) % Workspace::dynHistoryTicks;
    for (int k = 0; k < 3; ++k)
    {
        delayed[k] = w.dynHistory[slot][k];
        // A dB difference scaled by the band's fade, as a linear gain: current 6, delayed 0 and
        // fade 1 give about 1.995.
        w.soloDynCorrection[k] = current[k] == delayed[k]
                                     ? 1.0f
                                     : (float) std::pow (10.0, (double) (current[k] - delayed[k]) * bandFade[k] / 20.0);
    }
}
