#include "dsp/EqDsp.h"
#include "dsp/FirConvolver.h"

// The engine in NATURAL and LINEAR: the FIR path runs the block, while the refresh grid,
// the band dynamics and solo are lined up with its latency here.

namespace
{
constexpr int kRingSize = SoloListening::kRingSize;
constexpr int kTick = kRefreshTickLength;
} // namespace

static_assert (kRingSize == EqDsp::firGeometryFor (PhaseMode::linear).origin + FirConvolver::blockSize + 1,
               "the solo rings hold the longest FIR latency");

float EqDsp::soloBandSample (int channel, int band, float x)
{
    if (isPassShape (intake.target().bands[band].shape))
        return iir.runBand (channel, band, x);

    const float y = solo.bandPass (channel, band, x);
    return y * iir.bandGain (band) * fir.soloDynCorrection (band);
}

void EqDsp::processFir (juce::dsp::AudioBlock<float>& block, int numSamples)
{
    if (numSamples <= 0 || block.getNumChannels() == 0)
        return;

    const int chans = block.getNumChannels() > 1 ? 2 : 1;
    float* data[2] = { block.getChannelPointer (0), chans > 1 ? block.getChannelPointer (1) : nullptr };

    if (solo.ringsEmpty())
        solo.prepareRings ((size_t) kRingSize);

    // Without solo the convolver output is the result: it goes straight into the block.
    const bool soloOff = solo.phase() == SoloPhase::off;
    fir.run (data, chans, soloOff ? data : nullptr, numSamples);

    if (soloOff)
    {
        fir.setSoloRingsLive (false);
        runFirTicks (numSamples);
    }
    else
    {
        if (! fir.soloRingsLive())
            startFirSoloRings (chans);
        mixFirSolo (data, chans, numSamples);
    }

    refreshCoefficientsForFir();
}

void EqDsp::firTick()
{
    // The dynamics gain of every tick goes into the history first, so the FIR redesign
    // can take it back out FIR latency later.
    if ((refreshTick & (kTick - 1)) == 0)
    {
        fir.recordDynamics (dynamics.gains());
        refreshCoefficientsForFir();
    }
    advanceRefreshTick (1);
}

void EqDsp::runFirTicks (int numSamples)
{
    // The convolver output is in place already; only the tick grid needs care.
    for (int i = 0; i < numSamples;)
    {
        firTick();
        const int untilTick = (kTick - (refreshTick & (kTick - 1))) & (kTick - 1);
        const int len = std::min (numSamples - i, untilTick + 1);
        advanceRefreshTick (len - 1);
        i += len;
    }
}

void EqDsp::startFirSoloRings (int chans)
{
    // Solo starts: fill the rings from the dry history so the delayed solo signal is
    // there from the first sample of the crossfade.
    const int delay = juce::jlimit (0, kRingSize - 1, fir.latency());
    const DryHistory dry = output.dryHistory();
    const bool haveHistory = dry.isKept();
    const bool midSide = fir.isMidSideCoded();
    for (int j = delay; j >= 1; --j)
    {
        float x[2] = { 0.0f, 0.0f };
        if (haveHistory)
        {
            const float l = dry.before (0, j), r = chans > 1 ? dry.before (1, j) : 0.0f;
            x[0] = midSide ? (l + r) * 0.5f : l;
            x[1] = midSide ? (l - r) * 0.5f : r;
        }
        const size_t slot = (size_t) ((solo.ringPosition() - j + 2 * kRingSize) % kRingSize);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 3; ++k)
                solo.ringAt (c, k, slot) = soloBandSample (c, k, x[c]);
    }
    fir.setSoloRingsLive (true);
}

void EqDsp::mixFirSolo (float* const* data, int chans, int numSamples)
{
    const int delay = juce::jlimit (0, kRingSize - 1, fir.latency());
    bool cur[2][3], prev[2][3];
    soloSelection (cur, prev);

    for (int i = 0; i < numSamples; ++i)
    {
        if ((refreshTick & (kTick - 1)) == 0)
        {
            firTick();
            soloSelection (cur, prev);
        }
        else
        {
            advanceRefreshTick (1);
        }

        const bool usePrev = solo.fadingToMix();
        const auto& sel = usePrev ? prev : cur;
        const int r = (solo.ringPosition() + kRingSize - delay) % kRingSize;

        for (int c = 0; c < 2; ++c)
        {
            const float out = soloMixSample (c, c < chans ? data[c][i] : 0.0f, fir.output (c)[i], r, sel[c], prev[c]);
            if (c < chans)
                data[c][i] = out;
        }

        solo.advanceRing (kRingSize);
        solo.advanceFade (processingRate);
    }
}

float EqDsp::soloMixSample (int c, float x, float y, int readPos, const bool (&heardBands)[3], const bool (&previousBands)[3])
{
    // Each band's solo signal goes into its ring and comes out FIR latency later, in
    // step with the FIR output y.
    float v[3];
    for (int k = 0; k < 3; ++k)
    {
        solo.ringAt (c, k, (size_t) solo.ringPosition()) = soloBandSample (c, k, x);
        v[k] = solo.ringAt (c, k, (size_t) readPos);
    }

    float heard = 0.0f, previous = 0.0f;
    for (int k = 0; k < 3; ++k)
    {
        if (heardBands[k])
            heard += v[k];
        if (previousBands[k])
            previous += v[k];
    }

    switch (solo.phase())
    {
        case SoloPhase::listening: return heard;
        case SoloPhase::fading: return y + (heard - y) * solo.fadeLevel();
        case SoloPhase::crossfading: return previous + (heard - previous) * solo.fadeLevel();
        case SoloPhase::off: break;
    }
    return y;
}

//==============================================================================
void EqDsp::refreshCoefficientsForFir()
{
    if (intake.target().phaseMode == PhaseMode::minimum)
    {
        refreshCoefficients();
        return;
    }

    // The filters are designed with the gains the FIR output hears, then the newest
    // gains are back for the dynamics to carry on from.
    float current[3], delayed[3];
    std::copy (std::begin (dynamics.gains()), std::end (dynamics.gains()), current);
    const float bandFade[3] = { fades.ofBand (0), fades.ofBand (1), fades.ofBand (2) };
    fir.delayedDynamics (current, bandFade, delayed);
    for (int k = 0; k < 3; ++k)
        dynamics.setGain (k, delayed[k]);

    refreshCoefficients();

    for (int k = 0; k < 3; ++k)
        dynamics.setGain (k, current[k]);
}

int EqDsp::firLatencyFor (PhaseMode phaseMode) noexcept
{
    return phaseMode == PhaseMode::minimum ? 0 : firGeometryFor (phaseMode).origin + FirConvolver::blockSize;
}

void EqDsp::rebuildFirIfNeeded (bool force)
{
    const PhaseMode mode = intake.smoothed().phaseMode;
    const DesignInputs now = currentDesignInputs (hostRate(), fir.isBypassed());

    if (mode != PhaseMode::natural && mode != PhaseMode::linear)
    {
        if (fir.leaveFirModes (now))
            publishEngineLatency();
        return;
    }

    const auto how = fir.redesignFor (mode, now, force, designInputsMatch (fir.snapshot(), now.rate, now.bypass));
    if (how == FirPath::Redesign::none)
        return;

    if (how == FirPath::Redesign::fromSilence)
    {
        solo.clearRings();
    }
    fir.design (mode, now, how, intake.smoothed(), iir.getHpfSections(), iir.getBandSections(), iir.getLpfSections());
    publishEngineLatency();
}
