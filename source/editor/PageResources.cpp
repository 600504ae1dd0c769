#include "editor/PageResources.h"
#include "webview/WebBrowserComponent.h"

#if VARLO_HAS_BINARY_DATA
#include <BinaryData.h>
#endif

#include <cstring>

namespace PageResources
{
namespace
{
// Only the resource root, or else one leading "/", is removed; then the
// query is dropped. No other normalisation: a second "/", dot segments,
// percent escapes and other letter cases simply match nothing.
juce::String pathBelowRoot (const juce::String& url)
{
    const auto root = VarloWeb::WebBrowserComponent::getResourceProviderRoot();
    auto path = url.startsWith (root)      ? url.substring (root.length())
                : url.startsWithChar ('/') ? url.substring (1)
                                           : url;
    path = path.upToFirstOccurrenceOf ("?", false, false);
    return path.isEmpty() ? juce::String (kPagePath) : path;
}

std::optional<VarloWeb::Resource> copyOf (const Entry& entry)
{
#if VARLO_HAS_BINARY_DATA
    int size = 0;

    if (const auto* bytes = BinaryData::getNamedResource (entry.resourceName, size); bytes != nullptr && size > 0)
    {
        VarloWeb::Resource resource;
        resource.data.resize (static_cast<size_t> (size));
        std::memcpy (resource.data.data(), bytes, resource.data.size());
        resource.mimeType = entry.mimeType;
        return resource;
    }
#else
    juce::ignoreUnused (entry);
#endif

    return std::nullopt;
}
} // namespace

std::optional<VarloWeb::Resource> provide (const juce::String& url)
{
    const auto path = pathBelowRoot (url);

    for (const auto& entry : kPageResources)
        if (path == entry.path)
            return copyOf (entry);

    return std::nullopt;
}
} // namespace PageResources
