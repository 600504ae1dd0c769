#include "webview/WebBrowserComponent.h"

#include "webview/HelperConnection.h"
#include "webview/PipeProtocol.h"

#include <cstdlib>

namespace varlo::web
{

namespace
{
// How the start-up script hands a message to the helper's script message handler.
juce::String sendToHelper()
{
    return juce::String ("(function (h) { return function (m) { h.postMessage(m); }; })(window.webkit.messageHandlers.")
         + pipe::messageHandlerName + ")";
}

std::string toStd (const juce::String& s) { return s.toStdString(); }
juce::String fromStd (const std::string& s) { return juce::String::fromUTF8 (s.data(), static_cast<int> (s.size())); }
} // namespace

WebBrowserComponent::WebBrowserComponent() : WebBrowserComponent (Options {}) {}

WebBrowserComponent::WebBrowserComponent (const Options& options)
{
    setOpaque (true);

    bridge = std::make_unique<PageBridge> (options, [this] (const juce::String& script) { runScript (script); });

    connection = std::make_unique<HelperConnection> ([this] (pipe::Frame f) { handleFrame (f); },
                                                     [this] { handleClosed(); });

    pipe::Frame init { pipe::Kind::init, 0, { toStd (bridge->getStartupScript (sendToHelper())) } };

    for (const auto& script : options.getUserScripts())
        init.fields.push_back (toStd (script));

    connection->send (init);

    const auto helper = options.getHelperExecutable() != juce::File()
                            ? options.getHelperExecutable()
                            : HelperConnection::findHelperExecutable();

    if (! connection->start (helper))
    {
        DBG ("varlo: web view helper not found or not startable: " << helper.getFullPathName());
    }
}

WebBrowserComponent::~WebBrowserComponent()
{
    // Let go of the helper's window before the helper goes away. Pending
    // evaluation callbacks are dropped unanswered: their owner is being torn down.
    embedded.reset();
    connection.reset();
    pendingEvaluations.clear();
    bridge.reset();
}

void WebBrowserComponent::goToURL (const juce::String& url)
{
    connection->send ({ pipe::Kind::navigate, 0, { toStd (url) } });
}

void WebBrowserComponent::runScript (const juce::String& script)
{
    connection->send ({ pipe::Kind::evaluate, 0, { toStd (script) } });
}

void WebBrowserComponent::evaluateJavascript (const juce::String& script, EvaluationCallback callback)
{
    if (callback == nullptr)
    {
        runScript (script);
        return;
    }

    if (! connection->isRunning())
    {
        // Keep the promise of an asynchronous answer even when there is no page.
        juce::WeakReference<WebBrowserComponent> self (this);
        juce::MessageManager::callAsync ([self, cb = std::move (callback)]
        {
            if (self.get() != nullptr)
                cb (EvaluationResult (EvaluationResult::Error { EvaluationResult::Error::Type::unknown,
                                                                "the web view is not running" }));
        });
        return;
    }

    const auto id = nextEvaluationId++;
    pendingEvaluations[id] = std::move (callback);
    connection->send ({ pipe::Kind::evaluate, id, { toStd (script) } });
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

void WebBrowserComponent::handleFrame (const pipe::Frame& frame)
{
    // Callbacks below may delete this component; check before touching it again.
    juce::WeakReference<WebBrowserComponent> self (this);

    switch (frame.kind)
    {
        case pipe::Kind::ready:
            embed (std::strtoul (frame.field (0).c_str(), nullptr, 10));
            break;

        case pipe::Kind::scriptMessage:
            bridge->handlePageMessage (fromStd (frame.field (0)));
            break;

        case pipe::Kind::resourceRequest:
            answerResource (frame.id, fromStd (frame.field (0)));
            break;

        case pipe::Kind::navigationRequest:
        {
            const auto allow = pageAboutToLoad (fromStd (frame.field (0)));

            if (self.get() != nullptr)
                connection->send ({ pipe::Kind::navigationDecision, frame.id, { allow ? "1" : "0" } });
            break;
        }

        case pipe::Kind::newWindowRequest:
            newWindowAttemptingToLoad (fromStd (frame.field (0)));
            break;

        case pipe::Kind::loadFinished:
            pageFinishedLoading (fromStd (frame.field (0)));
            break;

        case pipe::Kind::evaluateResult:
        {
            const auto it = pendingEvaluations.find (frame.id);

            if (it == pendingEvaluations.end())
                break;

            auto callback = std::move (it->second);
            pendingEvaluations.erase (it);

            if (frame.field (0) == "1")
            {
                // Empty means undefined; anything else is the page's JSON, so untrusted.
                juce::var value;
                const auto json = fromStd (frame.field (1));

                if (json.isNotEmpty() && ! PageBridge::parseUntrustedJson (json, value))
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

        case pipe::Kind::init:
        case pipe::Kind::navigate:
        case pipe::Kind::evaluate:
        case pipe::Kind::resourceResponse:
        case pipe::Kind::navigationDecision:
        default:
            break; // frames meant for the helper, or unknown: ignored
    }
}

void WebBrowserComponent::answerResource (std::uint32_t id, const juce::String& url)
{
    const auto resource = bridge->fetchResource (url);
    pipe::Frame reply { pipe::Kind::resourceResponse, id, {} };

    if (resource.has_value())
    {
        const auto* bytes = reinterpret_cast<const char*> (resource->data.data());
        reply.fields = { "200", toStd (resource->mimeType), std::string (bytes, resource->data.size()) };
    }
    else
    {
        reply.fields = { "404", "text/plain", "" };
    }

    connection->send (reply);
}

void WebBrowserComponent::handleClosed()
{
    embedded.reset();
    failPendingEvaluations ("the web view helper has quit");
    repaint();
}

void WebBrowserComponent::failPendingEvaluations (const juce::String& reason)
{
    auto pending = std::move (pendingEvaluations);
    pendingEvaluations.clear();

    for (auto& [id, callback] : pending)
        callback (EvaluationResult (EvaluationResult::Error { EvaluationResult::Error::Type::unknown, reason }));
}

void WebBrowserComponent::embed (unsigned long windowId)
{
   #if JUCE_LINUX || JUCE_BSD
    if (windowId == 0)
        return;

    auto xembed = std::make_unique<juce::XEmbedComponent> (windowId, true, false);
    addAndMakeVisible (*xembed);
    embedded = std::move (xembed);
    resized();
   #else
    juce::ignoreUnused (windowId);
   #endif
}

void WebBrowserComponent::resized()
{
    if (embedded != nullptr)
    {
        embedded->setBounds (getLocalBounds());
       #if JUCE_LINUX || JUCE_BSD
        static_cast<juce::XEmbedComponent*> (embedded.get())->updateEmbeddedBounds();
       #endif
    }
}

void WebBrowserComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff040504));
}

} // namespace varlo::web
