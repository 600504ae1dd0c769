/*
 * Turns Frames into length-prefixed little-endian bytes and back, and writes and reads the
 * "<width>x<height>" size argument. encode builds the body first so its length can go in front of
 * it, and fitsInFrame works out that same length without building anything. Decoder::feed gathers
 * chunks in pending and cuts out each complete body, which parseBody checks and queues in ready;
 * next hands them out in arrival order. Once a body fails to parse, the decoder stays corrupt and
 * refuses all later input.
 */
#include "webview/PipeProtocol.h"

#include <algorithm>
#include <charconv>

namespace VarloWeb::Pipe
{

namespace
{
// Writes the low byte first, so 0x01020304 becomes the bytes 04 03 02 01; readU32 reverses it.
void appendU32 (std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back (static_cast<char> ((value >> (8 * i)) & 0xffu));
}

// Reads four bytes from p, low byte first; the caller must make sure four are there. The cast
// through unsigned char keeps bytes of 0x80 and above from sign-extending.
std::uint32_t readU32 (const char* p)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t> (static_cast<unsigned char> (p[i])) << (8 * i);
    return value;
}
} // namespace

std::string formatSize (PixelSize size)
{
    return std::to_string (size.width) + "x" + std::to_string (size.height);
}

// Accepts only digits, then 'x', then digits, with nothing after. "800x600" gives {800, 600}.
// "800" fails because width.ptr reaches end, "800x600 " fails the final end check, and "0x5" fails
// the range check.
std::optional<PixelSize> parseSize (const std::string& text)
{
    constexpr int largest = 16384;
    const auto* const end = text.data() + text.size();
    PixelSize size;

    const auto width = std::from_chars (text.data(), end, size.width);
    if (width.ec != std::errc() || width.ptr == end || *width.ptr != 'x')
        return std::nullopt;

    const auto height = std::from_chars (width.ptr + 1, end, size.height);
    if (height.ec != std::errc() || height.ptr != end)
        return std::nullopt;

    if (size.width < 1 || size.height < 1 || size.width > largest || size.height > largest)
        return std::nullopt;

    return size;
}

// An index past the end returns a static empty string, so callers read missing fields as ""
// without checking the count.
const std::string& Frame::field (std::size_t index) const
{
    static const std::string empty;
    return index < fields.size() ? fields[index] : empty;
}

// With kind 3, id 7 and the single field "ab", the body is 1+4+4+4+2 = 15 bytes, and 19 bytes are
// sent with the prefix.
std::string encode (const Frame& frame)
{
    std::string body;
    body.push_back (static_cast<char> (frame.kind));
    appendU32 (body, frame.id);
    appendU32 (body, static_cast<std::uint32_t> (frame.fields.size()));

    for (const auto& f : frame.fields)
    {
        appendU32 (body, static_cast<std::uint32_t> (f.size()));
        body += f;
    }

    std::string out;
    out.reserve (body.size() + 4);
    appendU32 (out, static_cast<std::uint32_t> (body.size()));
    out += body;
    return out;
}

bool fitsInFrame (const Frame& frame)
{
    // 9 bytes is the fixed header: the kind byte, the id and the field count.
    std::uint64_t bodySize = 9;

    for (const auto& f : frame.fields)
        bodySize += 4 + static_cast<std::uint64_t> (f.size());

    return bodySize <= maxBodyBytes;
}

bool Decoder::feed (const char* data, std::size_t size)
{
    if (corrupt)
        return false;

    // The rest of an oversized frame is dropped as it arrives, never held.
    const auto skipped = static_cast<std::size_t> (std::min<std::uint64_t> (bytesToSkip, size));
    bytesToSkip -= skipped;
    data += skipped;
    size -= skipped;

    // Bytes of a partial frame left over from earlier calls stay at the front of pending, and the
    // new data follows them.
    pending.append (data, size);
    std::size_t offset = 0;

    // Each pass needs at least a length prefix. offset marks the next unconsumed byte, and
    // consumed bytes are erased once after the loop rather than once per frame.
    while (pending.size() - offset >= 4)
    {
        const auto bodySize = readU32 (pending.data() + offset);

        // The oversized frame is counted and its body discarded. Whatever part has arrived is
        // skipped now, and the remainder goes to bytesToSkip for later calls: a 70 MiB frame with
        // 1 MiB present leaves 69 MiB to skip.
        if (bodySize > maxBodyBytes)
        {
            ++oversizedFrames;
            offset += 4;
            const auto available = std::min<std::size_t> (pending.size() - offset, bodySize);
            offset += available;
            bytesToSkip = bodySize - available;
            continue;
        }

        // The body is incomplete, so the loop waits for more data and the prefix stays in pending.
        if (pending.size() - offset - 4 < bodySize)
            break;

        // A body of allowed size that does not parse means the framing can no longer be followed,
        // so the decoder stops for good.
        if (! parseBody (pending.data() + offset + 4, bodySize))
        {
            corrupt = true;
            break;
        }

        offset += 4 + static_cast<std::size_t> (bodySize);
    }

    if (corrupt)
        pending.clear();
    else
        pending.erase (0, offset);

    return ! corrupt;
}

// Checks every length against what remains of the body before reading it, so no read passes the
// end.
bool Decoder::parseBody (const char* body, std::uint32_t size)
{
    if (size < 9)
        return false;

    Frame frame;
    frame.kind = static_cast<Kind> (static_cast<unsigned char> (body[0]));
    frame.id = readU32 (body + 1);
    const auto count = readU32 (body + 5);
    std::uint32_t pos = 9;

    // Each field needs at least its 4-byte length, which bounds the count.
    if (count > (size - pos) / 4)
        return false;

    frame.fields.reserve (count);

    for (std::uint32_t i = 0; i < count; ++i)
    {
        if (size - pos < 4)
            return false;

        const auto length = readU32 (body + pos);
        pos += 4;

        if (length > size - pos)
            return false;

        frame.fields.emplace_back (body + pos, length);
        pos += length;
    }

    // Bytes left over after the last field make the frame invalid rather than being ignored.
    if (pos != size)
        return false;

    ready.push_back (std::move (frame));
    return true;
}

// Frames come out in the order they were parsed; nothing is returned while ready is empty.
std::optional<Frame> Decoder::next()
{
    if (ready.empty())
        return std::nullopt;

    auto frame = std::move (ready.front());
    ready.pop_front();
    return frame;
}

} // namespace VarloWeb::Pipe
