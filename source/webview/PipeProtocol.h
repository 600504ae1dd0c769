#pragma once

// Framing of the channel between the plug-in and its web view helper process.
// Plain C++ on purpose: the helper program shares this file and links no JUCE.
//
// Frame: u32 body length (little endian), then the body:
//   u8 kind, u32 id, u32 field count, and per field a u32 length plus its bytes.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace VarloWeb::Pipe
{

/** The root under which the helper serves resources, asking the plug-in for each. */
inline constexpr const char* resourceRoot = "juce://juce.backend/";
/** The page's script message handler (window.webkit.messageHandlers.<name>). */
inline constexpr const char* messageHandlerName = "varloBridge";
/** The helper's argument naming the socket fd, followed by the number. */
inline constexpr const char* bridgeFdArgument = "--bridge-fd=";
/** Optional helper argument: how long (ms) a plug-in side that reads nothing is
    waited for before the helper gives up and quits. */
inline constexpr const char* stallTimeoutArgument = "--stall-timeout-ms=";
/** Optional helper argument: a page (under resourceRoot) it loads, scripts off,
    as it starts, its resources asked for as any page's; without, it loads a
    blank document. */
inline constexpr const char* warmUpUriArgument = "--warm-up-uri=";
/** Optional helper argument with the warm-up page: the size ("<width>x<height>")
    the page is laid out and painted at, offscreen, before the blank document. */
inline constexpr const char* warmUpSizeArgument = "--warm-up-size=";
/** The colour (0xRRGGBB) the web view shows before its page has painted: the
    plug-in's window and the helper's own first document alike. */
inline constexpr std::uint32_t blankRgb = 0x040504;

enum class Kind : std::uint8_t
{
    // plug-in -> helper
    init = 1, // fields: bridge start-up script, then user scripts
    navigate = 2, // fields: url, then optionally the plug-in's decision on it: "1" allow / "0" refuse
    evaluate = 3, // id: request; fields: script (id 0: result not wanted)
    resourceResponse = 4, // id: request; fields: status, mime type, bytes
    navigationDecision = 5, // id: request; fields: "1" allow / "0" refuse

    // helper -> plug-in
    ready = 64, // fields: X11 window id of the plug (decimal)
    scriptMessage = 65, // fields: text the page posted
    resourceRequest = 66, // id: request; fields: full url
    navigationRequest = 67, // id: request; fields: url
    evaluateResult = 68, // id: request; fields: "1" + JSON result (empty: undefined) / "0" + error text
    loadFinished = 69, // fields: url
    newWindowRequest = 70, // fields: url (always refused by the helper)
    pageUnloaded = 71, // no fields: the document shown so far is gone (a new one commits)
    hostKey = 72 // fields: X keysym, X modifier state, "1" press / "0" release
};

struct Frame
{
    Kind kind {};
    std::uint32_t id = 0;
    std::vector<std::string> fields;

    const std::string& field (std::size_t index) const;
};

/** Largest body accepted. A bigger frame is skipped whole, unread: one message
    is lost, the channel stays up. Senders never send one (see fitsInFrame). */
constexpr std::uint32_t maxBodyBytes = 64u * 1024u * 1024u;

std::string encode (const Frame& frame);

/** Whether the frame's body stays within maxBodyBytes once encoded. */
bool fitsInFrame (const Frame& frame);

/** A size in pixels as the helper's arguments give it. */
struct PixelSize
{
    int width = 0;
    int height = 0;
};

/** "<width>x<height>". */
std::string formatSize (PixelSize size);

/** A size formatted so, each side 1 to 16384; nothing for anything else. */
std::optional<PixelSize> parseSize (const std::string& text);

/** Reassembles frames from arbitrary chunks of the byte stream. */
class Decoder
{
public:
    /** Returns false once the stream is found corrupt; the connection should then be dropped. */
    bool feed (const char* data, std::size_t size);
    std::optional<Frame> next();

    /** Frames skipped because they were larger than maxBodyBytes. */
    std::size_t getNumOversizedFrames() const noexcept { return oversizedFrames; }

private:
    bool parseBody (const char* body, std::uint32_t size);

    std::string pending;
    std::deque<Frame> ready;
    std::uint64_t bytesToSkip = 0;
    std::size_t oversizedFrames = 0;
    bool corrupt = false;
};

} // namespace VarloWeb::Pipe
