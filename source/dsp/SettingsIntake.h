#pragma once

// The settings intake: reads the parameter tree into the engine's settings records
// and decides whether a change glides or waits behind the switch fade.

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/EqSettings.h"
#include "dsp/ParameterBinding.h"
#include "dsp/SwitchFade.h"

class SettingsIntake
{
public:
    // What the engine must undo or redo after a held record was applied.
    struct AppliedSwitch
    {
        PhaseMode phaseModeBefore = PhaseMode::minimum;
        bool structural = false;
    };

    // Looks up the parameters of this tree once; again only for a different tree.
    void bind (const juce::AudioProcessorValueTreeState& tree) { parameters.bind (tree); }
    // Reads the tree into the records. True on the first read, which takes the
    // settings in force at once, without gliding or fading.
    bool read (const juce::AudioProcessorValueTreeState& tree, bool hostBypass);

    // The settings in force.
    const EqSettings& target() const noexcept { return targetSettings; }
    // The continuous values on their way to the target; the coefficient designer glides them.
    EqSettings& smoothed() noexcept { return smoothedSettings; }
    const EqSettings& smoothed() const noexcept { return smoothedSettings; }
    // The record held behind the switch fade, while holdsPending().
    const EqSettings& pending() const noexcept { return pendingSettings; }
    bool holdsPending() const noexcept { return hasPending; }
    bool hasRead() const noexcept { return parametersRead; }

    SwitchFade& fade() noexcept { return switchFade; }
    const SwitchFade& fade() const noexcept { return switchFade; }
    // A record is held and the output has reached the dry signal.
    bool pendingAtDry() const noexcept { return hasPending && switchFade.phase() == SwitchPhase::atDry; }
    // ... and has been there for this many samples.
    bool pendingHeldFor (int samples) const noexcept { return hasPending && switchFade.heldAtDryFor (samples); }

    // Makes the held record the one in force; its continuous values jump there too.
    AppliedSwitch applyPending() noexcept;
    // No record held, the fade at rest.
    void resetSwitch() noexcept;

private:
    friend class EqDspProbe;

    // The record the tree holds now.
    EqSettings readRecord (bool hostBypass) const noexcept;

    EqSettings targetSettings;
    EqSettings smoothedSettings;
    EqSettings pendingSettings;
    bool hasPending = false;
    bool parametersRead = false;
    // The tree's parameters, looked up once per tree.
    ParameterBinding parameters;
    SwitchFade switchFade;
};
