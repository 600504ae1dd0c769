#include "dsp/EqDsp.h"

// The intake's engine side: the records come from the settings intake; the EQ type
// in force sets the saturation constants.

void EqDsp::bindParameters (const juce::AudioProcessorValueTreeState& apvts)
{
    intake.bind (apvts);
}

void EqDsp::setParametersFromApvts (const juce::AudioProcessorValueTreeState& apvts, bool hostBypass)
{
    if (intake.read (apvts, hostBypass))
        endFadesAt (intake.target());
    setSaturationForType (intake.target().type);
}

void EqDsp::setSaturationForType (ConsoleType type)
{
    iir.setSaturationForType (type);
}
