#include "EditorSession.h"

#include "editor/PresetStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

using VarloTest::EditorSession;

namespace
{
/** An editor of its own on a given instance, opened in a window and closed with reset(). */
class PresetEditor
{
public:
    explicit PresetEditor (VarloAudioProcessor& processor) : editor (processor.createEditorIfNeeded())
    {
        window.setSize (editor->getWidth(), editor->getHeight());
        window.addAndMakeVisible (*editor);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    void reset() { editor.reset(); }

    /** The page's value of an expression as JSON text; empty on an error or no answer. */
    juce::String pageJson (const juce::String& expression)
    {
        auto slot = std::make_shared<std::optional<VarloWeb::WebBrowserComponent::EvaluationResult>>();
        webView().getWebView()->evaluateJavascript (expression, [slot] (auto r) { *slot = std::move (r); });
        EditorSession::pumpUntil ([&] { return slot->has_value(); });
        return slot->has_value() && (*slot)->getResult() != nullptr ? juce::JSON::toString (*(*slot)->getResult(), true) : juce::String();
    }

    bool pageBecomesTrue (const juce::String& expression)
    {
        return EditorSession::pumpUntil ([&] { return pageJson ("(" + expression + ")?1:0") == "1"; });
    }

    /** Ready, restored from the host, and the preset shown chosen. */
    bool waitForPresets()
    {
        return EditorSession::pumpUntil ([&] { return webView().getPageFeed().isPageReady(); })
               && pageBecomesTrue ("window.__VarloPresets.restoreDone() && window.__VarloPresets.restoreInfo().method !== 'pending'");
    }

    PluginEditorWebView& webView() { return *dynamic_cast<PluginEditorWebView*> (editor.get()); }

private:
    juce::Component window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

void setPlain (VarloAudioProcessor& processor, const char* id, float value)
{
    auto* p = processor.apvts.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

float plain (VarloAudioProcessor& processor, const char* id)
{
    auto* p = processor.apvts.getParameter (id);
    return p->convertFrom0to1 (p->getValue());
}

void prepare (VarloAudioProcessor& processor)
{
    processor.setRateAndBufferSizeDetails (EditorSession::kSampleRate, EditorSession::kBlockSize);
    processor.prepareToPlay (EditorSession::kSampleRate, EditorSession::kBlockSize);
}
} // namespace

// A user preset saved in the manager is a file of the store; after the editor is
// closed and the instance saved and restored by the host, a new editor lists it
// and shows it as the instance's preset, with the instance's values.
TEST (EditorEndToEnd, UserPresetSavedInTheManagerIsShownAgainAfterReopening)
{
    const juce::String name = "E2E Reopened Bus";
    VarloAudioProcessor processor;
    prepare (processor);
    setPlain (processor, "band2_gain", 4.5f);
    setPlain (processor, "type", 3.0f);
    setPlain (processor, "band1_solo", 1.0f);

    juce::MemoryBlock state;
    {
        PresetEditor first (processor);
        ASSERT_TRUE (first.waitForPresets()) << "the page never resolved its preset";

        first.pageJson ("document.getElementById('presetDisplay').click();"
                        "document.getElementById('presetNameInput').value = '  "
                        + name + " ';"
                                 "document.getElementById('presetAuthorInput').value = 'tester';"
                                 "document.getElementById('presetSaveBtn').click(); 1");
        ASSERT_TRUE (first.pageBecomesTrue ("document.getElementById('presetName').textContent === '" + name + "'"))
            << first.pageJson ("document.getElementById('presetMsg').textContent");

        const auto index = first.pageJson ("window.__VarloPresets.index()").getIntValue();
        EXPECT_GE (index, 25);
        EXPECT_TRUE (EditorSession::pumpUntil ([&] { return processor.getPresetSelection() == PresetSelection { index, name }; }))
            << processor.getPresetSelection().index << " " << processor.getPresetSelection().name;
        EXPECT_TRUE (PresetStore::getPresetsDir().getChildFile (name + ".json").existsAsFile());
        // Saving changes no parameter: the solo stays on.
        EXPECT_EQ (plain (processor, "band1_solo"), 1.0f);
        EXPECT_FLOAT_EQ (plain (processor, "band2_gain"), 4.5f);

        first.reset();
        processor.getStateInformation (state);
    }

    VarloAudioProcessor restored;
    restored.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    prepare (restored);
    const auto stored = restored.getPresetSelection();
    EXPECT_EQ (stored.name, name);

    PresetEditor second (restored);
    ASSERT_TRUE (second.waitForPresets());
    EXPECT_EQ (second.pageJson ("window.__VarloPresets.restoreInfo().method"), "\"stored\"");
    EXPECT_EQ (second.pageJson ("document.getElementById('presetName').textContent"), "\"" + name + "\"");
    EXPECT_EQ (second.pageJson ("window.__VarloPresets.index()").getIntValue(), stored.index);
    EXPECT_TRUE (second.pageBecomesTrue ("window.__VarloPresets.user().some(p => p.name === '" + name + "' && p.author === 'tester')"));
    EXPECT_TRUE (second.pageBecomesTrue ("window.__VarloGetState().bands[1].gain === 4.5 && window.__VarloGetState().type === 'SSL'"));
    // Showing it loaded nothing: the solo, which no preset holds, is still on.
    EXPECT_EQ (plain (restored, "band1_solo"), 1.0f);
    second.reset();
}

namespace
{
/** Chooses a factory preset on the page, as a click in the manager does, and
    waits until the instance holds its selection and its values. */
void choosePresetOnPage (PresetEditor& editor, VarloAudioProcessor& processor, int index, const juce::String& name,
                         const char* probeId, float probeValue)
{
    editor.pageJson ("window.__VarloPresets.set(" + juce::String (index) + "); 1");
    ASSERT_TRUE (EditorSession::pumpUntil ([&] {
        return processor.getPresetSelection() == PresetSelection { index, name } && std::abs (plain (processor, probeId) - probeValue) < 0.01f;
    })) << name;
}

juce::String shownPreset (PresetEditor& editor)
{
    return editor.pageJson ("document.getElementById('presetName').textContent");
}
} // namespace

// A host restoring a saved state while the editor is open (a project, a preset of
// the host's, an undo) brings back the values and the preset selection; the page
// then shows the restored preset's name, whichever thread the host restores on,
// and also when the state names no preset but its values are one. The page's own
// preset loads are never taken for a restore.
TEST (EditorEndToEnd, PresetShownFollowsAStateTheHostRestoresWhileTheEditorIsOpen)
{
    VarloAudioProcessor processor;
    prepare (processor);
    PresetEditor editor (processor);
    ASSERT_TRUE (editor.waitForPresets());

    // Golden Hour: PULTEC, band 1 at 68 Hz; War Drum: band 1 at 62 Hz.
    choosePresetOnPage (editor, processor, 3, "Golden Hour", "band1_freq", 68.0f);
    juce::MemoryBlock golden;
    processor.getStateInformation (golden);

    // The same values with no preset stored, as a state saved before any choice.
    juce::MemoryBlock goldenValuesOnly;
    {
        VarloAudioProcessor other;
        other.setStateInformation (golden.getData(), static_cast<int> (golden.getSize()));
        other.setPresetSelection (-1, {});
        other.getStateInformation (goldenValuesOnly);
    }

    enum class RestoreThread
    {
        message,
        host
    };
    const struct
    {
        const char* what;
        const juce::MemoryBlock& state;
        RestoreThread thread;
        const char* method;
    } cases[] = {
        { "on the message thread", golden, RestoreThread::message, "\"stored\"" },
        { "on a host thread", golden, RestoreThread::host, "\"stored\"" },
        { "values only", goldenValuesOnly, RestoreThread::host, "\"matched\"" },
    };

    int restores = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        choosePresetOnPage (editor, processor, 9, "War Drum", "band1_freq", 62.0f);
        ASSERT_EQ (shownPreset (editor), "\"War Drum\"");

        const auto restore = [&] { processor.setStateInformation (c.state.getData(), static_cast<int> (c.state.getSize())); };
        if (c.thread == RestoreThread::message)
            restore();
        else
            std::thread (restore).join();
        ++restores;

        EXPECT_TRUE (editor.pageBecomesTrue ("document.getElementById('presetName').textContent === 'Golden Hour'"
                                             " && window.__VarloPresets.restoreInfo().hostRestores === "
                                             + juce::String (restores)))
            << shownPreset (editor).toStdString();
        EXPECT_EQ (editor.pageJson ("window.__VarloPresets.restoreInfo().method"), c.method);
        EXPECT_FLOAT_EQ (plain (processor, "band1_freq"), 68.0f);
        EXPECT_TRUE (editor.pageBecomesTrue ("Math.abs(window.__VarloGetState().bands[0].freq - 68) < 0.5 && window.__VarloGetState().type === 'PULTEC'"));
    }

    // Every restore was told once, and none of the page's own four loads was.
    EXPECT_EQ (editor.pageJson ("window.__VarloPresets.restoreInfo().hostRestores").getIntValue(), restores);
    editor.reset();
}

// A restore between the editor's opening and its page being ready is shown too.
TEST (EditorEndToEnd, StateRestoredBeforeThePageIsReadyIsShown)
{
    juce::MemoryBlock golden;
    {
        VarloAudioProcessor source;
        prepare (source);
        PresetEditor editor (source);
        ASSERT_TRUE (editor.waitForPresets());
        choosePresetOnPage (editor, source, 3, "Golden Hour", "band1_freq", 68.0f);
        editor.reset();
        source.getStateInformation (golden);
    }

    VarloAudioProcessor processor;
    prepare (processor);
    PresetEditor editor (processor);
    ASSERT_FALSE (editor.webView().getPageFeed().isPageReady());
    std::thread ([&] { processor.setStateInformation (golden.getData(), static_cast<int> (golden.getSize())); }).join();

    ASSERT_TRUE (editor.waitForPresets());
    EXPECT_TRUE (editor.pageBecomesTrue ("document.getElementById('presetName').textContent === 'Golden Hour'"))
        << shownPreset (editor).toStdString();
    EXPECT_TRUE (editor.pageBecomesTrue ("Math.abs(window.__VarloGetState().bands[0].freq - 68) < 0.5"));
    editor.reset();
}
