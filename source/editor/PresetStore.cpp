#include "editor/PresetStore.h"
#include "webview/UntrustedJson.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

namespace PresetStore
{
namespace
{
constexpr int kMaxFileNameLength = 64;

// A preset file or snapshot: one object, no larger than a preset file may be.
const VarloWeb::UntrustedJson::Limits presetJsonLimits { VarloWeb::UntrustedJson::TopLevel::objectOrArray,
                                                         VarloWeb::UntrustedJson::defaultMaxDepth,
                                                         static_cast<std::size_t> (kMaxFileBytes) };

// The file a preset name maps to, or an empty File when the name gives no
// usable file name. Several names can map to one file.
juce::File fileForName (const juce::File& folder, const juce::String& name)
{
    juce::String safe;

    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                          || c == ' ' || c == '-' || c == '.' || c == '_';
        safe += keep ? c : juce::juce_wchar ('_');
    }

    safe = safe.trim();

    while (safe.startsWithChar ('.'))
        safe = safe.substring (1);

    while (safe.endsWithChar ('.'))
        safe = safe.dropLastCharacters (1);

    if (safe.length() > kMaxFileNameLength)
        safe = safe.substring (0, kMaxFileNameLength).trim();

    if (safe.isEmpty() || safe == "." || safe == "..")
        return {};

    return folder.getChildFile (safe + ".json");
}

// Whether the folder entry itself exists, a dangling link included.
bool entryExists (const juce::File& file)
{
    struct stat info
    {
    };
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
}

juce::int64 toMilliseconds (const struct timespec& t)
{
    return static_cast<juce::int64> (t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

struct GuardedText
{
    juce::String text;
    struct timespec modified
    {
    };
};

// The text and modification time of a regular file of at most
// kMaxFileBytes of valid UTF-8, reached directly or through links; nothing
// for pipes, devices, folders, dangling links, larger files and read
// errors. The target is looked at before it is opened, so a pipe or a
// device is never opened, and the open file is checked to be that same
// target, so one swapped in meanwhile is caught too (and, opened without
// blocking, cannot hold the reader up).
std::optional<GuardedText> readGuardedText (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat target
    {
    };

    if (::stat (path.toRawUTF8(), &target) != 0 || ! S_ISREG (target.st_mode) || target.st_size > kMaxFileBytes)
        return std::nullopt;

    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (fd < 0)
        return std::nullopt;

    std::optional<GuardedText> result;
    struct stat info
    {
    };

    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_dev == target.st_dev && info.st_ino == target.st_ino
        && info.st_size <= kMaxFileBytes)
    {
        // One byte more than the file's size, to notice a file that grew.
        const auto size = static_cast<size_t> (info.st_size);
        std::vector<char> bytes (size + 1);
        size_t used = 0;
        bool failed = false;

        while (used < bytes.size())
        {
            const auto n = ::read (fd, bytes.data() + used, bytes.size() - used);

            if (n > 0)
                used += static_cast<size_t> (n);
            else if (n == 0)
                break;
            else if (errno != EINTR)
            {
                failed = true;
                break;
            }
        }

        // A byte-order mark (from a hand-edited file) is skipped.
        const size_t start = used >= 3 && std::memcmp (bytes.data(), "\xef\xbb\xbf", 3) == 0 ? 3 : 0;
        const auto* utf8 = bytes.data() + start;
        const auto length = static_cast<int> (used - start);

        if (! failed && used <= size && juce::CharPointer_UTF8::isValidString (utf8, length))
            result = GuardedText { juce::String::fromUTF8 (utf8, length), info.st_mtim };
    }

    ::close (fd);
    return result;
}

// juce::var counts arrays as objects too.
bool isJsonObject (const juce::var& value)
{
    return value.isObject() && ! value.isArray() && value.getDynamicObject() != nullptr;
}

juce::String textMember (const juce::var& object, const char* key)
{
    const auto& value = object[key];
    return value.isString() ? value.toString() : juce::String();
}

juce::var makeRecord (const juce::String& name, const juce::String& author, const juce::String& category, const juce::var& snap)
{
    auto* record = new juce::DynamicObject();
    record->setProperty ("name", name);
    record->setProperty ("author", author);
    record->setProperty ("category", category);
    record->setProperty ("snap", snap);
    return juce::var (record);
}

// A preset file's record with exactly the four members, or void when the
// text is not an object with a text "name" and an object "snap".
juce::var parseRecord (const juce::String& text)
{
    juce::var parsed;

    if (! VarloWeb::UntrustedJson::parse (text, parsed, presetJsonLimits) || ! isJsonObject (parsed))
        return {};

    const auto& name = parsed["name"];
    const auto& snap = parsed["snap"];

    if (! name.isString() || ! isJsonObject (snap))
        return {};

    return makeRecord (name.toString(), textMember (parsed, "author"), textMember (parsed, "category"), snap);
}

juce::var readRecord (const juce::File& file)
{
    const auto read = readGuardedText (file);
    return read.has_value() ? parseRecord (read->text) : juce::var();
}

bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto n = ::write (fd, data, size);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            return false;

        data += n;
        size -= static_cast<size_t> (n);
    }

    return true;
}

// Writes a hidden temporary file beside the target, flushes it to disk,
// checks every step and only then renames it over the target, so the
// target is either the old file or the complete new one.
bool replaceAtomically (const juce::File& target, const juce::MemoryBlock& bytes)
{
    const auto folder = target.getParentDirectory();

    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto temp = folder.getChildFile ("." + target.getFileNameWithoutExtension() + "_temp"
                                               + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())
                                               + target.getFileExtension());
        const auto tempPath = temp.getFullPathName();
        const int fd = ::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);

        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;

            return false;
        }

        bool ok = writeAll (fd, static_cast<const char*> (bytes.getData()), bytes.getSize());
        ok = ::fsync (fd) == 0 && ok;
        ok = ::close (fd) == 0 && ok;
        ok = ok && ::rename (tempPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;

        if (! ok)
            ::unlink (tempPath.toRawUTF8());

        return ok;
    }

    return false;
}

void restoreModificationTime (const juce::File& file, const struct timespec& modified)
{
    const struct timespec times[2] = { { 0, UTIME_OMIT }, modified };
    ::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, AT_SYMLINK_NOFOLLOW);
}

struct Listed
{
    juce::int64 modifiedMs;
    juce::String fileName;
    juce::var record;
};
} // namespace

juce::File getPresetsDir()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Dorvane")
        .getChildFile ("Varlo")
        .getChildFile ("Presets");
}

juce::String listUserPresets (const juce::File& folder)
{
    std::vector<Listed> listed;

    if (folder.isDirectory())
    {
        for (const auto& file : folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false,
                                                       "*.json", juce::File::FollowSymlinks::no))
        {
            // Hidden files (the writer's temporaries among them) are skipped
            // above; a link lists its target, in the target's time.
            const auto read = readGuardedText (file);

            if (! read.has_value())
                continue;

            if (auto record = parseRecord (read->text); record.isObject())
                listed.push_back ({ toMilliseconds (read->modified), file.getFileName(), std::move (record) });
        }
    }

    std::stable_sort (listed.begin(), listed.end(), [] (const Listed& a, const Listed& b) {
        if (a.modifiedMs != b.modifiedMs)
            return a.modifiedMs < b.modifiedMs;

        return a.fileName.compare (b.fileName) < 0;
    });

    juce::Array<juce::var> records;

    for (auto& item : listed)
        records.add (std::move (item.record));

    return juce::JSON::toString (juce::var (records), false, 15);
}

bool saveUserPreset (const juce::String& name, const juce::String& author, const juce::String& category,
                     const juce::String& snapText, const juce::File& folder)
{
    const auto file = fileForName (folder, name);

    if (file == juce::File())
        return false;

    // The limits refuse a snapshot larger than a preset file before parsing it.
    juce::var snap;

    if (! VarloWeb::UntrustedJson::parse (snapText, snap, presetJsonLimits) || ! isJsonObject (snap))
        return false;

    const auto storedName = name.trim();
    const auto text = juce::JSON::toString (makeRecord (storedName, author, category, snap), false, 15);
    juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());

    // A preset the reader would refuse is not written.
    if (static_cast<juce::int64> (bytes.getSize()) > kMaxFileBytes)
        return false;

    if (! folder.isDirectory() && ! folder.createDirectory())
        return false;

    // Only a readable preset file (or a link to one) may be replaced, and only
    // when it does not hold another preset whose name maps to the same file.
    // The new file replaces the folder entry itself: a link is replaced, and
    // what it points to is never written.
    std::optional<GuardedText> current;

    if (entryExists (file))
    {
        current = readGuardedText (file);

        if (! current.has_value())
            return false;

        if (const auto record = parseRecord (current->text); record.isObject() && record["name"].toString().trim() != storedName)
            return false;
    }

    if (! replaceAtomically (file, bytes))
        return false;

    // The time it was listed by, so it keeps its place.
    if (current.has_value() && toMilliseconds (current->modified) != 0)
        restoreModificationTime (file, current->modified);

    return true;
}

bool deleteUserPreset (const juce::String& name, const juce::File& folder)
{
    const auto file = fileForName (folder, name);

    if (file == juce::File())
        return false;

    // Never another preset whose name maps to the same file, nor anything
    // that is not a readable preset file or a link to one.
    const auto record = readRecord (file);

    if (! record.isObject() || record["name"].toString().trim() != name.trim())
        return false;

    // A link goes, never what it points to.
    return ::unlink (file.getFullPathName().toRawUTF8()) == 0;
}
} // namespace PresetStore
