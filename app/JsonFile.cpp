#include "app/JsonFile.h"

namespace tvp
{

juce::String toJsonLine (const juce::var& value)
{
    return juce::JSON::toString (value, juce::JSON::FormatOptions {}
                                            .withSpacing (juce::JSON::Spacing::singleLine)
                                            .withEncoding (juce::JSON::Encoding::utf8)
                                            .withMaxDecimalPlaces (15));
}

juce::String toJsonDocument (const juce::var& value)
{
    return juce::JSON::toString (value, juce::JSON::FormatOptions {}
                                            .withSpacing (juce::JSON::Spacing::multiLine)
                                            .withEncoding (juce::JSON::Encoding::utf8)
                                            .withMaxDecimalPlaces (15)
                                            .withIndentLevel (0));
}

namespace
{
    // Writes the text with every lone LF as CR LF; counts the bytes handed over.
    bool writeWithCrLf (juce::OutputStream& out, const juce::String& text, juce::int64& bytes)
    {
        const char* const utf8 = text.toRawUTF8();
        const auto size = text.getNumBytesAsUTF8();

        const auto put = [&] (const char* data, size_t count)
        {
            bytes += (juce::int64) count;
            return out.write (data, count);
        };

        size_t runStart = 0;
        for (size_t i = 0; i < size; ++i)
        {
            if (utf8[i] != '\n' || (i > 0 && utf8[i - 1] == '\r'))
                continue;

            if (! put (utf8 + runStart, i - runStart) || ! put ("\r\n", 2))
                return false;
            runStart = i + 1;
        }

        return put (utf8 + runStart, size - runStart);
    }
}

bool writeJsonFile (const juce::String& jsonText, const juce::File& target)
{
    // The temporary name does not end in the target's extension, so that a leftover
    // after a crash is never taken for a preset or backup.
    const auto temporary = target.getParentDirectory().getNonexistentChildFile (
        "." + target.getFileName() + "_temp" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()),
        ".tmp", false);
    const juce::TemporaryFile temp (target, temporary);

    bool written = false;
    juce::int64 bytes = 0;
    {
        juce::FileOutputStream out (temp.getFile(), 0x4000);
        if (out.openedOk())
        {
            written = writeWithCrLf (out, jsonText, bytes);
            out.flush(); // also syncs, so that a full disk shows up here
            written = written && out.getStatus().wasOk();
        }
    }

    // The stream drops a short write of its buffer without a word: the size tells.
    written = written && temp.getFile().getSize() == bytes;

    return written && temp.overwriteTargetFileWithTemporary();
}

bool jsonNestingWithin (const juce::String& text, int maxDepth)
{
    int depth = 0;
    juce::juce_wchar quote = 0;   // the framework also reads '...' as a string
    bool escaped = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            --depth;   // a stray closer never buys room for deeper nesting later
        }
    }
    return true;
}

juce::var parseJsonWithin (const juce::String& text, int maxDepth, juce::int64 maxBytes)
{
    if ((juce::int64) text.getNumBytesAsUTF8() > maxBytes || ! jsonNestingWithin (text, maxDepth))
        return {};
    return juce::JSON::parse (text);
}

} // namespace tvp
