/*
 * Holds one shared test session: a processor instance prepared at kSampleRate and kBlockSize, its
 * web editor shown in a desktop window, all under a temporary home folder. open() and close()
 * create and destroy the single global instance that get() returns. Page helpers send a script to
 * the editor's web view and pump messages until the answer arrives. Audio helpers feed the
 * instance blocks of a test signal, and parameter helpers read and set values in plain units.
 */
#include "EditorSession.h"
#include "../EditorTestSupport.h"
#include "../../webview/TestSupport.h"

namespace VarloTest
{

namespace
{
// Null until open() and again after close(); get() asserts that it is set.
EditorSession* session = nullptr;
}

struct EditorSession::Home
{
    TemporaryHome home;
};

EditorSession& EditorSession::get()
{
    jassert (session != nullptr);
    return *session;
}

void EditorSession::open()
{
    // Opening twice keeps the running session, and close() with none open deletes null, which does
    // nothing.
    if (session == nullptr)
        session = new EditorSession();
}

void EditorSession::close()
{
    delete session;
    session = nullptr;
}

EditorSession::EditorSession()
    : temporaryHome (std::make_unique<Home>()),
      instance (std::make_unique<VarloAudioProcessor>())
{
    instance->setRateAndBufferSizeDetails (kSampleRate, kBlockSize);
    instance->prepareToPlay (kSampleRate, kBlockSize);

    editorComponent.reset (instance->createEditorIfNeeded());
    // A non-owning view of the same editor; the other helpers rely on it being a
    // PluginEditorWebView.
    editorView = dynamic_cast<PluginEditorWebView*> (editorComponent.get());
    jassert (editorView != nullptr);

    window = std::make_unique<juce::Component>();
    window->setSize (editorComponent->getWidth(), editorComponent->getHeight());
    window->addAndMakeVisible (*editorComponent);
    window->addToDesktop (0);
    window->setVisible (true);
}

EditorSession::~EditorSession()
{
    // As a host closes it: the editor goes (telling its processor), then the instance.
    editorComponent.reset();
    window.reset();
    // Pairs with the prepareToPlay in the constructor or in prepareAgain before the instance is
    // destroyed.
    instance->releaseResources();
    instance.reset();
}

const juce::File& EditorSession::home() const
{
    return temporaryHome->home.folder();
}

bool EditorSession::pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    return VarloWeb::Test::pumpMessagesUntil (done, timeoutMs);
}

std::optional<VarloWeb::WebBrowserComponent::EvaluationResult> EditorSession::evaluate (const juce::String& script)
{
    std::optional<VarloWeb::WebBrowserComponent::EvaluationResult> answer;
    auto* webView = editorView != nullptr ? editorView->getWebView() : nullptr;

    if (webView == nullptr)
        return answer;

    // The flag outlives a timed-out wait: a late answer must not write to a dead stack frame.
    auto slot = std::make_shared<std::optional<VarloWeb::WebBrowserComponent::EvaluationResult>>();
    webView->evaluateJavascript (script, [slot] (VarloWeb::WebBrowserComponent::EvaluationResult r) { *slot = std::move (r); });
    // On a timeout the slot is still empty, so the caller gets nullopt.
    pumpUntil ([&] { return slot->has_value(); });
    return *slot;
}

juce::var EditorSession::pageValue (const juce::String& expression)
{
    const auto answer = evaluate (expression);
    // A script error, a null result or no answer at all gives a void var.
    return answer.has_value() && answer->getResult() != nullptr ? *answer->getResult() : juce::var();
}

bool EditorSession::pageValueBecomes (const juce::String& expression, const juce::String& expectedJson, int timeoutMs)
{
    // Each poll runs the script again and compares JSON text, so a string must be expected quoted,
    // as "\"stored\"".
    return pumpUntil ([&] { return juce::JSON::toString (pageValue (expression), true) == expectedJson; }, timeoutMs);
}

bool EditorSession::pageBecomesTrue (const juce::String& expression, int timeoutMs)
{
    // Truthiness becomes a number: "x > 2" is sent as "(x > 2)?1:0" and passes once it answers 1.
    return pageValueBecomes ("(" + expression + ")?1:0", "1", timeoutMs);
}

bool EditorSession::waitForReadyPage()
{
    return pumpUntil ([this] { return editorView->getPageFeed().isPageReady(); });
}

void EditorSession::prepareAgain (double sampleRate)
{
    instance->releaseResources();
    instance->setRateAndBufferSizeDetails (sampleRate, kBlockSize);
    instance->prepareToPlay (sampleRate, kBlockSize);
}

void EditorSession::render (int samples, const std::function<float (int)>& signal)
{
    juce::AudioBuffer<float> buffer (2, kBlockSize);
    juce::MidiBuffer midi;

    for (int done = 0; done < samples; done += kBlockSize)
    {
        // The last block may be short: were kBlockSize 256, 600 samples would go as 256, 256 and
        // 88.
        const auto n = std::min (kBlockSize, samples - done);
        // Avoiding reallocation, the buffer shrinks for a short block without touching the
        // allocated storage.
        buffer.setSize (2, n, false, false, true);

        for (int i = 0; i < n; ++i)
        {
            // The index continues across calls, so successive renders carry one continuous signal,
            // the same on both channels.
            const auto x = signal (renderedSamples + i);
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }

        instance->processBlock (buffer, midi);
        renderedSamples += n;
    }
}

float EditorSession::plainValue (const juce::String& id)
{
    auto* p = instance->apvts.getParameter (id);
    return p->convertFrom0to1 (p->getValue());
}

void EditorSession::setPlainValue (const juce::String& id, float value)
{
    auto* p = instance->apvts.getParameter (id);
    // The gesture brackets the change as a user edit would.
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 (value));
    p->endChangeGesture();
}

} // namespace VarloTest
