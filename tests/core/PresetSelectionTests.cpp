/*
 * Tests the preset selection, a pair of index and name held by the processor. The tests cover how
 * a negative index clears it, how it is saved and restored with the state, how the restore counter
 * is ordered after the restored values, and how the pair stays consistent while one thread writes
 * it and another restores and saves state. The helpers from StateBlocks.h save and restore the
 * state.
 */
#include <gtest/gtest.h>
#include "StateBlocks.h"

#include <atomic>
#include <thread>

using namespace StateBlocks;

TEST (PresetSelection, NegativeIndexClearsTheName)
{
    VarloAudioProcessor processor;
    // A fresh processor starts with the empty selection, the same value a negative index produces
    // below.
    EXPECT_EQ (processor.getPresetSelection(), PresetSelection {});

    processor.setPresetSelection (3, "Vocal Air");
    EXPECT_EQ (processor.getPresetSelection(), (PresetSelection { 3, "Vocal Air" }));

    // An index past any known preset is stored as given; only a negative index is treated
    // specially.
    processor.setPresetSelection (999, "Gone");
    EXPECT_EQ (processor.getPresetSelection(), (PresetSelection { 999, "Gone" }));

    processor.setPresetSelection (-5, "Ignored");
    EXPECT_EQ (processor.getPresetSelection(), PresetSelection {});
}

TEST (PresetSelection, TravelsWithTheSavedState)
{
    VarloAudioProcessor source;
    // Quotes in the name must survive escaping in the saved XML and come back unchanged.
    source.setPresetSelection (27, "My \"Mix\" Bus");

    VarloAudioProcessor restored;
    restore (restored, stateOf (source));
    EXPECT_EQ (restored.getPresetSelection(), (PresetSelection { 27, "My \"Mix\" Bus" }));
}

// An open editor learns of a host's restore from this count: each readable state
// counts once, with its values already in place for whoever sees the new count;
// an unreadable block, a save and the page's own selection count nothing.
TEST (PresetSelection, EveryRestoredStateIsCountedOnceAfterItsValues)
{
    VarloAudioProcessor source;
    source.apvts.getParameter ("band2_gain")->setValueNotifyingHost (source.apvts.getParameter ("band2_gain")->convertTo0to1 (4.5f));
    source.setPresetSelection (3, "Golden Hour");
    const auto state = stateOf (source);

    VarloAudioProcessor processor;
    EXPECT_EQ (processor.getStateRestoreCount(), 0u);

    // Neither the page's own selection, a save nor a block that cannot be read may move the
    // counter.
    processor.setPresetSelection (5, "Chosen On The Page");
    stateOf (processor);
    restore (processor, fromText ("not a state"));
    EXPECT_EQ (processor.getStateRestoreCount(), 0u);

    std::atomic<bool> sawCountBeforeValues { false };
    // The host thread restores the same state twice, while this thread spins until the count
    // reaches 2. Because both restores write the same values, any moment after the first count
    // where the values differ means the count was published too early.
    std::thread host ([&] { restore (processor, state); restore (processor, state); });
    while (processor.getStateRestoreCount() < 2u)
    {
        // Compared exactly: 4.5 is representable in float and lies on the parameter's step.
        if (processor.getStateRestoreCount() >= 1u && (processor.getPresetSelection() != PresetSelection { 3, "Golden Hour" } || processor.apvts.getRawParameterValue ("band2_gain")->load() != 4.5f))
            sawCountBeforeValues = true;
    }
    host.join();

    EXPECT_EQ (processor.getStateRestoreCount(), 2u);
    EXPECT_FALSE (sawCountBeforeValues.load());
}

// The page's native functions (message thread) and the host's state calls
// (another thread) touch the selection at the same time: nobody may ever see
// a name that does not belong to its index.
TEST (PresetSelection, ConcurrentWritersAndReadersNeverSeeATornPair)
{
    VarloAudioProcessor processor;
    const auto nameFor = [] (int index) {
        // The name's length depends on the index, so a name from one index never matches another
        // index. Negative indices map to the empty name that a cleared selection has.
        return index < 0 ? juce::String() : "preset number " + juce::String (index) + juce::String::repeatedString ("x", index % 40);
    };
    const auto consistent = [&] (const PresetSelection& s) { return s.name == nameFor (s.index); };

    std::vector<juce::MemoryBlock> blocks;
    for (int i = 0; i < 8; ++i)
    {
        VarloAudioProcessor source;
        // The indices run -1, 2, 5 and so on up to 20, so the first block clears the selection
        // when restored.
        source.setPresetSelection (i * 3 - 1, nameFor (i * 3 - 1));
        blocks.push_back (stateOf (source));
    }

    std::atomic<bool> stop { false };
    std::atomic<int> torn { 0 };

    std::thread messageThread ([&] {
        for (int i = 0; ! stop; ++i)
        {
            // The message thread cycles through indices 0 to 49 and checks each pair it reads
            // back.
            processor.setPresetSelection (i % 50, nameFor (i % 50));
            if (! consistent (processor.getPresetSelection()))
                ++torn;
        }
    });

    for (int i = 0; i < 400; ++i)
    {
        restore (processor, blocks[(size_t) i % blocks.size()]);

        juce::MemoryBlock written;
        processor.getStateInformation (written);
        // Skips the 8-byte header (4 magic bytes and 4 length bytes) and the trailing NUL to reach
        // the XML text the block carries.
        const auto xml = juce::parseXML (juce::String::fromUTF8 ((const char*) written.getData() + 8, (int) written.getSize() - 9));
        ASSERT_NE (xml, nullptr);
        // The saved index and name are checked as a pair, so a save taken between a write of the
        // index and a write of the name would be counted as torn.
        const PresetSelection saved { xml->getIntAttribute ("varlo_preset_index"), xml->getStringAttribute ("varlo_preset_name") };
        if (! consistent (saved))
            ++torn;
    }

    stop = true;
    messageThread.join();
    EXPECT_EQ (torn.load(), 0);
}
