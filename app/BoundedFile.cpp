#include "app/BoundedFile.h"

#include "app/UserText.h"

#include <sys/stat.h>

namespace tvp
{

namespace
{
    namespace texts
    {
        const auto missing = juce::String::fromUTF8 ("Die Datei wurde nicht gefunden.");
        const auto notAFile = juce::String::fromUTF8 ("Das ist keine normale Datei.");
        const auto tooLarge = juce::String::fromUTF8 ("Die Datei ist zu groß.");
        const auto unreadable = juce::String::fromUTF8 ("Die Datei konnte nicht gelesen werden.");
        const auto notUtf8 = juce::String::fromUTF8 ("Die Datei ist keine gültige UTF-8-Textdatei.");
    }
}

juce::String readFileWithin (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data)
{
    data.reset();

    // A device or a FIFO (perhaps behind a link) is refused before it is opened.
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return texts::missing;
    if (! S_ISREG (info.st_mode))
        return texts::notAFile;
    if (info.st_size > maxBytes)
        return texts::tooLarge;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return texts::unreadable;

    // The file may grow, or claim less than it holds (/proc): the count read decides.
    juce::MemoryOutputStream out (data, false);
    char buffer[16384];
    for (;;)
    {
        const auto count = in.read (buffer, (int) sizeof (buffer));
        if (count < 0 || in.getStatus().failed())
        {
            data.reset();
            return texts::unreadable;
        }
        if (count == 0)
            break;
        if ((juce::int64) out.getDataSize() + count > maxBytes)
        {
            out.flush();
            data.reset();
            return texts::tooLarge;
        }
        out.write (buffer, (size_t) count);
    }
    out.flush();
    return {};
}

juce::String readTextFileWithin (const juce::File& file, juce::int64 maxBytes, juce::String& text)
{
    text = {};
    juce::MemoryBlock data;
    if (auto error = readFileWithin (file, maxBytes, data); error.isNotEmpty())
        return error;

    const auto* bytes = static_cast<const char*> (data.getData());
    auto size = data.getSize();
    if (size >= 3 && std::memcmp (bytes, "\xEF\xBB\xBF", 3) == 0)
    {
        bytes += 3;
        size -= 3;
    }
    if (! isValidUtf8 (bytes, size))
        return texts::notUtf8;

    text = juce::String::fromUTF8 (bytes, (int) size);
    return {};
}

} // namespace tvp
