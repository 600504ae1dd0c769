#include "webview/WebBrowserComponent.h"

#include "webview/HelperConnection.h"
#include "webview/HostKeys.h"
#include "webview/OnScreen.h"
#include "webview/PipeProtocol.h"
#include "webview/ResourceAnswers.h"
#include "webview/SpareHelper.h"
#include "webview/UntrustedJson.h"
#include "webview/XErrorTrap.h"

#include <cstdlib>

namespace VarloWeb
{

namespace
{
// How the start-up script hands a message to the helper's script message handler.
juce::String sendToHelper()
{
    return juce::String ("(function (h) { return function (m) { h.postMessage(m); }; })(window.webkit.messageHandlers.")
           + Pipe::messageHandlerName + ")";
}

std::string toStd (const juce::String& s) { return s.toStdString(); }
juce::String fromStd (const std::string& s) { return juce::String::fromUTF8 (s.data(), static_cast<int> (s.size())); }
} // namespace

WebBrowserComponent::WebBrowserComponent() : WebBrowserComponent (Options {}) {}

WebBrowserComponent::WebBrowserComponent (const Options& options)
{
    setOpaque (true);

    bridge = std::make_unique<PageBridge> (options, [this] (const juce::String& script) { runScript (script); });

    initFields.push_back (toStd (bridge->getStartupScript (sendToHelper())));

    for (const auto& script : options.getUserScripts())
        initFields.push_back (toStd (script));

    helperExecutable = options.getHelperExecutable() != juce::File()
                           ? options.getHelperExecutable()
                           : HelperConnection::findHelperExecutable();
    evaluationTimeoutMs = options.getEvaluationTimeout();

    if (options.isResourceProviderThreadSafe())
        resourceAnswerer = answerResourcesFrom (options.getResourceProvider());
    keepPageLoadedWhenHidden = options.keepsPageLoadedWhenBrowserIsHidden();
    startHelper();

    if (! keepPageLoadedWhenHidden)
        visibilityTimer.startTimer (visibilityCheckMs);
}

WebBrowserComponent::~WebBrowserComponent()
{
    // Let go of the helper's window before the helper goes away, so no X call
    // ever meets it destroyed. Pending evaluation callbacks are dropped
    // unanswered: their owner is being torn down.
    visibilityTimer.stopTimer();
    evaluationTimer.stopTimer();
    releaseEmbeddedWindow();
    connection.reset();
    pendingEvaluations.clear();
    bridge.reset();
}

void WebBrowserComponent::startHelper()
{
    auto onFrame = [this] (Pipe::Frame f) { handleFrame (f); };
    auto onClosed = [this] { handleClosed(); };
    const Pipe::Frame init { Pipe::Kind::init, 0, initFields };

    // A spare has GTK, WebKit and its web process up already: the page starts
    // loading at once.
    if ((connection = SpareHelper::take (helperExecutable)) != nullptr)
    {
        connection->setAnswerer (resourceAnswerer);
        connection->setHandlers (std::move (onFrame), std::move (onClosed));
        connection->send (init);
    }
    else
    {
        connection = std::make_unique<HelperConnection> (std::move (onFrame), std::move (onClosed));
        connection->setAnswerer (resourceAnswerer);
        connection->send (init);

        if (! connection->start (helperExecutable))
        {
            DBG ("varlo: web view helper not found or not startable: " << helperExecutable.getFullPathName());
            gaveUpOnHelper = true;
            repaint();
            return;
        }
    }

    if (currentUrl.isNotEmpty())
        connection->send (navigationTo (currentUrl));
}

Pipe::Frame WebBrowserComponent::navigationTo (const juce::String& url)
{
    // Decided here, on the message thread, as the navigation starts: the helper
    // then loads the page without asking the message thread again.
    const auto allow = pageAboutToLoad (url);
    return { Pipe::Kind::navigate, 0, { toStd (url), allow ? "1" : "0" } };
}

void WebBrowserComponent::send (const Pipe::Frame& frame)
{
    // No helper while the page is unloaded for a hidden browser.
    if (connection != nullptr)
        connection->send (frame);
}

void WebBrowserComponent::goToURL (const juce::String& url)
{
    // Kept, so that a restarted helper, or the browser shown again, shows the same page.
    currentUrl = url;

    if (connection != nullptr)
        send (navigationTo (url));
}

void WebBrowserComponent::runScript (const juce::String& script)
{
    send ({ Pipe::Kind::evaluate, 0, { toStd (script) } });
}

void WebBrowserComponent::evaluateJavascript (const juce::String& script, EvaluationCallback callback)
{
    if (callback == nullptr)
    {
        runScript (script);
        return;
    }

    if (connection == nullptr || ! connection->isRunning())
    {
        // Keep the promise of an asynchronous answer even when there is no page.
        juce::WeakReference<WebBrowserComponent> self (this);
        juce::MessageManager::callAsync ([self, cb = std::move (callback)] {
            if (self.get() != nullptr)
                cb (EvaluationResult (EvaluationResult::Error { EvaluationResult::Error::Type::unknown,
                                                                "the web view is not running" }));
        });
        return;
    }

    const auto id = nextEvaluationId++;
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (evaluationTimeoutMs);
    pendingEvaluations[id] = { std::move (callback), deadline };
    connection->send ({ Pipe::Kind::evaluate, id, { toStd (script) } });

    if (! evaluationTimer.isTimerRunning())
        evaluationTimer.startTimer (juce::jlimit (10, 250, evaluationTimeoutMs / 4));
}

void WebBrowserComponent::failOverdueEvaluations()
{
    const auto now = juce::Time::getMillisecondCounter();
    std::vector<EvaluationCallback> overdue;

    for (auto it = pendingEvaluations.begin(); it != pendingEvaluations.end();)
    {
        // Wrap-safe: the deadline lies in the past when now - deadline is "small".
        if (now - it->second.deadline < 0x80000000u)
        {
            overdue.push_back (std::move (it->second.callback));
            it = pendingEvaluations.erase (it);
        }
        else
        {
            ++it;
        }
    }

    if (pendingEvaluations.empty())
        evaluationTimer.stopTimer();

    failEvaluations (std::move (overdue), "the web view did not answer in time");
}

void WebBrowserComponent::failEvaluations (std::vector<EvaluationCallback> callbacks, const juce::String& reason)
{
    // A callback may delete this component; the rest are then dropped unanswered.
    juce::WeakReference<WebBrowserComponent> self (this);

    for (auto& callback : callbacks)
    {
        if (self.get() == nullptr)
            return;

        callback (EvaluationResult (EvaluationResult::Error { EvaluationResult::Error::Type::unknown, reason }));
    }
}

void WebBrowserComponent::emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& payload)
{
    bridge->emitEvent (eventId, payload);
}

bool WebBrowserComponent::pageAboutToLoad (const juce::String&) { return true; }
void WebBrowserComponent::pageFinishedLoading (const juce::String&) {}
void WebBrowserComponent::newWindowAttemptingToLoad (const juce::String&) {}

int WebBrowserComponent::getHelperProcessId() const
{
    return connection != nullptr && connection->isRunning() ? connection->getProcessId() : -1;
}

void WebBrowserComponent::handleFrame (const Pipe::Frame& frame)
{
    // Callbacks below may delete this component; check before touching it again.
    juce::WeakReference<WebBrowserComponent> self (this);

    switch (frame.kind)
    {
        case Pipe::Kind::ready:
            embed (std::strtoul (frame.field (0).c_str(), nullptr, 10));
            break;

        case Pipe::Kind::scriptMessage:
            bridge->handlePageMessage (fromStd (frame.field (0)));
            break;

        case Pipe::Kind::resourceRequest:
            answerResource (frame.id, fromStd (frame.field (0)));
            break;

        case Pipe::Kind::navigationRequest:
        {
            const auto allow = pageAboutToLoad (fromStd (frame.field (0)));

            if (self.get() != nullptr)
                send ({ Pipe::Kind::navigationDecision, frame.id, { allow ? "1" : "0" } });
            break;
        }

        case Pipe::Kind::newWindowRequest:
            newWindowAttemptingToLoad (fromStd (frame.field (0)));
            break;

        case Pipe::Kind::loadFinished:
            pageFinishedLoading (fromStd (frame.field (0)));
            break;

        case Pipe::Kind::pageUnloaded:
            bridge->pageUnloaded();
            break;

        case Pipe::Kind::hostKey:
            deliverHostKey (frame);
            break;

        case Pipe::Kind::evaluateResult:
        {
            const auto it = pendingEvaluations.find (frame.id);

            if (it == pendingEvaluations.end())
                break;

            auto callback = std::move (it->second.callback);
            pendingEvaluations.erase (it);

            if (frame.field (0) == "1")
            {
                // Empty means undefined; anything else is the page's JSON, so untrusted.
                juce::var value;
                const auto json = fromStd (frame.field (1));

                if (json.isNotEmpty() && ! UntrustedJson::parse (json, value))
                    callback (EvaluationResult (EvaluationResult::Error { EvaluationResult::Error::Type::unsupportedReturnType,
                                                                          "the result could not be read" }));
                else
                    callback (EvaluationResult (value));
            }
            else
            {
                callback (EvaluationResult (EvaluationResult::Error { EvaluationResult::Error::Type::javascriptException,
                                                                      fromStd (frame.field (1)) }));
            }
            break;
        }

        case Pipe::Kind::init:
        case Pipe::Kind::navigate:
        case Pipe::Kind::evaluate:
        case Pipe::Kind::resourceResponse:
        case Pipe::Kind::navigationDecision:
        default:
            break; // frames meant for the helper, or unknown: ignored
    }
}

void WebBrowserComponent::answerResource (std::uint32_t id, const juce::String& url)
{
    send (resourceReply (id, bridge->fetchResource (url)));
}

void WebBrowserComponent::handleClosed()
{
    // Callbacks below may delete this component; check before touching it again.
    juce::WeakReference<WebBrowserComponent> self (this);

    releaseEmbeddedWindow();
    bridge->pageUnloaded();

    if (self.get() == nullptr)
        return;

    failPendingEvaluations ("the web view helper has quit");

    if (self.get() == nullptr)
        return;

    if (helperRestarts < maxHelperRestarts)
    {
        ++helperRestarts;
        startHelper();
    }
    else
    {
        gaveUpOnHelper = true;
    }

    repaint();
}

void WebBrowserComponent::failPendingEvaluations (const juce::String& reason)
{
    std::vector<EvaluationCallback> pending;

    for (auto& [id, evaluation] : pendingEvaluations)
        pending.push_back (std::move (evaluation.callback));

    pendingEvaluations.clear();
    evaluationTimer.stopTimer();
    failEvaluations (std::move (pending), reason);
}

juce::String WebBrowserComponent::getUnavailableMessage()
{
    return "The editor's display could not be started.\nClose and reopen the editor to try again.";
}

void WebBrowserComponent::embed (unsigned long windowId)
{
#if JUCE_LINUX || JUCE_BSD
    if (windowId == 0)
        return;

    // The helper's window may be gone by now (a helper that just died): its
    // errors must not reach the host's X error handler.
    if (quietWhileEmbedded == nullptr)
        quietWhileEmbedded = std::make_shared<QuietJuceXErrors>();

    callWithXErrorsTrapped ([&] {
        auto xembed = std::make_unique<juce::XEmbedComponent> (windowId, true, false);
        addAndMakeVisible (*xembed);
        embedded = std::move (xembed);
        resized();
    });
#else
    juce::ignoreUnused (windowId);
#endif
}

void WebBrowserComponent::resized()
{
    if (embedded == nullptr)
        return;

    callWithXErrorsTrapped ([this] {
        embedded->setBounds (getLocalBounds());
#if JUCE_LINUX || JUCE_BSD
        static_cast<juce::XEmbedComponent*> (embedded.get())->updateEmbeddedBounds();
#endif
    });
}

void WebBrowserComponent::releaseEmbeddedWindow()
{
    if (embedded == nullptr)
        return;

    // Taken out of this component, the embedding unmaps the helper's window and
    // hands it back to the root; a helper that died has taken its window with it.
    callWithXErrorsTrapped ([this] { removeChildComponent (embedded.get()); });

    // JUCE's embedding answers some of the helper window's X events with a call
    // of its own posted to the message queue, which must not outlive it: it goes
    // after whatever it posted (the queue keeps its order).
    std::shared_ptr<juce::Component> released (embedded.release());
    juce::MessageManager::callAsync ([released, quiet = std::move (quietWhileEmbedded)]() mutable {
        // The trap waits for the server's answer to every call made so far, so
        // the quiet lease goes only after the last error it may have to swallow.
        callWithXErrorsTrapped ([&released] { released.reset(); });
        quiet.reset();
    });
}

void WebBrowserComponent::visibilityChanged()
{
    checkVisibility (false);
}

void WebBrowserComponent::parentHierarchyChanged()
{
    checkVisibility (false);
}

void WebBrowserComponent::checkVisibility (bool countHidden)
{
    if (keepPageLoadedWhenHidden || gaveUpOnHelper)
        return;

    if (isOnScreen (*this))
    {
        shownOnce = true;
        hiddenChecks = 0;

        if (pageUnloadedWhileHidden)
        {
            pageUnloadedWhileHidden = false;
            // The spare if one is ready: the page loads afresh and asks the host for its state.
            startHelper();
            repaint();
        }

        return;
    }

    // A browser never shown keeps what it loads (a host may show an editor a
    // while after making it); a host's window being unmapped for a moment
    // (a reparenting, a resize) does not count.
    if (countHidden && shownOnce && ! pageUnloadedWhileHidden && ++hiddenChecks >= hiddenChecksBeforeUnload)
        unloadHiddenPage();
}

void WebBrowserComponent::unloadHiddenPage()
{
    // Callbacks below may delete this component; check before touching it again.
    juce::WeakReference<WebBrowserComponent> self (this);

    pageUnloadedWhileHidden = true;
    hiddenChecks = 0;
    releaseEmbeddedWindow();
    // The helper quits with its page, its web process and all it drew.
    connection.reset();
    bridge->pageUnloaded();

    if (self.get() == nullptr)
        return;

    failPendingEvaluations ("the page is not loaded while the browser is hidden");

    if (self.get() != nullptr)
        repaint();
}

void WebBrowserComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000u | Pipe::blankRgb));

    // A window shown again is exposed, and painted, before the next look at
    // whether it is on screen: looking now starts the page that much sooner.
    // Not posted for later: in LV2 hosts that would wait for the host's next
    // idle call.
    if (pageUnloadedWhileHidden)
        checkVisibility (false);

    if (gaveUpOnHelper)
    {
        g.setColour (juce::Colour (0xffd8dcd8));
        g.setFont (15.0f);
        g.drawFittedText (getUnavailableMessage(), getLocalBounds().reduced (24), juce::Justification::centred, 4);
    }
}

void WebBrowserComponent::deliverHostKey (const Pipe::Frame& frame)
{
    const auto keysym = std::strtoul (frame.field (0).c_str(), nullptr, 10);
    const auto state = static_cast<unsigned int> (std::strtoul (frame.field (1).c_str(), nullptr, 10));
    sendKeyToHostWindow (*this, keysym, state, frame.field (2) == "1");
}

} // namespace VarloWeb
