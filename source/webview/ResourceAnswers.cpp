/*
 * Turns a provider's answer into the helper's resourceResponse frame, and builds the answerer that
 * serves the helper's resource requests off the message thread.
 */
#include "webview/ResourceAnswers.h"

#include "webview/PageBridge.h"

namespace VarloWeb
{

Pipe::Frame resourceReply (std::uint32_t id, const std::optional<Resource>& resource)
{
    Pipe::Frame reply { Pipe::Kind::resourceResponse, id, {} };

    // A found resource becomes the status "200", its MIME type and its raw bytes.
    if (resource.has_value())
    {
        const auto* bytes = reinterpret_cast<const char*> (resource->data.data());
        reply.fields = { "200", resource->mimeType.toStdString(), std::string (bytes, resource->data.size()) };
    }

    // A resource too large for the channel is answered like a missing one.
    if (! resource.has_value() || ! Pipe::fitsInFrame (reply))
        reply.fields = { "404", "text/plain", "" };

    return reply;
}

HelperConnection::Answerer answerResourcesFrom (ResourceProvider provider)
{
    // Without a provider there is no answerer, so an empty function is returned.
    if (provider == nullptr)
        return {};

    return [provider = std::move (provider), root = PageBridge::getResourceProviderRoot().toStdString()] (
               const Pipe::Frame& frame) -> std::optional<Pipe::Frame> {
        // Frames of other kinds get no answer here.
        if (frame.kind != Pipe::Kind::resourceRequest)
            return std::nullopt;

        const auto& url = frame.field (0);

        // rfind at position 0 tests for a prefix. A URL outside the root gets a 404 without
        // reaching the provider; root + "css/a.css" becomes "/css/a.css".
        if (url.rfind (root, 0) != 0)
            return resourceReply (frame.id, std::nullopt);

        const auto path = "/" + url.substr (root.size());
        return resourceReply (frame.id, provider (juce::String::fromUTF8 (path.data(), static_cast<int> (path.size()))));
    };
}

} // namespace VarloWeb
