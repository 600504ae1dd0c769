#include "EditorTestSupport.h"

#include "core/PluginProcessor.h"
#include "editor/EditorSize.h"
#include "editor/PluginEditorWebView.h"

#include <gtest/gtest.h>

#include <climits>

using namespace EditorSettings;
using varlo_test::TemporaryHome;

namespace
{
struct SizeCase
{
    int storedWidth, storedHeight;
    EditorSize expected;
};

void writeSettings (const juce::File& file, const juce::String& text)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (text));
}

juce::String settingsXml (const juce::String& width, const juce::String& height)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
           "  <VALUE name=\"editorWidth\" val=\"" + width + "\"/>\n"
           "  <VALUE name=\"editorHeight\" val=\"" + height + "\"/>\n</PROPERTIES>\n";
}

EditorSize sizeOf (const juce::Component& c) { return { c.getWidth(), c.getHeight() }; }

/** The size in the file as written on disk, without the editor's help. */
EditorSize sizeOnDisk (const juce::File& file)
{
    const auto xml = juce::parseXML (file);
    if (xml == nullptr)
        return { -1, -1 };

    EditorSize size { -1, -1 };
    for (auto* value : xml->getChildIterator())
    {
        if (value->getStringAttribute ("name") == kWidthKey)
            size.width = value->getStringAttribute ("val").getIntValue();
        if (value->getStringAttribute ("name") == kHeightKey)
            size.height = value->getStringAttribute ("val").getIntValue();
    }
    return size;
}
} // namespace

TEST (EditorSize, StoredSizeRule)
{
    const SizeCase cases[] = {
        { 500, 1, { 640, 472 } },       // 471.5 rounds up
        { 500, 99999, { 640, 472 } },
        { 3000, 10, { 2560, 1886 } },
        { 1000, 5, { 1000, 737 } },     // the stored height never sets the size
        { 1600, 1200, { 1600, 1179 } },
        { 1280, 943, { 1280, 943 } },
        { 0, 943, { 1280, 943 } },
        { 1000, 0, { 1280, 943 } },
        { -5, 700, { 1280, 943 } },
        { 1000, -1, { 1280, 943 } },
        { INT_MAX, INT_MAX, { 2560, 1886 } },
        { INT_MIN, 700, { 1280, 943 } },
    };

    for (const auto& c : cases)
    {
        const auto size = sizeFromStored (c.storedWidth, c.storedHeight);
        EXPECT_EQ (size.width, c.expected.width) << c.storedWidth << " x " << c.storedHeight;
        EXPECT_EQ (size.height, c.expected.height) << c.storedWidth << " x " << c.storedHeight;
    }
}

TEST (EditorSize, StoredFilesIncludingGarbage)
{
    TemporaryHome home;
    const auto file = home.settingsFile();
    EXPECT_TRUE (file.isAChildOf (home.folder()));
    EXPECT_TRUE (file.getFullPathName().endsWith ("/.config/Dorvane/Varlo/settings.xml"));

    struct FileCase
    {
        const char* what;
        juce::String text;
        EditorSize expected;
    };

    const FileCase cases[] = {
        { "no file", {}, { 1280, 943 } },
        { "500", settingsXml ("500", "400"), { 640, 472 } },
        { "3000", settingsXml ("3000", "2000"), { 2560, 1886 } },
        { "1000 x 5", settingsXml ("1000", "5"), { 1000, 737 } },
        { "0", settingsXml ("0", "943"), { 1280, 943 } },
        { "letters", settingsXml ("wide", "tall"), { 1280, 943 } },
        { "digits beyond int", settingsXml ("99999999999999999999999", "1"), { 2560, 1886 } },
        { "negative beyond int", settingsXml ("-99999999999999999999999", "1"), { 1280, 943 } },
        { "number then text", settingsXml ("1000px", "1"), { 1000, 737 } },
        { "height missing", "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"editorWidth\" val=\"1000\"/></PROPERTIES>", { 1000, 737 } },
        { "key case differs", "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"EDITORWIDTH\" val=\"1000\"/></PROPERTIES>", { 1280, 943 } },
        { "not XML", "\x01\x02 garbage <<<", { 1280, 943 } },
        { "empty file", " ", { 1280, 943 } },
        { "other root", "<?xml version=\"1.0\"?><SOMETHING/>", { 1280, 943 } },
    };

    for (const auto& c : cases)
    {
        file.deleteFile();
        if (c.text.isNotEmpty())
            writeSettings (file, c.text);

        EXPECT_EQ (readStoredSize (file), c.expected) << c.what;

        VarloAudioProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        EXPECT_EQ (sizeOf (*editor), c.expected) << c.what;
    }
}

TEST (EditorSize, SizeSurvivesAResizeClosedWithinTheSaveDelay)
{
    TemporaryHome home;
    const auto file = home.settingsFile();
    VarloAudioProcessor processor;

    // No file: the default size, written back when the editor closes.
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        EXPECT_EQ (sizeOf (*editor), (EditorSize { 1280, 943 }));
        EXPECT_FALSE (file.exists()) << "saved only after the delay or on closing";
    }
    EXPECT_EQ (sizeOnDisk (file), (EditorSize { 1280, 943 }));

    // The host drags the right edge to 1600: the constrainer keeps the aspect ratio.
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto* constrainer = editor->getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        EXPECT_TRUE (editor->isResizable());

        auto bounds = juce::Rectangle<int> (0, 0, 1600, 1200);
        constrainer->checkBounds (bounds, editor->getBounds(), {}, false, false, false, true);
        editor->setBounds (bounds);
        EXPECT_EQ (sizeOf (*editor), (EditorSize { 1600, 1179 }));

        auto tooSmall = juce::Rectangle<int> (0, 0, 100, 80);
        constrainer->checkBounds (tooSmall, editor->getBounds(), {}, false, false, false, true);
        EXPECT_GE (tooSmall.getWidth(), kMinWidth);
        EXPECT_GE (tooSmall.getHeight(), kMinHeight);

        auto web = dynamic_cast<PluginEditorWebView*> (editor.get());
        ASSERT_NE (web, nullptr);
        ASSERT_NE (web->getWebView(), nullptr);
        EXPECT_EQ (web->getWebView()->getBounds(), editor->getLocalBounds()) << "the web view fills the editor";

        EXPECT_EQ (sizeOnDisk (file), (EditorSize { 1280, 943 })) << "not yet saved";
        // Closed at once, well inside the 3 s save delay.
    }
    EXPECT_EQ (sizeOnDisk (file), (EditorSize { 1600, 1179 }));

    std::unique_ptr<juce::AudioProcessorEditor> next (processor.createEditor());
    EXPECT_EQ (sizeOf (*next), (EditorSize { 1600, 1179 }));
}

TEST (EditorSize, TwoInstancesShareTheLastSavedSize)
{
    TemporaryHome home;
    VarloAudioProcessor first, second;

    auto a = std::unique_ptr<juce::AudioProcessorEditor> (first.createEditor());
    auto b = std::unique_ptr<juce::AudioProcessorEditor> (second.createEditor());
    a->setSize (800, 589);
    b->setSize (2000, 1473);
    a.reset();
    b.reset();

    std::unique_ptr<juce::AudioProcessorEditor> next (first.createEditor());
    EXPECT_EQ (sizeOf (*next), (EditorSize { 2000, 1473 }));
}
