#include "core/PluginProcessor.h"
#include "core/EditorFactory.h"
#include "core/PluginState.h"
#include "parameters/ParameterTable.h"

VarloAudioProcessor::VarloAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", createParameterLayout())
{
    // Only the parameter lookups: the values are read block by block.
    eq.bindParameters (apvts);
    bypassParameter = apvts.getParameter (ParameterTable::entry (ParameterTable::GlobalParameter::bypass).id);

    // Not for the standalone app (its one editor opens with it) nor for
    // instances made outside a plug-in format (tests, tools).
    if (wrapperType != wrapperType_Undefined && wrapperType != wrapperType_Standalone)
    {
        quietXErrors = std::make_unique<VarloWeb::QuietJuceXErrors>();
        prepareEditorSpares();
        spareHelperLease = std::make_unique<VarloWeb::SpareHelper::Lease>();
    }
}

void VarloAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    eq.prepare (sampleRate, juce::jlimit (1, 2, getTotalNumOutputChannels()), samplesPerBlock);
    // Whatever the settings, the host sees the engine's largest own latency
    // (linear phase at 32x oversampling); the engine pads up to it.
    setLatencySamples (EqDsp::kFixedLatency);
}

void VarloAudioProcessor::releaseResources()
{
    eq.reset();
}

void VarloAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    render (buffer, false);
}

void VarloAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The engine's own bypass: the dry signal at the same latency, faded in.
    render (buffer, true);
}

void VarloAudioProcessor::render (juce::AudioBuffer<float>& buffer, bool hostBypass)
{
    juce::ScopedNoDenormals noDenormals;

    // Read before the emptiness test so even an empty call takes the latest values.
    eq.setParametersFromApvts (apvts, hostBypass);

    if (buffer.getNumSamples() == 0 || buffer.getNumChannels() == 0)
        return;

    eq.process (buffer);
}

juce::AudioProcessorParameter* VarloAudioProcessor::getBypassParameter() const
{
    // JUCE's LV2 wrapper writes its host's "enabled" port into this parameter on
    // every block, which would undo a `bypass` set from the page, by automation
    // or by a preset, and report it to the host every block. Without one, it
    // calls processBlockBypassed while the host bypasses, and `bypass` stays
    // the plug-in's own control.
    return wrapperType == wrapperType_LV2 ? nullptr : bypassParameter;
}

bool VarloAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
           && layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* VarloAudioProcessor::createEditor()
{
    return createVarloEditor (*this);
}

void VarloAudioProcessor::setPresetSelection (int index, const juce::String& name)
{
    PresetSelection selection;
    if (index >= 0)
        selection = { index, name };

    if (presetSelection.exchange (selection) != selection)
        noteEditedState();
}

void VarloAudioProcessor::tellHostStateChanged()
{
    // VST3 hosts already learn of an edit from the parameter gestures, and a
    // non-parameter change would make JUCE's VST3 wrapper restart the component.
    // JUCE's LV2 wrapper turns this into a state:StateChanged message on the
    // next block, without locking or allocating there.
    if (wrapperType == wrapperType_LV2)
        updateHostDisplay (ChangeDetails {}.withNonParameterStateChanged (true));
}

void VarloAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    PluginState::write (apvts.copyState(), presetSelection.get(), destData);
}

void VarloAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto tree = PluginState::parse (data, sizeInBytes, apvts.state.getType());
    if (! tree.isValid())
        return;

    const auto selection = PluginState::migrate (tree);
    PluginState::keepMissingParameters (tree, *this);

    presetSelection.set (selection);
    apvts.replaceState (tree);
    stateRestores.fetch_add (1, std::memory_order_release);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VarloAudioProcessor();
}
