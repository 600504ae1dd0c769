#pragma once

#include "core/PluginProcessor.h"
#include "editor/PluginEditorWebView.h"

#include <functional>
#include <memory>
#include <optional>

namespace VarloTest
{

/** One plug-in instance with its editor open in a desktop window, showing the
    real page in the real WebKitGTK helper. The end-to-end main opens it once,
    before the first test, with HOME pointing at a temporary folder (so the
    settings file and the user presets land there), and closes it after the
    last one. Add a case by writing a TEST that calls EditorSession::get() in a
    new file listed in tests/editor/CMakeLists.txt (VARLO_EDITOR_END_TO_END_SOURCES).

    Cases share the session: leave the parameters and the page as you found
    them, or reset what you changed. Everything runs on the message thread. */
class EditorSession
{
public:
    static constexpr int kGenerousMs = 60000;
    static constexpr double kSampleRate = 48000.0;
    static constexpr int kBlockSize = 512;

    static EditorSession& get();

    static void open();
    static void close();

    VarloAudioProcessor& processor() { return *instance; }
    PluginEditorWebView& editor() { return *editorView; }
    /** The temporary home folder ($HOME) of this run. */
    const juce::File& home() const;

    /** Runs a script in the page and waits for its answer. */
    std::optional<VarloWeb::WebBrowserComponent::EvaluationResult> evaluate (const juce::String& script);

    /** The page's value of an expression; void on a script error or no answer. */
    juce::var pageValue (const juce::String& expression);

    /** Polls a page expression until its JSON text is `expectedJson`. */
    bool pageValueBecomes (const juce::String& expression, const juce::String& expectedJson, int timeoutMs = kGenerousMs);

    /** Polls a page expression until it is truthy. */
    bool pageBecomesTrue (const juce::String& expression, int timeoutMs = kGenerousMs);

    /** Runs the message loop (timers, the helper's messages) until `done` or the time is up. */
    static bool pumpUntil (const std::function<bool()>& done, int timeoutMs = kGenerousMs);

    /** Waits until the editor has seen the page report ready. */
    bool waitForReadyPage();

    /** Releases and prepares the processor again, as a host does on a stop or a
        rate change: the engine starts afresh, with no analyser frame. */
    void prepareAgain (double sampleRate = kSampleRate);

    /** Renders `samples` samples of a stereo signal through the processor, as a host would. */
    void render (int samples, const std::function<float (int sampleIndex)>& signal);

    /** A parameter's value in its own units, and setting it as a host does. */
    float plainValue (const juce::String& id);
    void setPlainValue (const juce::String& id, float value);

private:
    EditorSession();
    ~EditorSession();

    struct Home;
    std::unique_ptr<Home> temporaryHome;
    std::unique_ptr<VarloAudioProcessor> instance;
    std::unique_ptr<juce::Component> window;
    std::unique_ptr<juce::AudioProcessorEditor> editorComponent;
    PluginEditorWebView* editorView = nullptr;
    int renderedSamples = 0;
};

} // namespace VarloTest
