/*
 * Tests the framed pipe protocol. encode turns a Frame (kind, id, string fields) into bytes, and a
 * Decoder is fed arbitrary chunks and hands back whole frames through next(). feed answers false
 * once the stream is corrupt and keeps refusing after that. A frame over the size limit is skipped
 * and counted rather than failing the stream. A separate check covers the text form of pixel
 * sizes.
 */
#include "webview/PipeProtocol.h"

#include <gtest/gtest.h>

using namespace VarloWeb;

TEST (PipeProtocol, FramesSurviveAnyChunking)
{
    // The explicit length keeps the embedded NUL; the field also holds 0xff and a newline, so
    // fields must be length-counted, not delimited.
    const std::string binary ("a\0b\xff\n", 5);
    // The frames cover an empty field, a field list with no entries, and an id near the top of the
    // 32-bit range.
    const std::vector<Pipe::Frame> frames {
        { Pipe::Kind::init, 0, { "script();", "" } },
        { Pipe::Kind::resourceResponse, 7, { "200", "font/ttf", binary } },
        { Pipe::Kind::navigationDecision, 0xfffffffeu, {} },
    };

    std::string stream;
    for (auto& f : frames)
        stream += Pipe::encode (f);

    // Chunks of 1 and 3 bytes split headers and fields mid-way; the last size delivers the whole
    // stream at once.
    for (std::size_t chunk : { std::size_t (1), std::size_t (3), stream.size() })
    {
        Pipe::Decoder decoder;
        std::vector<Pipe::Frame> decoded;

        for (std::size_t i = 0; i < stream.size(); i += chunk)
        {
            ASSERT_TRUE (decoder.feed (stream.data() + i, std::min (chunk, stream.size() - i)));
            // One feed may complete no frame or several, so next() is drained after every feed.
            while (auto f = decoder.next())
                decoded.push_back (*f);
        }

        ASSERT_EQ (decoded.size(), frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i)
        {
            EXPECT_EQ (decoded[i].kind, frames[i].kind);
            EXPECT_EQ (decoded[i].id, frames[i].id);
            EXPECT_EQ (decoded[i].fields, frames[i].fields);
        }
    }
}

TEST (PipeProtocol, CorruptStreamsAreRejected)
{
    const auto valid = Pipe::encode ({ Pipe::Kind::scriptMessage, 1, { "hello" } });

    // Prefixes the body with its length as four little-endian bytes; a 2-byte body gets 2, 0, 0,
    // 0.
    auto withBody = [&] (std::string body) {
        const auto n = static_cast<std::uint32_t> (body.size());
        return std::string { char (n & 0xff), char ((n >> 8) & 0xff), char ((n >> 16) & 0xff), char (n >> 24) } + body;
    };

    const std::vector<std::pair<const char*, std::string>> cases {
        { "body shorter than its header", withBody ("\x41\x01") },
        { "field longer than the body", withBody (std::string ("\x41\0\0\0\0\x01\0\0\0\x09\0\0\0abc", 16)) },
        { "more fields than bytes", withBody (std::string ("\x41\0\0\0\0\xff\xff\0\0", 9)) },
        { "bytes left after the fields", withBody (std::string ("\x41\0\0\0\0\0\0\0\0zz", 11)) },
    };

    for (auto& [name, bytes] : cases)
    {
        Pipe::Decoder decoder;
        EXPECT_FALSE (decoder.feed (bytes.data(), bytes.size())) << name;
        EXPECT_FALSE (decoder.next().has_value()) << name;
        // Once corrupt, even valid input is refused: the connection is to be dropped.
        EXPECT_FALSE (decoder.feed (valid.data(), valid.size())) << name;
    }
}

TEST (PipeProtocol, AnOversizedFrameIsSkippedAndTheStreamGoesOn)
{
    const auto before = Pipe::encode ({ Pipe::Kind::scriptMessage, 1, { "before" } });
    const auto after = Pipe::encode ({ Pipe::Kind::scriptMessage, 2, { "after" } });
    // A single field of exactly maxBodyBytes does not fit, because the body also carries the
    // header and field lengths.
    Pipe::Frame huge { Pipe::Kind::scriptMessage, 3, { std::string (Pipe::maxBodyBytes, 'x') } };
    EXPECT_FALSE (Pipe::fitsInFrame (huge));
    // One field of maxBodyBytes - 13 bytes still fits, so the limit is exercised at its edge.
    EXPECT_TRUE (Pipe::fitsInFrame ({ Pipe::Kind::scriptMessage, 3, { std::string (Pipe::maxBodyBytes - 13, 'x') } }));
    const auto hugeBytes = Pipe::encode (huge);

    // 64 KiB chunks make the skipped frame span many feeds; the second size delivers everything in
    // one feed.
    for (std::size_t chunk : { std::size_t (1) << 16, hugeBytes.size() + before.size() + after.size() })
    {
        const auto stream = before + hugeBytes + after;
        Pipe::Decoder decoder;
        std::vector<std::uint32_t> ids;

        for (std::size_t i = 0; i < stream.size(); i += chunk)
        {
            ASSERT_TRUE (decoder.feed (stream.data() + i, std::min (chunk, stream.size() - i))) << "chunk " << chunk;
            while (auto f = decoder.next())
                ids.push_back (f->id);
        }

        EXPECT_EQ (ids, (std::vector<std::uint32_t> { 1, 2 })) << "chunk " << chunk;
        EXPECT_EQ (decoder.getNumOversizedFrames(), 1u);
    }
}

TEST (PipeProtocol, SizesReadBackAsWrittenAndNothingElseIsASize)
{
    for (const Pipe::PixelSize size : { Pipe::PixelSize { 1280, 943 }, { 1, 1 }, { 16384, 640 } })
    {
        const auto read = Pipe::parseSize (Pipe::formatSize (size));
        ASSERT_TRUE (read.has_value()) << Pipe::formatSize (size);
        EXPECT_EQ (read->width, size.width);
        EXPECT_EQ (read->height, size.height);
    }

    // Refused texts include missing or extra parts, spaces, zero, negative, fractional or
    // non-numeric values, a width of 16385 (16384 is accepted above), and a height too large to
    // read.
    for (const char* text : { "", "x", "1280", "1280x", "x943", "1280x943x", "1280 x 943", " 1280x943", "1280x943 ",
                              "0x943", "1280x0", "-1280x943", "16385x943", "1280x99999999999", "1280.5x943", "axb" })
        EXPECT_FALSE (Pipe::parseSize (text).has_value()) << '"' << text << '"';
}
