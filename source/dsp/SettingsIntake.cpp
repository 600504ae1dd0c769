#include "dsp/SettingsIntake.h"

#include <cmath>

namespace
{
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
        if (std::abs (nb.gain - tb.gain) > 1.0f)
            score += 2;
        if (ratioOutside (nb.freq, tb.freq, 1.5, 0.66))
            score += 2;
        if (std::abs (nb.gain) > 0.5f && std::abs (nb.q - tb.q) > 1.0f)
            score += 1;
        if (nb.dynOn && std::abs (nb.dynThr - tb.dynThr) > 6.0f)
            score += 1;
        if (nb.dynOn && std::abs (nb.dynRange - tb.dynRange) > 6.0f)
            score += 1;
        if (std::abs (nb.cut - tb.cut) > 3.0f)
            score += 2;
    }
    if (ratioOutside (n.hpfFreq, t.hpfFreq, 1.43, 0.7))
        score += 2;
    if (ratioOutside (n.lpfFreq, t.lpfFreq, 1.43, 0.7))
        score += 2;
    if (std::abs (n.hpfQ - t.hpfQ) > 0.5f)
        score += 1;
    if (std::abs (n.lpfQ - t.lpfQ) > 0.5f)
        score += 1;
    return score;
}

// A change that would click if glided goes behind the switch fade.
bool needsSwitch (const EqSettings& n, const EqSettings& t) noexcept
{
    return discreteChange (n, t) || changeScore (n, t) >= 4;
}
} // namespace

EqSettings SettingsIntake::readRecord (bool hostBypass) const noexcept
{
    using B = ParameterTable::BandParameter;
    using G = ParameterTable::GlobalParameter;
    const auto& p = parameters;

    // A value or switch missing from the tree keeps the record's own default; a
    // missing choice reads as its parameter's default.
    EqSettings n;
    for (int b = 0; b < 3; ++b)
    {
        auto& s = n.bands[b];
        s.gain = p.value (b, B::gain, s.gain);
        s.freq = p.value (b, B::freq, s.freq);
        s.q = p.value (b, B::q, s.q);
        s.shape = static_cast<BandShape> (p.choice (b, B::shape));
        s.mode = choiceAt (p.choice (b, B::mode), ChannelMode::side);
        s.on = p.flag (b, B::on, s.on);
        s.solo = p.flag (b, B::solo, s.solo);
        if (ParameterTable::has (b, B::cut))
        {
            const auto& cut = ParameterTable::entry (b, B::cut);
            s.cut = juce::jlimit (cut.min, cut.max, p.value (b, B::cut, s.cut));
        }
        s.dynOn = p.flag (b, B::dynOn, s.dynOn);
        s.dynThr = p.value (b, B::dynThr, s.dynThr);
        s.dynRange = p.value (b, B::dynRange, s.dynRange);
        s.dynAtk = p.value (b, B::dynAttack, s.dynAtk);
        s.dynRel = p.value (b, B::dynRelease, s.dynRel);
    }
    n.type = static_cast<ConsoleType> (p.choice (G::type));
    n.phaseMode = static_cast<PhaseMode> (p.choice (G::phaseMode));
    n.hpfSlope = choiceAt (p.choice (G::hpfSlope), FilterSlope::db48);
    n.lpfSlope = choiceAt (p.choice (G::lpfSlope), FilterSlope::db48);
    n.hpfFreq = p.value (G::hpfFreq, n.hpfFreq);
    n.hpfQ = p.value (G::hpfQ, n.hpfQ);
    n.hpfOn = p.flag (G::hpfOn, n.hpfOn);
    n.lpfFreq = p.value (G::lpfFreq, n.lpfFreq);
    n.lpfQ = p.value (G::lpfQ, n.lpfQ);
    n.lpfOn = p.flag (G::lpfOn, n.lpfOn);
    n.hpfMode = choiceAt (p.choice (G::hpfMode), ChannelMode::side);
    n.lpfMode = choiceAt (p.choice (G::lpfMode), ChannelMode::side);
    n.osFactor = choiceAt (p.choice (G::oversampling), OsFactor::x32);
    n.bypass = p.flag (G::bypass, n.bypass) || hostBypass;
    n.agc = p.flag (G::agc, n.agc);
    n.outputGain = p.value (G::outputGain, n.outputGain);
    n.agcTrim = p.value (G::agcTrim, n.agcTrim);
    n.delta = p.flag (G::delta, n.delta);
    n.agcMode = choiceAt (p.choice (G::agcMode), AgcMode::peak);
    return n;
}

bool SettingsIntake::read (const juce::AudioProcessorValueTreeState& tree, bool hostBypass)
{
    bind (tree);
    const EqSettings n = readRecord (hostBypass);

    if (! parametersRead)
    {
        targetSettings = n;
        smoothedSettings = n;
        parametersRead = true;
        return true;
    }

    if (needsSwitch (n, targetSettings))
    {
        // Behind the switch fade: the record is applied once the output has
        // reached the dry signal.
        const bool heldBefore = hasPending;
        pendingSettings = n;
        hasPending = true;
        switchFade.startFadeOut (switchFade.phase() == SwitchPhase::atDry && heldBefore);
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
    return false;
}

SettingsIntake::AppliedSwitch SettingsIntake::applyPending() noexcept
{
    const AppliedSwitch applied { targetSettings.phaseMode, structuralChange (pendingSettings, targetSettings) };

    auto& T = targetSettings;
    T = pendingSettings;
    hasPending = false;

    for (int k = 0; k < 3; ++k)
    {
        smoothedSettings.bands[k].gain = T.bands[k].gain;
        smoothedSettings.bands[k].freq = T.bands[k].freq;
        smoothedSettings.bands[k].q = T.bands[k].q;
        smoothedSettings.bands[k].cut = T.bands[k].cut;
    }
    smoothedSettings.hpfFreq = T.hpfFreq;
    smoothedSettings.hpfQ = T.hpfQ;
    smoothedSettings.lpfFreq = T.lpfFreq;
    smoothedSettings.lpfQ = T.lpfQ;
    return applied;
}

void SettingsIntake::resetSwitch() noexcept
{
    switchFade.reset();
    hasPending = false;
}
