#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "core/PresetSelection.h"

// The block the host saves with a project: the magic "VC2!", the length of
// the XML text, the single-line XML text of the parameter tree and a NUL.
// The root carries the format version and the preset selection.
namespace PluginState
{
constexpr int kCurrentVersion = 3;

// Writes the block for a copy of the parameter tree; the copy is changed.
void write (juce::ValueTree treeCopy, const PresetSelection& selection, juce::MemoryBlock& destination);

// Checks and parses a block. Returns an invalid tree when the block is
// not one of ours (too short, wrong magic or length, no XML root, a
// DOCTYPE, another root tag); the caller then leaves everything as it was.
juce::ValueTree parse (const void* data, int sizeInBytes, const juce::Identifier& rootType);

// Brings a parsed tree from an older format version up to date and
// returns the preset selection that goes with it.
PresetSelection migrate (juce::ValueTree& tree);

// A parameter the block does not mention keeps its current value: it gets
// a PARAM child carrying that value (the parameter tree alone would reset
// such parameters to their defaults).
void keepMissingParameters (juce::ValueTree& tree, const juce::AudioProcessor& processor);
} // namespace PluginState
