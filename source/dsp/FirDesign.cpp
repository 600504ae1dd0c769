#include "dsp/EqDsp.h"
#include "dsp/FirConvolver.h"
#include "dsp/RenderWorkspace.h"

// The NATURAL and LINEAR filters are designed from the biquad chain's frequency
// response, evaluated directly at the 4097 bins of an 8192-point transform (the same
// numbers the measured impulse would give, without its truncated tail and at a
// fraction of the cost), then reshaped in phase, windowed and partitioned.

namespace
{
constexpr int kN = EqDsp::RenderWorkspace::designSize;
constexpr int kBins = EqDsp::RenderWorkspace::designBins;
constexpr double kPi = juce::MathConstants<double>::pi;
constexpr auto kLinearGeometry = EqDsp::firGeometryFor (PhaseMode::linear);
constexpr auto kNaturalGeometry = EqDsp::firGeometryFor (PhaseMode::natural);

struct SectionList
{
    const BiquadSection* sections[EqDsp::RenderWorkspace::maxSections] {};
    int count = 0;

    void add (const BiquadSection& s)
    {
        if (! s.isIdentity() && count < EqDsp::RenderWorkspace::maxSections)
            sections[count++] = &s;
    }

    bool sameCoefficientsAs (const SectionList& other) const
    {
        if (count != other.count)
            return false;
        for (int i = 0; i < count; ++i)
        {
            const auto& a = *sections[i];
            const auto& b = *other.sections[i];
            if (a.b0 != b.b0 || a.b1 != b.b1 || a.b2 != b.b2 || a.a1 != b.a1 || a.a2 != b.a2)
                return false;
        }
        return true;
    }
};

// The chain of one pass: channel `pass`'s sections of every element routed to it.
SectionList collectSections (const EqSettings& s, const BiquadSection (&hpfSections)[2][4],
                             const BiquadSection (&bandSections)[2][3][3], const BiquadSection (&lpfSections)[2][4],
                             int pass)
{
    SectionList list;
    if (EqDsp::modeActsOn (s.hpfMode, pass))
        for (const auto& section : hpfSections[pass])
            list.add (section);
    for (int band = 0; band < 3; ++band)
        if (EqDsp::modeActsOn (s.bands[band].mode, pass))
            for (const auto& section : bandSections[pass][band])
                list.add (section);
    if (EqDsp::modeActsOn (s.lpfMode, pass))
        for (const auto& section : lpfSections[pass])
            list.add (section);
    return list;
}

// |H|^2 of a section is a ratio of two cosine polynomials: three multiply-adds per bin.
void accumulateMagnitude (EqDsp::RenderWorkspace& w, const SectionList& list)
{
    double* __restrict mag2 = w.magnitude.data();
    const double* __restrict c1 = w.cosW.data();
    const double* __restrict c2 = w.cos2W.data();
    std::fill (mag2, mag2 + kBins, 1.0);

    for (int i = 0; i < list.count; ++i)
    {
        const auto& s = *list.sections[i];
        const double n0 = s.b0 * s.b0 + s.b1 * s.b1 + s.b2 * s.b2;
        const double n1 = 2.0 * (s.b0 * s.b1 + s.b1 * s.b2);
        const double n2 = 2.0 * s.b0 * s.b2;
        const double d0 = 1.0 + s.a1 * s.a1 + s.a2 * s.a2;
        const double d1 = 2.0 * (s.a1 + s.a1 * s.a2);
        const double d2 = 2.0 * s.a2;
        for (int k = 0; k < kBins; ++k)
            mag2[k] *= (n0 + n1 * c1[k] + n2 * c2[k]) / (d0 + d1 * c1[k] + d2 * c2[k]);
    }

    for (int k = 0; k < kBins; ++k)
        mag2[k] = std::sqrt (std::max (mag2[k], 0.0));
}

void accumulateComplex (EqDsp::RenderWorkspace& w, const SectionList& list)
{
    double* __restrict re = w.responseRe.data();
    double* __restrict im = w.responseIm.data();
    std::fill (re, re + kBins, 1.0);
    std::fill (im, im + kBins, 0.0);

    for (int i = 0; i < list.count; ++i)
    {
        const auto& s = *list.sections[i];
        for (int k = 0; k < kBins; ++k)
        {
            const double nr = s.b0 + s.b1 * w.cosW[(size_t) k] + s.b2 * w.cos2W[(size_t) k];
            const double ni = -(s.b1 * w.sinW[(size_t) k] + s.b2 * w.sin2W[(size_t) k]);
            const double dr = 1.0 + s.a1 * w.cosW[(size_t) k] + s.a2 * w.cos2W[(size_t) k];
            const double di = -(s.a1 * w.sinW[(size_t) k] + s.a2 * w.sin2W[(size_t) k]);
            const double inv = 1.0 / (dr * dr + di * di);
            const double hr = (nr * dr + ni * di) * inv;
            const double hi = (ni * dr - nr * di) * inv;
            const double r = re[k] * hr - im[k] * hi;
            im[k] = re[k] * hi + im[k] * hr;
            re[k] = r;
        }
    }
}

// The chain's continuous phase at one bin, section by section. On the unit circle a
// section's denominator (poles inside) and numerator (zeros inside or on it) each
// keep their principal argument, so their sum is the phase that is 0 wherever the
// section passes flat: at DC for a low pass or a bell, at Nyquist for a high pass.
double chainPhaseAt (const EqDsp::RenderWorkspace& w, const SectionList& list, int k)
{
    const double c1 = w.cosW[(size_t) k], s1 = w.sinW[(size_t) k];
    const double c2 = w.cos2W[(size_t) k], s2 = w.sin2W[(size_t) k];
    double phase = 0.0;
    for (int i = 0; i < list.count; ++i)
    {
        const auto& s = *list.sections[i];
        phase += std::atan2 (-(s.b1 * s1 + s.b2 * s2), s.b0 + s.b1 * c1 + s.b2 * c2)
                 - std::atan2 (-(s.a1 * s1 + s.a2 * s2), 1.0 + s.a1 * c1 + s.a2 * c2);
    }
    return phase;
}

// The bin nearest 1 kHz: in the pass band of any useful chain, away from the steep
// corners where a bin-to-bin unwrap is least certain.
int anchorBin (double rate)
{
    return juce::jlimit (1, kBins - 2, (int) std::lround (1000.0 * kN / std::max (rate, 1.0)));
}

// One pass: the chain's response reshaped in phase, back to the time domain and
// windowed into taps.
void designPass (EqDsp::RenderWorkspace& w, juce::dsp::FFT& fft, const SectionList& list,
                 bool linear, double rate, std::vector<float>& taps)
{
    float* spectrum = w.spectrum.data();

    if (linear)
    {
        accumulateMagnitude (w, list);
        for (int k = 0; k < kBins; ++k)
        {
            spectrum[2 * k] = (float) w.magnitude[(size_t) k];
            spectrum[2 * k + 1] = 0.0f;
        }
    }
    else
    {
        accumulateComplex (w, list);
        // 85 % of the chain's own continuous phase. The phase is unwrapped bin to bin
        // (scaling the principal value would leave jumps that smear the response in
        // time), starting from bin 1: at bin 0 a high-pass chain has no phase at all.
        // The unwrap fixes the phase only up to whole turns, so it is then lined up
        // with the chain's analytic phase at one pass-band bin.
        double* phase = w.magnitude.data();
        phase[0] = 0.0;
        double unwrapped = std::atan2 (w.responseIm[1], w.responseRe[1]);
        double prevRe = w.responseRe[1], prevIm = w.responseIm[1];
        phase[1] = unwrapped;
        for (int k = 2; k < kBins; ++k)
        {
            const double re = w.responseRe[(size_t) k], im = w.responseIm[(size_t) k];
            unwrapped += std::atan2 (im * prevRe - re * prevIm, re * prevRe + im * prevIm);
            prevRe = re;
            prevIm = im;
            phase[k] = unwrapped;
        }
        const int anchor = anchorBin (rate);
        const double turns = std::round ((chainPhaseAt (w, list, anchor) - phase[anchor]) / (2.0 * kPi));
        for (int k = 1; k < kBins; ++k)
            phase[k] += 2.0 * kPi * turns;

        for (int k = 0; k < kBins; ++k)
        {
            const double re = w.responseRe[(size_t) k], im = w.responseIm[(size_t) k];
            const double m = std::sqrt (re * re + im * im);
            const double scaled = 0.85 * phase[k];
            spectrum[2 * k] = (float) (m * std::cos (scaled));
            spectrum[2 * k + 1] = (float) (m * std::sin (scaled));
        }
    }

    std::fill (spectrum + 2 * kBins, spectrum + 2 * kN, 0.0f);
    fft.performRealOnlyInverseTransform (spectrum);

    // The impulse's time 0 goes to the kernel's origin tap.
    const auto& geometry = linear ? kLinearGeometry : kNaturalGeometry;
    const auto& window = linear ? w.linearWindow : w.naturalWindow;
    for (int k = 0; k < geometry.numTaps; ++k)
        taps[(size_t) k] = window[(size_t) k] * spectrum[(k + kN - geometry.origin) & (kN - 1)];
}
} // namespace

//==============================================================================
EqDsp::RenderWorkspace::RenderWorkspace()
    : cosW (kBins), sinW (kBins), cos2W (kBins), sin2W (kBins),
      responseRe (kBins), responseIm (kBins), magnitude (kBins),
      spectrum (2 * kN),
      linearWindow ((size_t) kLinearGeometry.numTaps), naturalWindow ((size_t) kNaturalGeometry.numTaps)
{
    taps[0].resize (kN);
    taps[1].resize (kN);

    for (int k = 0; k < kBins; ++k)
    {
        const double omega = 2.0 * kPi * k / kN;
        cosW[(size_t) k] = std::cos (omega);
        sinW[(size_t) k] = std::sin (omega);
        cos2W[(size_t) k] = std::cos (2.0 * omega);
        sin2W[(size_t) k] = std::sin (2.0 * omega);
    }
    // LINEAR: a Blackman window over the whole kernel. NATURAL: flat, then a
    // raised-cosine fade over the last 512 taps.
    const double lastLinearTap = kLinearGeometry.numTaps - 1;
    for (int k = 0; k < kLinearGeometry.numTaps; ++k)
        linearWindow[(size_t) k] = (float) (0.42 - 0.5 * std::cos (2.0 * kPi * k / lastLinearTap)
                                            + 0.08 * std::cos (4.0 * kPi * k / lastLinearTap));
    const int fadeStart = kNaturalGeometry.numTaps - 512;
    for (int k = 0; k < kNaturalGeometry.numTaps; ++k)
        naturalWindow[(size_t) k] = k < fadeStart ? 1.0f : (float) ((1.0 + std::cos (kPi * (k - fadeStart) / 512.0)) / 2.0);
}

EqDsp::RenderWorkspace* EqDsp::createRenderWorkspace() { return new RenderWorkspace(); }

void EqDsp::RenderWorkspaceDeleter::operator() (RenderWorkspace* w) const noexcept { delete w; }

//==============================================================================
void EqDsp::refreshCoefficientsForFir()
{
    if (intake.target().phaseMode == PhaseMode::minimum || work == nullptr)
    {
        refreshCoefficients();
        return;
    }

    // The FIR output is firLatency behind its input, so the filter it runs must carry
    // the dynamics gain of that moment, not of the newest input.
    auto& w = *work;
    const int delayTicks = juce::jlimit (0, RenderWorkspace::dynHistoryTicks - 2, firLatency / 32);
    const int slot = (w.dynHistoryPos - 1 - delayTicks + 2 * RenderWorkspace::dynHistoryTicks)
                     % RenderWorkspace::dynHistoryTicks;
    float current[3];
    for (int k = 0; k < 3; ++k)
    {
        current[k] = dynamics.gainDb[k];
        const float delayed = w.dynHistory[slot][k];
        w.soloDynCorrection[k] = current[k] == delayed
                                     ? 1.0f
                                     : (float) std::pow (10.0, (double) (current[k] - delayed) * fades.band[k] / 20.0);
        dynamics.gainDb[k] = delayed;
    }

    refreshCoefficients();

    for (int k = 0; k < 3; ++k)
        dynamics.gainDb[k] = current[k];
}

int EqDsp::firLatencyFor (PhaseMode phaseMode) noexcept
{
    return phaseMode == PhaseMode::minimum ? 0 : firGeometryFor (phaseMode).origin + FirConvolver::blockSize;
}

void EqDsp::rebuildFirIfNeeded (bool force)
{
    if (firConvolvers[0] == nullptr || firConvolvers[1] == nullptr || work == nullptr)
        return;

    auto& w = *work;
    const PhaseMode mode = intake.smoothed().phaseMode;
    const DesignInputs now = currentDesignInputs (hostRate(), w.firBypassed);

    if (mode != PhaseMode::natural && mode != PhaseMode::linear)
    {
        firSnapshot = now;
        const bool hadLatency = firLatency != 0;
        firLatency = 0;
        if (hadLatency)
            publishEngineLatency();
        return;
    }

    bool resetFirst = false;
    if (! firSnapshot.valid)
    {
        firDebounce = 0;
        resetFirst = true;
    }
    else if (force)
    {
        firDebounce = 0;
        resetFirst = mode != firSnapshot.phaseMode;
    }
    else if (designInputsMatch (firSnapshot, now.rate, now.bypass))
    {
        firDebounce = 0;
        return;
    }
    else if (now.bypass != firSnapshot.bypass || mode != firSnapshot.phaseMode)
    {
        firDebounce = 0;
        resetFirst = mode != firSnapshot.phaseMode;
    }
    else if (firDebounce <= 7)
    {
        ++firDebounce;
        return;
    }
    else
    {
        firDebounce = 0;
    }

    if (resetFirst)
    {
        firConvolvers[0]->reset();
        firConvolvers[1]->reset();
        for (auto& channelRings : solo.rings)
            for (auto& ring : channelRings)
                std::fill (ring.begin(), ring.end(), 0.0f);
        solo.ringPos = 0;
        // Emptied rings must be filled again from the dry history before a solo reads them.
        w.soloRingsLive = false;
        for (auto& entry : w.dynHistory)
            std::fill (std::begin (entry), std::end (entry), 0.0f);
    }

    const bool linear = mode == PhaseMode::linear;
    const auto [origin, numTaps] = firGeometryFor (mode);

    if (now.bypass)
    {
        std::fill (w.taps[0].begin(), w.taps[0].begin() + numTaps, 0.0f);
        w.taps[0][(size_t) origin] = 1.0f;
        firConvolvers[0]->loadFilter (w.taps[0].data(), numTaps, resetFirst);
        firConvolvers[1]->copyFilterFrom (*firConvolvers[0], resetFirst);
    }
    else
    {
        const auto chain0 = collectSections (intake.smoothed(), hpfSections, bandSections, lpfSections, 0);
        const auto chain1 = collectSections (intake.smoothed(), hpfSections, bandSections, lpfSections, 1);
        designPass (w, firFft, chain0, linear, now.rate, w.taps[0]);
        firConvolvers[0]->loadFilter (w.taps[0].data(), numTaps, resetFirst);

        // The second channel needs a pass of its own only when mid/side routing or
        // per-channel coefficients make its chain differ.
        if (chain1.sameCoefficientsAs (chain0))
        {
            firConvolvers[1]->copyFilterFrom (*firConvolvers[0], resetFirst);
        }
        else
        {
            designPass (w, firFft, chain1, linear, now.rate, w.taps[1]);
            firConvolvers[1]->loadFilter (w.taps[1].data(), numTaps, resetFirst);
        }
    }

    firLatency = firLatencyFor (mode);
    firSnapshot = now;
    publishEngineLatency();
}
