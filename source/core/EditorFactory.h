#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VarloAudioProcessor;

// The processor's one way to the editor: defined with the editor, so that the
// plug-in core includes none of the editor's headers.
juce::AudioProcessorEditor* createVarloEditor (VarloAudioProcessor& processor);
