#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace VarloTest
{

/** What the X server shows in one area of the screen, as the user sees it (the
    root window's contents: every child window and popup on top). */
class ScreenCapture
{
public:
    ScreenCapture();
    ~ScreenCapture();

    /** The area's pixels as 0xRRGGBB, row by row; empty when X gave nothing. */
    std::vector<std::uint32_t> grab (juce::Rectangle<int> area);

    /** How many pixels of `pixels` are exactly `rgb`. */
    static int count (const std::vector<std::uint32_t>& pixels, std::uint32_t rgb);

    /** The number of different colours, counted up to `limit`. */
    static int distinctColours (const std::vector<std::uint32_t>& pixels, int limit = 100000);

    /** Saves an area as a PNG file, to look at when a check fails. */
    static void save (const std::vector<std::uint32_t>& pixels, juce::Rectangle<int> area, const juce::File& file);

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};

} // namespace VarloTest
