/*
 * Tests the editor's size rules: a stored width becomes a size of the fixed 1280:943 shape clamped
 * between 640 x 472 and 2560 x 1886; a size is fitted into an area or a screen's work area; and
 * the constrainer takes a host's area as given but keeps the shape when an edge is dragged. File
 * tests write settings XML into a temporary home, open real editors from a processor and read back
 * what each editor saves when its scope ends. Expected opening and saved sizes go through
 * openingSize and sizeToSave for this machine's screen, so the tests hold with or without one.
 */
#include "EditorTestSupport.h"

#include "core/PluginProcessor.h"
#include "editor/EditorConstrainer.h"
#include "editor/EditorScreen.h"
#include "editor/EditorSize.h"
#include "editor/PluginEditorWebView.h"

#include <gtest/gtest.h>

#include <climits>

using namespace EditorSettings;
using VarloTest::TemporaryHome;

namespace EditorSettings
{
// Found by argument lookup, so sizes print in failure messages.
std::ostream& operator<< (std::ostream& out, EditorSize size) { return out << size.width << " x " << size.height; }

// An empty optional prints as "no work area", so cases with no screen read clearly in failures.
std::ostream& operator<< (std::ostream& out, std::optional<EditorSize> size)
{
    return size.has_value() ? out << *size : out << "no work area";
}
} // namespace EditorSettings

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

// Takes the values as text, so letters, over-long digit strings and trailing units can be written
// as the editor would find them.
juce::String settingsXml (const juce::String& width, const juce::String& height)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
           "  <VALUE name=\"editorWidth\" val=\""
           + width + "\"/>\n"
                     "  <VALUE name=\"editorHeight\" val=\""
           + height + "\"/>\n</PROPERTIES>\n";
}

EditorSize sizeOf (const juce::Component& c) { return { c.getWidth(), c.getHeight() }; }

/** What an editor opens at on this machine's screen (the unit suite may run with or without one). */
EditorSize openedHere (EditorSize stored) { return openingSize (stored, workAreaForNewEditor()); }

/** What an editor that is on no screen yet saves for an area. */
EditorSize savedHere (EditorSize area)
{
    const juce::Component offScreen;
    return sizeToSave (area, workAreaAround (offScreen));
}

// A size fits only if it leaves room for the host's frame on both axes, not just inside the raw
// work area.
bool fitsWorkArea (EditorSize size, EditorSize workArea)
{
    return size.width <= workArea.width - kHostFrameWidth && size.height <= workArea.height - kHostFrameHeight;
}

/** The size in the file as written on disk, without the editor's help. */
EditorSize sizeOnDisk (const juce::File& file)
{
    // A file that does not parse gives -1 x -1, which no expected size matches.
    const auto xml = juce::parseXML (file);
    if (xml == nullptr)
        return { -1, -1 };

    // A key that is absent keeps its -1, so a missing height shows up in comparisons.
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

// Only the width decides: it is clamped, and the height follows from it; a width of 500 clamps to
// 640, whose height 640 x 943 / 1280 = 471.5 rounds up to 472. Zero and negative widths and
// heights fall back to 1280 x 943, and INT_MAX clamps to the maximum.
TEST (EditorSize, StoredSizeRule)
{
    const SizeCase cases[] = {
        { 500, 1, { 640, 472 } }, // 471.5 rounds up
        { 500, 99999, { 640, 472 } },
        { 3000, 10, { 2560, 1886 } },
        { 1000, 5, { 1000, 737 } }, // the stored height never sets the size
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

// Each file is checked twice: by reading it directly, and by the size a real editor opens at.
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
        // Deleted before each case, so the "no file" case never sees an earlier case's file.
        file.deleteFile();
        if (c.text.isNotEmpty())
            writeSettings (file, c.text);

        EXPECT_EQ (readStoredSize (file), c.expected) << c.what;

        VarloAudioProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        // Compared through openedHere, since a small screen may shrink the stored size on opening.
        EXPECT_EQ (sizeOf (*editor), openedHere (c.expected)) << c.what;
    }
}

// The editor saves after a delay or when it closes; this test closes it inside the delay and
// expects the size still written.
TEST (EditorSize, SizeSurvivesAResizeClosedWithinTheSaveDelay)
{
    TemporaryHome home;
    const auto file = home.settingsFile();
    VarloAudioProcessor processor;

    // No file: the default size, written back when the editor closes.
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        EXPECT_EQ (sizeOf (*editor), openedHere ({ 1280, 943 }));
        EXPECT_FALSE (file.exists()) << "saved only after the delay or on closing";
    }
    // The first editor's scope has ended, so its default size is now on disk.
    EXPECT_EQ (sizeOnDisk (file), openedHere ({ 1280, 943 }));

    // The host drags the right edge to 1600: the constrainer keeps the aspect ratio.
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        auto* constrainer = editor->getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        EXPECT_TRUE (editor->isResizable());

        // Only the right edge counts as stretched, so the width 1600 wins and the height follows:
        // 1600 x 943 / 1280 = 1178.75, rounded to 1179.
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

        // The resize has not reached the file yet, since neither the delay has passed nor the
        // editor closed.
        EXPECT_EQ (sizeOnDisk (file), openedHere ({ 1280, 943 })) << "not yet saved";
        // Closed at once, well inside the 3 s save delay.
    }
    // What is written is the resized size as sizeToSave adjusts it for the work area, not the raw
    // 1600 x 1179.
    const auto saved = savedHere ({ 1600, 1179 });
    EXPECT_EQ (sizeOnDisk (file), saved);

    std::unique_ptr<juce::AudioProcessorEditor> next (processor.createEditor());
    EXPECT_EQ (sizeOf (*next), openedHere (saved));
}

// The last editor to close writes last, so 2000 x 1473 from b wins over a's size for every
// processor.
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
    EXPECT_EQ (sizeOf (*next), openedHere ({ 2000, 1473 }));
}

// Fitting finds the largest size of the fixed shape inside an area: 1560 x 1060 is limited by
// height, 1060 x 1280 / 943 = 1438.8, so the width becomes 1439.
TEST (EditorSize, FitInsideAnArea)
{
    struct FitCase
    {
        const char* what;
        EditorSize area, expected;
    };

    const FitCase cases[] = {
        { "the design size", { 1280, 943 }, { 1280, 943 } },
        { "of the page's shape", { 1560, 1149 }, { 1560, 1149 } },
        { "wider than the page", { 1560, 1060 }, { 1439, 1060 } },
        { "much wider", { 2560, 1000 }, { 1358, 1000 } },
        { "taller than the page", { 1300, 1060 }, { 1300, 958 } },
        { "much taller", { 900, 2000 }, { 900, 663 } },
        { "smaller than the minimum", { 500, 400 }, { 640, 472 } },
        { "narrower than the minimum only", { 600, 1000 }, { 640, 472 } },
        { "nothing", { 0, 0 }, { 640, 472 } },
        { "negative", { -10, -10 }, { 640, 472 } },
        { "larger than the maximum", { 5000, 5000 }, { 2560, 1886 } },
        { "beyond int arithmetic", { INT_MAX, INT_MAX }, { 2560, 1886 } },
    };

    for (const auto& c : cases)
    {
        const auto size = fitInside (c.area);
        EXPECT_EQ (size, c.expected) << c.what << ": " << size;
        EXPECT_EQ (size.height, heightForWidth (size.width)) << c.what;

        // Never larger than the area, unless the area is below the minimum.
        if (c.area.width >= kMinWidth && c.area.height >= kMinHeight)
        {
            EXPECT_LE (size.width, c.area.width) << c.what;
            EXPECT_LE (size.height, c.area.height) << c.what;
            // And the largest such: one pixel wider no longer fits (or is over the maximum).
            EXPECT_TRUE (size.width == kMaxWidth || size.width == c.area.width
                         || heightForWidth (size.width + 1) > c.area.height)
                << c.what;
        }
    }
}

// A stored size is shrunk to fit the work area minus the host frame: the maximum on a 1600 x 1100
// screen opens at 1406 x 1036. With no screen known, the stored size is kept.
TEST (EditorSize, OpeningSizeFitsTheScreen)
{
    struct OpenCase
    {
        const char* what;
        EditorSize stored;
        std::optional<EditorSize> workArea;
        EditorSize expected;
    };

    const OpenCase cases[] = {
        { "stored maximum on a 1600 x 1100 screen", { 2560, 1886 }, EditorSize { 1600, 1100 }, { 1406, 1036 } },
        { "a clipped size saved by an older editor", sizeFromStored (1560, 1174), EditorSize { 1600, 1100 }, { 1406, 1036 } },
        { "the design size on a 1600 x 1100 screen", { 1280, 943 }, EditorSize { 1600, 1100 }, { 1280, 943 } },
        { "stored maximum on a 1920 x 1080 screen", { 2560, 1886 }, EditorSize { 1920, 1080 }, { 1379, 1016 } },
        { "the design size on a 1920 x 1080 screen", { 1280, 943 }, EditorSize { 1920, 1080 }, { 1280, 943 } },
        { "the design size on a 1920 x 1080 screen with a panel", { 1280, 943 }, EditorSize { 1920, 1040 }, { 1280, 943 } },
        { "stored maximum on a 4K screen", { 2560, 1886 }, EditorSize { 3840, 2160 }, { 2560, 1886 } },
        { "design size on an 800 x 600 screen", { 1280, 943 }, EditorSize { 800, 600 }, { 728, 536 } },
        { "a screen too small for the minimum", { 1280, 943 }, EditorSize { 640, 480 }, { 640, 472 } },
        { "no screen known", { 2560, 1886 }, std::nullopt, { 2560, 1886 } },
        { "no screen known, small size", { 1000, 737 }, std::nullopt, { 1000, 737 } },
    };

    for (const auto& c : cases)
    {
        const auto size = openingSize (c.stored, c.workArea);
        EXPECT_EQ (size, c.expected) << c.what << ": " << size;
        EXPECT_EQ (size.height, heightForWidth (size.width)) << c.what;

        // The minimum size is exempt, since a 640 x 480 screen cannot hold it with the frame.
        if (c.workArea.has_value() && size != EditorSize { kMinWidth, kMinHeight })
        {
            EXPECT_TRUE (fitsWorkArea (size, *c.workArea)) << c.what;
        }
    }
}

TEST (EditorSize, SavedSizeFitsTheAreaAndTheScreenAndOpensAsSaved)
{
    struct SaveCase
    {
        const char* what;
        EditorSize area;
        std::optional<EditorSize> workArea;
        EditorSize expected;
    };

    const SaveCase cases[] = {
        { "wider area, off the bottom of the screen", { 1560, 1060 }, EditorSize { 1600, 1100 }, { 1406, 1036 } },
        { "wider area", { 1300, 900 }, EditorSize { 1600, 1100 }, { 1222, 900 } },
        { "taller area", { 1300, 1000 }, EditorSize { 1600, 1100 }, { 1300, 958 } },
        { "of the page's shape", { 1000, 737 }, EditorSize { 1600, 1100 }, { 1000, 737 } },
        { "smaller than the minimum", { 500, 400 }, EditorSize { 1600, 1100 }, { 640, 472 } },
        { "wider area, no screen known", { 1560, 1060 }, std::nullopt, { 1439, 1060 } },
        { "larger than the maximum", { 4000, 3000 }, EditorSize { 3840, 2160 }, { 2560, 1886 } },
    };

    for (const auto& c : cases)
    {
        const auto saved = sizeToSave (c.area, c.workArea);
        EXPECT_EQ (saved, c.expected) << c.what << ": " << saved;
        // Opening the saved size on the same screen must give it back unchanged, so the editor
        // reopens as it was saved.
        EXPECT_EQ (openingSize (saved, c.workArea), saved) << c.what << " on " << c.workArea;

        if (saved != EditorSize { kMinWidth, kMinHeight })
        {
            EXPECT_LE (saved.width, c.area.width) << c.what;
            EXPECT_LE (saved.height, c.area.height) << c.what;

            if (c.workArea.has_value())
            {
                EXPECT_TRUE (fitsWorkArea (saved, *c.workArea)) << c.what;
            }
        }
    }
}

TEST (EditorSize, AnAreaInsideItsParentIsTakenAsGivenWhileADraggedEdgeKeepsTheShape)
{
    juce::Component parent, editor;
    parent.setSize (1560, 1060);
    parent.addAndMakeVisible (editor);

    // The constrainer reads the editor's parent, which each case below resizes before checking.
    EditorConstrainer constrainer (editor);
    EXPECT_EQ (constrainer.getMinimumWidth(), kMinWidth);
    EXPECT_EQ (constrainer.getMinimumHeight(), kMinHeight);
    EXPECT_EQ (constrainer.getMaximumWidth(), kMaxWidth);
    EXPECT_EQ (constrainer.getMaximumHeight(), kMaxHeight);
    EXPECT_DOUBLE_EQ (constrainer.getFixedAspectRatio(), 1280.0 / 943.0);

    // Bounds before each change, at the design size.
    const juce::Rectangle<int> previous { 0, 0, 1280, 943 };

    struct BoundsCase
    {
        const char* what;
        juce::Rectangle<int> parentArea, asked, limits;
        bool top, left, bottom, right;
        juce::Rectangle<int> expected;
    };

    // As the editor's setBoundsConstrained asks, placing it in its parent: the
    // edges that moved count as stretched, and the parent's area is the limits.
    // A window's constrainer asks with the screen's area as the limits.
    const BoundsCase cases[] = {
        { "all of a parent wider than the page", { 0, 0, 1560, 1060 }, { 0, 0, 1560, 1060 }, { 0, 0, 1560, 1060 }, false, false, true, true, { 0, 0, 1560, 1060 } },
        { "all of a parent taller than the page", { 0, 0, 1300, 1060 }, { 0, 0, 1300, 1060 }, { 0, 0, 1300, 1060 }, false, false, true, true, { 0, 0, 1300, 1060 } },
        { "all of a parent only wider", { 0, 0, 1600, 943 }, { 0, 0, 1600, 943 }, { 0, 0, 1600, 943 }, false, false, false, true, { 0, 0, 1600, 943 } },
        { "all of a parent below the minimum", { 0, 0, 500, 400 }, { 0, 0, 500, 400 }, { 0, 0, 500, 400 }, false, false, true, true, { 0, 0, 500, 400 } },
        { "a parent's area under a notice", { 0, 0, 1300, 930 }, { 0, 30, 1300, 900 }, { 0, 0, 1300, 930 }, true, false, true, true, { 0, 30, 1300, 900 } },
        { "right edge dragged", { 0, 0, 1560, 1060 }, { 0, 0, 1600, 1200 }, {}, false, false, false, true, { 0, -118, 1600, 1179 } },
        { "bottom edge dragged below the minimum", { 0, 0, 1560, 1060 }, { 0, 0, 1280, 300 }, {}, false, false, true, false, { 319, 0, 641, 472 } },
        { "corner dragged past the maximum", { 0, 0, 1560, 1060 }, { 0, 0, 4000, 3000 }, {}, false, false, true, true, { 0, 0, 2560, 1886 } },
        { "a window's corner dragged on a screen", { 0, 0, 1560, 1060 }, { 100, 100, 1600, 1000 }, { 0, 0, 1920, 1080 }, false, false, true, true, { 100, 100, 1600, 1179 } },
    };

    for (const auto& c : cases)
    {
        // The parent's area sets which asked bounds count as inside it and are taken as given.
        parent.setBounds (c.parentArea);
        auto bounds = c.asked;
        constrainer.checkBounds (bounds, previous, c.limits, c.top, c.left, c.bottom, c.right);
        EXPECT_EQ (bounds, c.expected) << c.what << ": " << bounds.toString();
    }

    // Without a parent there is no host's area to take.
    parent.removeChildComponent (&editor);
    auto alone = juce::Rectangle<int> { 0, 0, 1560, 1060 };
    constrainer.checkBounds (alone, previous, alone, false, false, true, true);
    EXPECT_EQ (alone, (juce::Rectangle<int> { 0, 0, 1560, 1149 }));
}

namespace
{
/** Stands in for a plug-in wrapper's window (LV2's, the Standalone's): it fits
    the editor into its own area with setBoundsConstrained. */
class HostWindow : public juce::Component
{
public:
    // The editor becomes a child here, so resizing the window resizes it through resized.
    explicit HostWindow (juce::AudioProcessorEditor& e) : editor (e) { addAndMakeVisible (editor); }
    void resized() override { editor.setBoundsConstrained (getLocalBounds()); }

private:
    juce::AudioProcessorEditor& editor;
};
} // namespace

TEST (EditorSize, AnEditorFillsTheHostsAreaOfAnyShapeAndSavesASizeThatFits)
{
    TemporaryHome home;
    const auto file = home.settingsFile();
    VarloAudioProcessor processor;

    // Includes an area below the minimum and the design size, besides wider and taller shapes.
    const EditorSize areas[] = { { 1560, 1060 }, { 1300, 1060 }, { 500, 400 }, { 1280, 943 } };

    for (const auto area : areas)
    {
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
            HostWindow window (*editor);
            // setSize calls resized, which places the editor through setBoundsConstrained.
            window.setSize (area.width, area.height);

            EXPECT_EQ (editor->getBounds(), window.getLocalBounds()) << area;
            auto* web = dynamic_cast<PluginEditorWebView*> (editor.get());
            ASSERT_NE (web, nullptr);
            ASSERT_NE (web->getWebView(), nullptr);
            EXPECT_EQ (web->getWebView()->getBounds(), editor->getLocalBounds()) << area;
        }

        // The editor and window went out of scope above, and closing the editor wrote this size.
        const auto saved = sizeOnDisk (file);
        EXPECT_EQ (saved, savedHere (area)) << area;
        EXPECT_EQ (saved.height, heightForWidth (saved.width)) << area;

        std::unique_ptr<juce::AudioProcessorEditor> next (processor.createEditor());
        EXPECT_EQ (sizeOf (*next), openedHere (saved)) << area;
    }
}
