/*
 * Tests the answerer built by answerResourcesFrom. It replies to resource requests itself, mapping
 * URLs under Pipe::resourceRoot to provider paths and everything else to a 404, and returns
 * nothing for other frame kinds.
 */
#include "webview/ResourceAnswers.h"

#include <gtest/gtest.h>

using namespace VarloWeb;

namespace
{
// Copies the string's characters byte by byte into a Resource with the given MIME type.
Resource text (const std::string& s, const juce::String& mime)
{
    Resource r;
    for (auto c : s)
        r.data.push_back (static_cast<std::byte> (c));
    r.mimeType = mime;
    return r;
}
} // namespace

// What the helper's I/O thread answers by itself: resource requests under the
// root, from the provider, with the path the provider is always given; every
// other frame goes on to the message thread.
TEST (ResourceAnswers, RequestsUnderTheRootAreAnsweredFromTheProviderAndNothingElse)
{
    juce::StringArray asked;
    // The provider records every path it is asked for, so the test can show which URLs reached it.
    const auto answer = answerResourcesFrom ([&] (const juce::String& path) -> std::optional<Resource> {
        asked.add (path);
        if (path == "/")
            return text ("<p>page</p>", "text/html");
        if (path == "/fonts/a.ttf")
            return text ("font", "font/ttf");
        return std::nullopt;
    });

    const std::string root = Pipe::resourceRoot;
    struct Case
    {
        std::string url;
        std::string status, mime, body;
    };
    // Missing files and addresses outside the root both get a 404 with text/plain and an empty
    // body.
    const Case cases[] {
        { root, "200", "text/html", "<p>page</p>" },
        { root + "fonts/a.ttf", "200", "font/ttf", "font" },
        { root + "missing.js", "404", "text/plain", "" },
        { "https://example.com/", "404", "text/plain", "" },
        { "juce://other.host/", "404", "text/plain", "" },
    };

    std::uint32_t id = 10;
    for (const auto& c : cases)
    {
        // Ids increase per request, so each reply must carry its own request's id.
        const auto reply = answer ({ Pipe::Kind::resourceRequest, ++id, { c.url } });
        ASSERT_TRUE (reply.has_value()) << c.url;
        EXPECT_EQ (reply->kind, Pipe::Kind::resourceResponse);
        EXPECT_EQ (reply->id, id) << c.url;
        EXPECT_EQ (reply->field (0), c.status) << c.url;
        EXPECT_EQ (reply->field (1), c.mime) << c.url;
        EXPECT_EQ (reply->field (2), c.body) << c.url;
    }

    // Addresses elsewhere never reach the provider.
    EXPECT_EQ (asked, juce::StringArray ({ "/", "/fonts/a.ttf", "/missing.js" }));

    // Any non-request kind yields no reply, even with the root as its field.
    for (auto kind : { Pipe::Kind::ready, Pipe::Kind::scriptMessage, Pipe::Kind::navigationRequest, Pipe::Kind::loadFinished })
        EXPECT_FALSE (answer ({ kind, 3, { root } }).has_value());

    // A null provider yields a null answerer, not one that answers 404.
    EXPECT_EQ (answerResourcesFrom (nullptr), nullptr);
}
