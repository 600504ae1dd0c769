#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VarloAudioProcessor;

// The processor's one way to the editor: defined with the editor, so that the
// plug-in core includes none of the editor's headers.
juce::AudioProcessorEditor* createVarloEditor (VarloAudioProcessor& processor);

// Has the web view helpers started ahead of need load the editor's page as they
// start, so that an editor opens sooner. Any thread.
void prepareEditorSpares();
