/*
 * Checks that the embedded page and font resources match the files under the web source folder
 * byte for byte, and that PageResources::provide serves exactly those files for exactly the
 * request paths in its table. The first two tests look at BinaryData directly: the fixed resource
 * list, names, original file names, and misses for any other name. The last two go through
 * provide, comparing each served byte vector and MIME type against the file read from disk, and
 * checking that changing one response leaves later responses untouched.
 */
#include <gtest/gtest.h>
#include <BinaryData.h>

#include "editor/PageResources.h"
#include "webview/WebBrowserComponent.h"

#include <cstring>

namespace
{
// The folder comes from the VARLO_WEB_DIR build definition, and every expected byte below is read
// from it when the tests run.
const juce::File webDir (VARLO_WEB_DIR);

// A failed load is reported together with the path but still returns an empty block, so the
// caller's size check fails instead of the test stopping here.
juce::MemoryBlock fileBytes (const juce::String& relativePath)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (webDir.getChildFile (relativePath).loadFileAsData (bytes)) << relativePath;
    return bytes;
}

// The sizes are compared first, so memcmp never reads past the shorter buffer; two empty buffers
// compare equal.
bool sameBytes (const std::vector<std::byte>& served, const juce::MemoryBlock& expected)
{
    return served.size() == expected.getSize() && std::memcmp (served.data(), expected.getData(), served.size()) == 0;
}

struct ResourceRow
{
    const char* resourceName;
    const char* fileName;
    const char* sourcePath; // below web/
};

// The six embedded resources in list order, with the files they come from.
const ResourceRow kResources[] = {
    { "RajdhaniRegular_ttf", "Rajdhani-Regular.ttf", "fonts/Rajdhani-Regular.ttf" },
    { "RajdhaniMedium_ttf", "Rajdhani-Medium.ttf", "fonts/Rajdhani-Medium.ttf" },
    { "RajdhaniSemiBold_ttf", "Rajdhani-SemiBold.ttf", "fonts/Rajdhani-SemiBold.ttf" },
    { "RajdhaniBold_ttf", "Rajdhani-Bold.ttf", "fonts/Rajdhani-Bold.ttf" },
    { "Unbounded900_ttf", "Unbounded-900.ttf", "fonts/Unbounded-900.ttf" },
    { "varlowebview_html", "varlo-webview.html", "varlo-webview.html" },
};
} // namespace

TEST (EmbeddedResources, NamesListsAndBytesMatchTheSourceFiles)
{
    // This is an ASSERT so that the fixed bound of 6 in the loop never indexes past
    // namedResourceList when the count is wrong.
    ASSERT_EQ (BinaryData::namedResourceListSize, 6);

    for (int i = 0; i < 6; ++i)
    {
        const auto& row = kResources[i];
        SCOPED_TRACE (row.resourceName);
        EXPECT_STREQ (BinaryData::namedResourceList[i], row.resourceName);
        EXPECT_STREQ (BinaryData::originalFilenames[i], row.fileName);
        // Looking up by resource name has to agree with the parallel originalFilenames array
        // checked on the line above.
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (row.resourceName), row.fileName);

        // Starting at -1 shows that the lookup itself writes the size.
        int size = -1;
        const auto* data = BinaryData::getNamedResource (row.resourceName, size);
        const auto expected = fileBytes (row.sourcePath);
        // These two asserts stop the row before memcmp can read a null pointer or a buffer shorter
        // than expected.
        ASSERT_NE (data, nullptr);
        ASSERT_EQ (static_cast<size_t> (size), expected.getSize());
        EXPECT_EQ (std::memcmp (data, expected.getData(), expected.getSize()), 0);
    }

    // The page is UTF-8 HTML ending in a line feed.
    int pageSize = 0;
    const auto* page = BinaryData::getNamedResource ("varlowebview_html", pageSize);
    ASSERT_GT (pageSize, 0);
    // pageSize is at least 1 after the assert above, so pageSize - 1 is a valid index.
    EXPECT_EQ (page[pageSize - 1], '\n');
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (page, pageSize));
}

// The names differ from real resource names only by letter case or by being an original file name,
// or they are unknown, empty or null.
TEST (EmbeddedResources, OtherNamesGiveNothing)
{
    for (const char* name : { "Rajdhani-Bold.ttf", "rajdhanibold_ttf", "RAJDHANIBOLD_TTF", "unbounded900_ttf",
                              "varlowebview_HTML", "index_html", "", static_cast<const char*> (nullptr) })
    {
        SCOPED_TRACE (name == nullptr ? "(null)" : name);
        // The 12345 sentinel shows that a miss resets the size to 0 and does not leave it
        // unchanged.
        int size = 12345;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);

        // The original-filename lookup is called only with non-null names.
        if (name != nullptr)
        {
            EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (name), nullptr);
        }
    }
}

TEST (ResourceProvider, ServesExactlyTheTablePaths)
{
    // Requests are built both with this root prefix and without it, so both forms must resolve to
    // the same files.
    const auto root = VarloWeb::WebBrowserComponent::getResourceProviderRoot();
    const juce::String page ("varlo-webview.html"), bold ("fonts/Rajdhani-Bold.ttf");

    struct Row
    {
        juce::String request;
        const char* servedFile; // below web/, or nullptr for no resource
        const char* mimeType;
    };

    // A null servedFile means provide must return an empty optional. Otherwise it must return that
    // file's exact bytes with the given MIME type.
    const Row rows[] = {
        // The page: the root, the empty path, a lone "/" with or without a query.
        { root, "varlo-webview.html", "text/html" },
        { root + "?x=1", "varlo-webview.html", "text/html" },
        { "", "varlo-webview.html", "text/html" },
        { "/", "varlo-webview.html", "text/html" },
        { "/?x", "varlo-webview.html", "text/html" },
        { root + page, "varlo-webview.html", "text/html" },
        { "/" + page, "varlo-webview.html", "text/html" },
        { page, "varlo-webview.html", "text/html" },
        // Every font, with or without the root, a leading "/" or a query.
        { root + bold + "?v=2", "fonts/Rajdhani-Bold.ttf", "font/ttf" },
        { "/" + bold, "fonts/Rajdhani-Bold.ttf", "font/ttf" },
        { "/fonts/Rajdhani-Regular.ttf?x", "fonts/Rajdhani-Regular.ttf", "font/ttf" },
        { "/fonts/Rajdhani-Medium.ttf", "fonts/Rajdhani-Medium.ttf", "font/ttf" },
        { root + "fonts/Rajdhani-SemiBold.ttf", "fonts/Rajdhani-SemiBold.ttf", "font/ttf" },
        { "/fonts/Unbounded-900.ttf", "fonts/Unbounded-900.ttf", "font/ttf" },
        // Nothing else: no second slash, dot segments, case folding, decoding.
        { "//" + bold, nullptr, nullptr },
        { root + "/" + page, nullptr, nullptr },
        { root + "/" + bold, nullptr, nullptr },
        { "/fonts/../fonts/Rajdhani-Bold.ttf", nullptr, nullptr },
        { "/fonts/./Rajdhani-Bold.ttf", nullptr, nullptr },
        { "fonts/../varlo-webview.html", nullptr, nullptr },
        { "/../varlo-webview.html", nullptr, nullptr },
        { "/fonts/rajdhani-bold.ttf", nullptr, nullptr },
        { "/Fonts/Rajdhani-Bold.ttf", nullptr, nullptr },
        { "/VARLO-WEBVIEW.HTML", nullptr, nullptr },
        { "/fonts/Rajdhani%2DBold.ttf", nullptr, nullptr },
        { "/fonts%2FRajdhani-Bold.ttf", nullptr, nullptr },
        { "/varlo%2Dwebview.html", nullptr, nullptr },
        { "/Rajdhani-Bold.ttf", nullptr, nullptr },
        { "/index.html", nullptr, nullptr },
        { "/fonts/", nullptr, nullptr },
        { "/fonts/OFL-Rajdhani.txt", nullptr, nullptr },
        { "/README.md", nullptr, nullptr },
        { " /varlo-webview.html", nullptr, nullptr },
        { "/varlo-webview.html ", nullptr, nullptr },
        { "/varlo-webview.html#x", nullptr, nullptr },
        { "https://juce.backend/" + page, nullptr, nullptr },
        { "juce://juce.backend" + page, nullptr, nullptr },
        { "file:///etc/passwd", nullptr, nullptr },
        { "/etc/passwd", nullptr, nullptr },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.request.toStdString());
        const auto served = PageResources::provide (row.request);

        if (row.servedFile == nullptr)
        {
            EXPECT_FALSE (served.has_value());
            continue;
        }

        ASSERT_TRUE (served.has_value());
        EXPECT_EQ (served->mimeType, juce::String (row.mimeType));
        // The comparison is against the disk file, not the embedded copy, which checks the whole
        // path from request to file.
        EXPECT_TRUE (sameBytes (served->data, fileBytes (row.servedFile)));
    }
}

TEST (ResourceProvider, EveryRequestGetsItsOwnCopy)
{
    auto first = PageResources::provide ("/fonts/Unbounded-900.ttf");
    ASSERT_TRUE (first.has_value());
    // Overwriting the first response with zeros and then reading a second one shows that responses
    // don't share storage with each other or with the embedded data.
    first->data.assign (first->data.size(), std::byte { 0 });

    const auto second = PageResources::provide ("/fonts/Unbounded-900.ttf");
    ASSERT_TRUE (second.has_value());
    EXPECT_TRUE (sameBytes (second->data, fileBytes ("fonts/Unbounded-900.ttf")));
}
