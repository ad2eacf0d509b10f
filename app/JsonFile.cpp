#include "app/JsonFile.h"

#include <string_view>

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

namespace
{
    // Follows the text's strings, so that a scan sees only what lies outside them. The
    // framework also reads '...' as a string.
    struct StringTracker
    {
        juce::juce_wchar quote = 0;
        bool escaped = false;

        // Whether `c` belongs to a string (its quotes included).
        bool take (juce::juce_wchar c) noexcept
        {
            if (quote == 0)
            {
                if (c == '"' || c == '\'')
                    quote = c;
                return quote != 0;
            }
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
            return true;
        }
    };
}

bool jsonNestingWithin (const juce::String& text, int maxDepth)
{
    int depth = 0;
    StringTracker strings;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (strings.take (c))
            continue;
        if (c == '[' || c == '{')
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

bool jsonIntegersFit (const juce::String& text)
{
    static constexpr char largest[] = "9223372036854775807";
    constexpr int largestDigits = 19;
    char digits[largestDigits] {};
    int count = 0;
    bool afterPointOrExponent = false;   // those digits go to the double reader
    StringTracker strings;

    const auto fits = [&]
    {
        return count < largestDigits || std::string_view (digits, (size_t) count) <= std::string_view (largest);
    };
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c >= '0' && c <= '9' && strings.quote == 0)
        {
            if (afterPointOrExponent)
                continue;
            if (count == largestDigits)
                return false;
            digits[count++] = (char) c;
            continue;
        }
        if (! fits())
            return false;
        count = 0;
        if (strings.take (c))
            continue;
        if (c == '.' || c == 'e' || c == 'E')
            afterPointOrExponent = true;
        else if (c != '+' && c != '-')
            afterPointOrExponent = false;
    }
    return fits();
}

juce::var parseJsonWithin (const juce::String& text, int maxDepth, juce::int64 maxBytes)
{
    if ((juce::int64) text.getNumBytesAsUTF8() > maxBytes || ! jsonNestingWithin (text, maxDepth)
        || ! jsonIntegersFit (text))
        return {};
    return juce::JSON::parse (text);
}

} // namespace tvp
