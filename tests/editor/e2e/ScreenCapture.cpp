/*
 * Reads back what the X server shows in an area of the screen, gives simple measures over those
 * pixels, and writes a PNG to inspect. grab fills a row-major vector of 24-bit colours, which
 * count, distinctColours and save then take as input. save relies on that vector having width ×
 * height entries.
 */
#include "ScreenCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unordered_set>

namespace VarloTest
{

// A connection of its own, so the grab never waits on the editor's.
struct ScreenCapture::Connection
{
    // XOpenDisplay(nullptr) uses the DISPLAY environment variable. A failed open leaves nullptr,
    // which grab treats as nothing to capture.
    Display* display = XOpenDisplay (nullptr);
    ~Connection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
};

ScreenCapture::ScreenCapture() : connection (std::make_unique<Connection>()) {}
ScreenCapture::~ScreenCapture() = default;

std::vector<std::uint32_t> ScreenCapture::grab (juce::Rectangle<int> area)
{
    std::vector<std::uint32_t> pixels;
    auto* display = connection->display;

    if (display == nullptr || area.isEmpty())
        return pixels;

    auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                             static_cast<unsigned> (area.getWidth()), static_cast<unsigned> (area.getHeight()), AllPlanes, ZPixmap);

    if (image == nullptr)
        return pixels;

    pixels.reserve (static_cast<size_t> (area.getWidth() * area.getHeight()));

    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            pixels.push_back (static_cast<std::uint32_t> (XGetPixel (image, x, y) & 0xffffffu));

    XDestroyImage (image);
    return pixels;
}

int ScreenCapture::count (const std::vector<std::uint32_t>& pixels, std::uint32_t rgb)
{
    int n = 0;
    for (auto p : pixels)
        n += p == rgb ? 1 : 0;
    return n;
}

int ScreenCapture::distinctColours (const std::vector<std::uint32_t>& pixels, int limit)
{
    std::unordered_set<std::uint32_t> seen;
    for (auto p : pixels)
        if (seen.insert (p).second && static_cast<int> (seen.size()) >= limit)
            break;
    return static_cast<int> (seen.size());
}

void ScreenCapture::save (const std::vector<std::uint32_t>& pixels, juce::Rectangle<int> area, const juce::File& file)
{
    if (pixels.size() != static_cast<size_t> (area.getWidth() * area.getHeight()))
        return;

    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            image.setPixelAt (x, y, juce::Colour (0xff000000u | pixels[static_cast<size_t> (y * area.getWidth() + x)]));

    // A JUCE FileOutputStream writes after the end of an existing file, so the old file is removed
    // first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace VarloTest
