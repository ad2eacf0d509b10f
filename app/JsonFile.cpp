#include "app/JsonFile.h"

#include "app/FileSave.h"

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
    // The text with every lone LF as CR LF.
    juce::MemoryBlock withCrLf (const juce::String& text)
    {
        const char* const utf8 = text.toRawUTF8();
        const auto size = text.getNumBytesAsUTF8();
        juce::MemoryOutputStream out (size + size / 16 + 16);
        for (size_t i = 0; i < size; ++i)
        {
            if (utf8[i] == '\n' && (i == 0 || utf8[i - 1] != '\r'))
                out.writeByte ('\r');
            out.writeByte (utf8[i]);
        }
        return out.getMemoryBlock();
    }
}

juce::String saveJsonFile (const juce::String& jsonText, const juce::File& target)
{
    const auto bytes = withCrLf (jsonText);
    return saveFileWhole (target, bytes.getData(), bytes.getSize());
}

bool writeJsonFile (const juce::String& jsonText, const juce::File& target)
{
    return saveJsonFile (jsonText, target).isEmpty();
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

    // Whether no array or object lies deeper than `maxDepth` levels (brackets inside
    // strings do not count). The strings seen here are the reader's only in a text that
    // jsonNumbersFit passed.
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
}

bool wholeNumberDigitsFit (std::string_view digits)
{
    constexpr std::string_view largest = "9223372036854775807";
    return digits.size() < largest.size() || (digits.size() == largest.size() && digits <= largest);
}

bool jsonNumbersFit (const juce::String& text)
{
    enum class Part { none, integer, fraction, exponent };
    auto part = Part::none;
    char integer[19] {};
    std::size_t integerDigits = 0;
    int exponentDigits = 0;   // significant ones: the reader skips leading zeros
    StringTracker strings;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (strings.take (c))
        {
            part = Part::none;
            continue;
        }
        if (c >= '0' && c <= '9')
        {
            if (part == Part::none)
            {
                part = Part::integer;
                integerDigits = 0;
            }
            if (part == Part::integer)
            {
                if (integerDigits == sizeof (integer))
                    return false;   // a twentieth digit never fits
                integer[integerDigits++] = (char) c;
                if (! wholeNumberDigitsFit ({ integer, integerDigits }))
                    return false;
            }
            else if (part == Part::exponent && (c != '0' || exponentDigits > 0)
                     && ++exponentDigits > maxJsonExponentDigits)
            {
                return false;
            }
            continue;
        }

        if (c == '.' && part == Part::integer)
        {
            part = Part::fraction;
        }
        else if ((c == 'e' || c == 'E') && (part == Part::integer || part == Part::fraction))
        {
            part = Part::exponent;
            exponentDigits = 0;
        }
        else if ((c == '+' || c == '-') && part == Part::exponent)
        {
            // the exponent's sign
        }
        else if (c == '-')
        {
            // The reader takes whatever follows a minus as the number's first digit, a
            // quote too, which would make this scan see strings where the reader sees none.
            const auto next = p[1];
            if (next < '0' || next > '9')
                return false;
            part = Part::none;
        }
        else
        {
            part = Part::none;
        }
    }
    return true;
}

juce::var parseJsonWithin (const juce::String& text, int maxDepth, juce::int64 maxBytes)
{
    if ((juce::int64) text.getNumBytesAsUTF8() > maxBytes || ! jsonNumbersFit (text)
        || ! jsonNestingWithin (text, maxDepth))
        return {};
    return juce::JSON::parse (text);
}

} // namespace tvp
