// The console types' Q, the engine's public design functions, and the engine's
// refresh that hands the coefficient designer its inputs.
#include "dsp/EqDsp.h"
#include "dsp/SectionDesign.h"

#include <cmath>

// Scales q per console type, e.g. ssl bell with q 2 and g 1 gives (0.9 + 0.1) * 2 = 2.0, api bell
// with q 1 and g 2 gives 0.9.
float consoleScaledQ (ConsoleType type, BandShape shape, float q, float g) noexcept
{
    // Floors q at 0.05 before any scaling, so zero, negative or NaN q (fmax drops the NaN) still
    // yields a positive Q.
    q = std::fmax (q, 0.05f);
    const bool bellOrNotch = shape == BandShape::bell || shape == BandShape::notch;
    const bool shelf = shape == BandShape::lowShelf || shape == BandShape::highShelf;
    const bool pass = isPassShape (shape);

    switch (type)
    {
        case ConsoleType::analog: return 0.92f * q;
        // Here pass shapes, bells and high shelves all take 0.75; only the low shelf widens.
        case ConsoleType::pultec: return shape == BandShape::lowShelf ? 1.4f * q : 0.75f * q;
        case ConsoleType::ssl:
            if (bellOrNotch)
                return (0.9f + 0.1f * g) * q;
            if (shelf)
                return (0.9f + 0.08f * g) * q;
            return pass ? 1.05f * q : q;
        case ConsoleType::neve:
            if (bellOrNotch)
                return std::fmin (0.88f * q, 1.8f);
            return (shelf || pass) ? 0.88f * q : q;
        case ConsoleType::api:
            if (bellOrNotch)
                return (0.6f + 0.15f * g) * q;
            if (shelf)
                return (0.6f + 0.12f * g) * q;
            return pass ? 1.1f * q : q;
        // Types not listed keep q unchanged.
        default:
            return q;
    }
}

//==============================================================================
void EqDsp::calcCoeffs (BandShape shape, double freq, double q, double gainDb, double rate,
                        double& b0, double& b1, double& b2, double& a1, double& a2)
{
    BiquadSection s;
    const bool withGain = hasGain (shape);
    // A is the square root of the linear gain, e.g. 6 dB gives about 1.41; shapes without gain get
    // 1.0, so gainDb is ignored.
    const double A = withGain ? std::pow (10.0, gainDb / 40.0) : 1.0;
    designShape (s, shape, trigFor (freq, rate), clampQ (q), A, 0.0);
    b0 = s.b0;
    b1 = s.b1;
    b2 = s.b2;
    a1 = s.a1;
    a2 = s.a2;
}

float EqDsp::typeScaledQ (ConsoleType type, BandShape shape, float q, float g) noexcept
{
    return consoleScaledQ (type, shape, q, g);
}

//==============================================================================
DesignInputs EqDsp::currentDesignInputs (double rate, bool bypass) const noexcept
{
    return designInputsOf (intake.smoothed(), dynamics.gains(), fades, rate, bypass);
}

bool EqDsp::designInputsMatch (const DesignInputs& last, double rate, bool bypass) const noexcept
{
    return ::designInputsMatch (last, intake.smoothed(), dynamics.gains(), fades, rate, bypass);
}

void EqDsp::refreshCoefficients()
{
    // Marked before the read check, so a call before the first parameter read still counts as
    // designed.
    designer.markDesigned();
    if (! intake.hasRead())
        return;

    // Floors the rate at 1.0; a NaN rate fails the test and also becomes 1.0.
    const double r1 = processingRate > 1.0 ? processingRate : 1.0;
    // The IIR rate is set only when the designer reports a refresh start for it.
    if (designer.beginRefresh (r1))
        iir.setProcessingRate (r1);

    // A call at the end of a host block or for a settings switch designs without
    // stepping the glides and fades again.
    designer.stepGlidesAndFades (intake.smoothed(), intake.target(), fades, designer.entersNewCell (refreshTick));

    designIfInputsChanged();
}

void EqDsp::designIfInputsChanged()
{
    // The FIR is rebuilt, unforced, only when the designer reports changed inputs.
    if (designer.designIfInputsChanged (intake.smoothed(), fades, processingRate, intake.target().bypass, fir.isDebouncing(),
                                        { iir, solo, dynamics }))
        rebuildFirIfNeeded (false);
}
