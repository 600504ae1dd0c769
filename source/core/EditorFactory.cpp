// The one place the processor reaches into the editor: it makes one. Everything
// else in the editor depends on the processor, never the other way round.
#include "core/PluginProcessor.h"
#include "editor/PluginEditorWebView.h"

juce::AudioProcessorEditor* VarloAudioProcessor::createEditor()
{
    return new PluginEditorWebView (*this);
}
