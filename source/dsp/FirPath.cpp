#include "dsp/EqDsp.h"
#include "dsp/FirConvolver.h"
#include "dsp/RenderWorkspace.h"

namespace
{
constexpr int kRingSize = 4353; // longest FIR latency + 1
constexpr int kTick = 32;

// Feeds one channel's samples into its convolver.
void feedChannel (EqDsp::FirConvolver& conv, const float* in, int n)
{
    constexpr int block = EqDsp::FirConvolver::blockSize;
    for (int i = 0; i < n;)
    {
        const int take = std::min (block - conv.inputFill, n - i);
        std::copy (in + i, in + i + take, conv.inputBlock + conv.inputFill);
        conv.inputFill += take;
        i += take;
        if (conv.inputFill == block)
        {
            conv.runBlock();
            conv.inputFill = 0;
        }
    }
}

// Both channels in step, so that a shared filter serves both in one pass.
void feedPair (EqDsp::FirConvolver& a, EqDsp::FirConvolver& b, const float* inA, const float* inB, int n)
{
    constexpr int block = EqDsp::FirConvolver::blockSize;
    for (int i = 0; i < n;)
    {
        const int take = std::min (block - a.inputFill, n - i);
        std::copy (inA + i, inA + i + take, a.inputBlock + a.inputFill);
        std::copy (inB + i, inB + i + take, b.inputBlock + b.inputFill);
        a.inputFill += take;
        b.inputFill += take;
        i += take;
        if (a.inputFill == block)
        {
            // When the next block fills in this call too, the two run together.
            if (! a.staged && n - i >= block)
                EqDsp::FirConvolver::stageBlockPair (a, b);
            else
                EqDsp::FirConvolver::runBlockPair (a, b);
            a.inputFill = b.inputFill = 0;
        }
    }
}

// Reads as many samples as went in.
void readChannel (EqDsp::FirConvolver& conv, float* out, int n)
{
    auto& queue = conv.outputQueue;
    const int available = (int) queue.size() - conv.outputReadPos;
    const int got = juce::jlimit (0, n, available);
    std::copy (queue.begin() + conv.outputReadPos, queue.begin() + conv.outputReadPos + got, out);
    std::fill (out + got, out + n, 0.0f);
    conv.outputReadPos += got;

    if (conv.outputReadPos >= (int) queue.size())
    {
        queue.clear();
        conv.outputReadPos = 0;
    }
    else if (conv.outputReadPos > 2048)
    {
        queue.erase (queue.begin(), queue.begin() + conv.outputReadPos);
        conv.outputReadPos = 0;
    }
}
} // namespace

float EqDsp::soloBandSample (int channel, int band, float x)
{
    if (isPassShape (intake.target().bands[band].shape))
    {
        float y = x;
        for (auto& s : bandSections[channel][band])
            y = s.processSample (y);
        return y;
    }

    float y = x;
    for (auto& s : solo.sections[channel][band])
        y = s.processSample (y);
    const float correction = work != nullptr ? work->soloDynCorrection[band] : 1.0f;
    return y * bandLinearGain[band] * correction;
}

void EqDsp::processFir (juce::dsp::AudioBlock<float>& block, int numSamples)
{
    if (numSamples <= 0 || block.getNumChannels() == 0)
        return;

    const int chans = block.getNumChannels() > 1 ? 2 : 1;
    const int n = numSamples;
    auto& w = *work;

    if (solo.rings[0][0].empty())
    {
        for (auto& rings : solo.rings)
            for (auto& ring : rings)
                ring.assign ((size_t) kRingSize, 0.0f);
        solo.ringPos = 0;
    }

    const float* in[2] = { nullptr, nullptr };
    for (int c = 0; c < 2; ++c)
    {
        if (firOutput[c].size() < (size_t) n)
            firOutput[c].resize ((size_t) n);
        if (c < chans)
        {
            in[c] = block.getChannelPointer ((size_t) c);
        }
        else
        {
            if (firSilence[c].size() < (size_t) n)
                firSilence[c].assign ((size_t) n, 0.0f);
            in[c] = firSilence[c].data();
        }
    }

    auto* c0 = firConvolvers[0].get();
    auto* c1 = firConvolvers[1].get();
    if (c0 != nullptr && c1 != nullptr && c0->inputFill == c1->inputFill)
    {
        feedPair (*c0, *c1, in[0], in[1], n);
    }
    else
    {
        if (c0 != nullptr)
            feedChannel (*c0, in[0], n);
        if (c1 != nullptr)
            feedChannel (*c1, in[1], n);
    }
    // Without solo the convolver output is the result: it goes straight into the block.
    float* data[2] = { block.getChannelPointer (0), chans > 1 ? block.getChannelPointer (1) : nullptr };
    for (int c = 0; c < 2; ++c)
    {
        float* out = solo.state == SoloPhase::off && c < chans ? data[c] : firOutput[c].data();
        if (firConvolvers[c] != nullptr)
            readChannel (*firConvolvers[c], out, n);
        else
            std::fill (out, out + n, 0.0f);
    }

    // Refresh tick: the dynamics gain of every tick goes into the history first, so the
    // FIR redesign can take it back out FIR latency later.
    auto tick = [this, &w] {
        if ((refreshTick & (kTick - 1)) == 0)
        {
            auto& slot = w.dynHistory[w.dynHistoryPos];
            std::copy (std::begin (dynamics.gainDb), std::end (dynamics.gainDb), slot);
            w.dynHistoryPos = (w.dynHistoryPos + 1) % RenderWorkspace::dynHistoryTicks;
            refreshCoefficientsForFir();
        }
        advanceRefreshTick (1);
    };

    const int delay = juce::jlimit (0, kRingSize - 1, firLatency);

    if (solo.state == SoloPhase::off)
    {
        // No solo: the convolver output is in place; only the tick grid needs care.
        w.soloRingsLive = false;
        for (int i = 0; i < n;)
        {
            tick();
            const int untilTick = (kTick - (refreshTick & (kTick - 1))) & (kTick - 1);
            const int len = std::min (n - i, untilTick + 1);
            advanceRefreshTick (len - 1);
            i += len;
        }
        refreshCoefficientsForFir();
        return;
    }

    if (! w.soloRingsLive)
    {
        // Solo starts: fill the rings from the dry history so the delayed solo signal
        // is there from the first sample of the crossfade.
        const bool haveHistory = output.dryRing (0).size() == (size_t) kDryRingSize && output.dryRing (1).size() == (size_t) kDryRingSize;
        for (int j = delay; j >= 1; --j)
        {
            float x[2] = { 0.0f, 0.0f };
            if (haveHistory)
            {
                const size_t s = (size_t) ((output.dryWritePosition() - j + 2 * kDryRingSize) & (kDryRingSize - 1));
                const float l = output.dryRing (0)[s], r = chans > 1 ? output.dryRing (1)[s] : 0.0f;
                x[0] = firMsCoded ? (l + r) * 0.5f : l;
                x[1] = firMsCoded ? (l - r) * 0.5f : r;
            }
            const size_t slot = (size_t) ((solo.ringPos - j + 2 * kRingSize) % kRingSize);
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 3; ++k)
                    solo.rings[c][k][slot] = soloBandSample (c, k, x[c]);
        }
        w.soloRingsLive = true;
    }

    bool cur[2][3], prev[2][3];
    soloSelection (cur, prev);

    for (int i = 0; i < n; ++i)
    {
        if ((refreshTick & (kTick - 1)) == 0)
        {
            tick();
            soloSelection (cur, prev);
        }
        else
        {
            advanceRefreshTick (1);
        }

        const bool usePrev = solo.state == SoloPhase::fading && solo.fadeTarget <= 0.5f;
        const auto& sel = usePrev ? prev : cur;
        const int r = (solo.ringPos + kRingSize - delay) % kRingSize;

        for (int c = 0; c < 2; ++c)
        {
            const float x = c < chans ? data[c][i] : 0.0f;
            float v[3];
            for (int k = 0; k < 3; ++k)
            {
                auto& ring = solo.rings[c][k];
                ring[(size_t) solo.ringPos] = soloBandSample (c, k, x);
                v[k] = ring[(size_t) r];
            }

            float heard = 0.0f, previous = 0.0f;
            for (int k = 0; k < 3; ++k)
            {
                if (sel[c][k])
                    heard += v[k];
                if (prev[c][k])
                    previous += v[k];
            }

            const float y = firOutput[c][(size_t) i];
            float out = y;
            switch (solo.state)
            {
                case SoloPhase::listening: out = heard; break;
                case SoloPhase::fading: out = y + (heard - y) * solo.fade; break;
                case SoloPhase::crossfading: out = previous + (heard - previous) * solo.fade; break;
                case SoloPhase::off: break;
            }
            if (c < chans)
                data[c][i] = out;
        }

        solo.ringPos = (solo.ringPos + 1) % kRingSize;
        solo.advanceFade (processingRate);
    }

    refreshCoefficientsForFir();
}
