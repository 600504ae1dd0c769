#include "dsp/EqDsp.h"

#include <cmath>

namespace
{
constexpr float kSatDrive[6] = { 0.0f, 0.25f, 0.35f, 0.10f, 0.08f, 0.13f };
constexpr float kSatAsym[6] = { 0.0f, 0.002f, 0.004f, 0.0001f, 0.0001f, -0.0001f };

float rawOr (const std::atomic<float>* p, float fallback) noexcept
{
    return p != nullptr ? p->load (std::memory_order_relaxed) : fallback;
}

bool flagOr (const std::atomic<float>* p, bool fallback) noexcept
{
    return p != nullptr ? p->load (std::memory_order_relaxed) > 0.5f : fallback;
}

template <typename Choice>
Choice choiceOr (const juce::AudioParameterChoice* p, Choice fallback) noexcept
{
    return p != nullptr ? static_cast<Choice> (p->getIndex()) : fallback;
}

template <typename Choice>
Choice clampedChoiceOr (const juce::AudioParameterChoice* p, Choice fallback, Choice last) noexcept
{
    return p != nullptr ? choiceAt (p->getIndex(), last) : fallback;
}

std::atomic<float>* rawPointer (const juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    return tree.getRawParameterValue (id);
}

juce::AudioParameterChoice* choicePointer (const juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    return dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter (id));
}

bool ratioOutside (float next, float prev, double high, double low) noexcept
{
    if (! (next > 0.0f && prev > 0.0f))
        return false;
    const double ratio = static_cast<double> (next) / static_cast<double> (prev);
    return ratio > high || ratio < low;
}

bool discreteChange (const EqSettings& n, const EqSettings& t) noexcept
{
    return n.osFactor != t.osFactor || structuralChange (n, t);
}

// How likely a continuous change is to click if it were glided.
int changeScore (const EqSettings& n, const EqSettings& t) noexcept
{
    int score = 0;
    for (int b = 0; b < 3; ++b)
    {
        const auto& nb = n.bands[b];
        const auto& tb = t.bands[b];
        if (std::abs (nb.gain - tb.gain) > 1.0f) score += 2;
        if (ratioOutside (nb.freq, tb.freq, 1.5, 0.66)) score += 2;
        if (std::abs (nb.gain) > 0.5f && std::abs (nb.q - tb.q) > 1.0f) score += 1;
        if (nb.dynOn && std::abs (nb.dynThr - tb.dynThr) > 6.0f) score += 1;
        if (nb.dynOn && std::abs (nb.dynRange - tb.dynRange) > 6.0f) score += 1;
        if (std::abs (nb.cut - tb.cut) > 3.0f) score += 2;
    }
    if (ratioOutside (n.hpfFreq, t.hpfFreq, 1.43, 0.7)) score += 2;
    if (ratioOutside (n.lpfFreq, t.lpfFreq, 1.43, 0.7)) score += 2;
    if (std::abs (n.hpfQ - t.hpfQ) > 0.5f) score += 1;
    if (std::abs (n.lpfQ - t.lpfQ) > 0.5f) score += 1;
    return score;
}
} // namespace

void EqDsp::bindParameters (const juce::AudioProcessorValueTreeState& apvts)
{
    if (cachedApvts == &apvts)
        return;

    for (int b = 0; b < 3; ++b)
    {
        const juce::String prefix = "band" + juce::String (b + 1) + "_";
        auto& p = bandParams[b];
        p.gain = rawPointer (apvts, prefix + "gain");
        p.freq = rawPointer (apvts, prefix + "freq");
        p.q = rawPointer (apvts, prefix + "q");
        p.cut = rawPointer (apvts, prefix + "cut");
        p.dynThr = rawPointer (apvts, prefix + "dyn_thr");
        p.dynRange = rawPointer (apvts, prefix + "dyn_rng");
        p.dynAtk = rawPointer (apvts, prefix + "dyn_atk");
        p.dynRel = rawPointer (apvts, prefix + "dyn_rel");
        p.on = rawPointer (apvts, prefix + "on");
        p.solo = rawPointer (apvts, prefix + "solo");
        p.dynOn = rawPointer (apvts, prefix + "dyn_on");
        p.shape = choicePointer (apvts, prefix + "shape");
        p.mode = choicePointer (apvts, prefix + "mode");
    }
    hpfFreqParam = rawPointer (apvts, "hpf_freq");
    hpfQParam = rawPointer (apvts, "hpf_q");
    hpfOnParam = rawPointer (apvts, "hpf_on");
    lpfFreqParam = rawPointer (apvts, "lpf_freq");
    lpfQParam = rawPointer (apvts, "lpf_q");
    lpfOnParam = rawPointer (apvts, "lpf_on");
    bypassParam = rawPointer (apvts, "bypass");
    agcParam = rawPointer (apvts, "agc");
    outputGainParam = rawPointer (apvts, "output_gain");
    agcTrimParam = rawPointer (apvts, "agc_trim");
    deltaParam = rawPointer (apvts, "delta");
    agcModeParam = choicePointer (apvts, "agc_mode");
    typeParam = choicePointer (apvts, "type");
    phaseModeParam = choicePointer (apvts, "phase_mode");
    hpfSlopeParam = choicePointer (apvts, "hpf_slope");
    lpfSlopeParam = choicePointer (apvts, "lpf_slope");
    hpfModeParam = choicePointer (apvts, "hpf_mode");
    lpfModeParam = choicePointer (apvts, "lpf_mode");
    oversamplingParam = choicePointer (apvts, "oversampling");
    cachedApvts = &apvts;
}

void EqDsp::setParametersFromApvts (const juce::AudioProcessorValueTreeState& apvts, bool hostBypass)
{
    bindParameters (apvts);

    EqSettings n;
    for (int b = 0; b < 3; ++b)
    {
        const auto& p = bandParams[b];
        auto& s = n.bands[b];
        s.gain = rawOr (p.gain, 0.0f);
        s.freq = rawOr (p.freq, 1000.0f);
        s.q = rawOr (p.q, 1.0f);
        s.shape = choiceOr (p.shape, BandShape::bell);
        s.mode = clampedChoiceOr (p.mode, ChannelMode::stereo, ChannelMode::side);
        s.on = flagOr (p.on, true);
        s.solo = flagOr (p.solo, false);
        s.cut = b == 0 ? juce::jlimit (-12.0f, 0.0f, rawOr (p.cut, 0.0f)) : 0.0f;
        s.dynOn = flagOr (p.dynOn, false);
        s.dynThr = rawOr (p.dynThr, -20.0f);
        s.dynRange = rawOr (p.dynRange, 0.0f);
        s.dynAtk = rawOr (p.dynAtk, 5.0f);
        s.dynRel = rawOr (p.dynRel, 80.0f);
    }
    n.type = choiceOr (typeParam, ConsoleType::digital);
    n.phaseMode = choiceOr (phaseModeParam, PhaseMode::natural);
    n.hpfSlope = clampedChoiceOr (hpfSlopeParam, FilterSlope::db24, FilterSlope::db48);
    n.lpfSlope = clampedChoiceOr (lpfSlopeParam, FilterSlope::db24, FilterSlope::db48);
    n.hpfFreq = rawOr (hpfFreqParam, 20.0f);
    n.hpfQ = rawOr (hpfQParam, 0.7f);
    n.hpfOn = flagOr (hpfOnParam, true);
    n.lpfFreq = rawOr (lpfFreqParam, 18000.0f);
    n.lpfQ = rawOr (lpfQParam, 0.7f);
    n.lpfOn = flagOr (lpfOnParam, true);
    n.hpfMode = clampedChoiceOr (hpfModeParam, ChannelMode::stereo, ChannelMode::side);
    n.lpfMode = clampedChoiceOr (lpfModeParam, ChannelMode::stereo, ChannelMode::side);
    n.osFactor = clampedChoiceOr (oversamplingParam, OsFactor::off, OsFactor::x32);
    n.bypass = flagOr (bypassParam, false) || hostBypass;
    n.agc = flagOr (agcParam, false);
    n.outputGain = rawOr (outputGainParam, 0.0f);
    n.agcTrim = rawOr (agcTrimParam, 0.0f);
    n.delta = flagOr (deltaParam, false);
    n.agcMode = clampedChoiceOr (agcModeParam, AgcMode::average, AgcMode::peak);

    if (! parametersRead)
    {
        targetSettings = n;
        smoothedSettings = n;
        parametersRead = true;
        endFadesAt (n);
    }
    else if (discreteChange (n, targetSettings) || changeScore (n, targetSettings) >= 4)
    {
        // Behind the switch fade: the record is applied once the output has
        // reached the dry signal.
        const bool heldBefore = hasPending;
        pendingSettings = n;
        hasPending = true;
        const bool appliedThisBlock = switchFade.state == SwitchPhase::atDry && heldBefore;
        if (switchFade.state != SwitchPhase::fadingOut && ! appliedThisBlock)
        {
            switchFade.state = SwitchPhase::fadingOut;
            switchFade.holdCounter = 0;
        }
    }
    else if (hasPending)
    {
        // The held record is always the newest one. Once the fade-out has ended
        // (at the dry signal with a record held) the record is applied at the start of
        // this block; sending the fade back out here would let steady automation
        // postpone it forever while the old settings faded back in.
        pendingSettings = n;
    }
    else
    {
        targetSettings = n;
    }

    setSaturationForType (targetSettings.type);
}

void EqDsp::setSaturationForType (ConsoleType type)
{
    const int i = toIndex (type);
    const bool known = i >= toIndex (ConsoleType::digital) && i <= toIndex (ConsoleType::api);
    satDrive = known ? kSatDrive[i] : 0.0f;
    satAsym = known ? kSatAsym[i] : 0.0f;
}
