#include "dsp/EqDsp.h"

// The intake's engine side: the records come from the settings intake; the EQ type
// in force sets the saturation constants.

namespace
{
constexpr float kSatDrive[6] = { 0.0f, 0.25f, 0.35f, 0.10f, 0.08f, 0.13f };
constexpr float kSatAsym[6] = { 0.0f, 0.002f, 0.004f, 0.0001f, 0.0001f, -0.0001f };
} // namespace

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
    const int i = toIndex (type);
    const bool known = i >= toIndex (ConsoleType::digital) && i <= toIndex (ConsoleType::api);
    satDrive = known ? kSatDrive[i] : 0.0f;
    satAsym = known ? kSatAsym[i] : 0.0f;
}
