#pragma once

// core: the plug-in itself: the processor that hosts see, its parameters' layout and its saved state.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include "core/EditedStateNotice.h"
#include "core/PresetSelection.h"
#include "dsp/EqDsp.h"
#include "webview/SpareHelper.h"
#include "webview/XErrorTrap.h"

class VarloAudioProcessor : public juce::AudioProcessor
{
public:
    VarloAudioProcessor();

    const juce::String getName() const override { return "Varlo"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlock;
    // Only hosts that have no bypass parameter of ours call it (see getBypassParameter).
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // The preset selection the page shows; safe to call from any thread but
    // the render thread (which never needs it).
    PresetSelection getPresetSelection() const { return presetSelection.get(); }
    // As the page sets it: a negative index clears the selection and its name.
    void setPresetSelection (int index, const juce::String& name);

    /** The editor changed what the host saves (a value set on the page, a
        preset loaded there). Message thread. */
    void noteEditedState() { editedStateNotice.stateEdited(); }

    /** How many saved states the host has restored into this instance; an open
        editor watches it to show the restored preset's name. Any thread. */
    unsigned getStateRestoreCount() const noexcept { return stateRestores.load (std::memory_order_acquire); }

    juce::AudioProcessorValueTreeState apvts;
    EqDsp eq;

private:
    GuardedPresetSelection presetSelection;
    // Counted after the restored values are in the parameters, so a reader that
    // sees the new count also sees them.
    std::atomic<unsigned> stateRestores { 0 };
    // In a plug-in host, a web view helper is kept ready for this plug-in's
    // editors, so that opening one does not wait for the web view to start.
    std::unique_ptr<VarloWeb::SpareHelper::Lease> spareHelperLease;
    // In a plug-in host, an X error about one of our windows that went away
    // must not end the host (see QuietJuceXErrors).
    std::unique_ptr<VarloWeb::QuietJuceXErrors> quietXErrors;
    void render (juce::AudioBuffer<float>&, bool hostBypass);
    void tellHostStateChanged();
    EditedStateNotice editedStateNotice { [this] { tellHostStateChanged(); } };

    // Looked up once: the VST3 wrapper asks for it on every block.
    juce::AudioProcessorParameter* bypassParameter = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarloAudioProcessor)
};
