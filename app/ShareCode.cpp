#include "app/ShareCode.h"

#include "app/JsonFile.h"
#include "app/UserText.h"
#include "engine/params/FactoryPresets.h"
#include "engine/params/ParamMaps.h"

#include <charconv>
#include <cmath>

namespace tvp
{

namespace
{
    namespace texts
    {
        const auto notACode = juce::String::fromUTF8 ("Das ist kein Tamsovox-Pro-Code. Er beginnt immer mit \"TVP1-\".");
        const auto brokenCode = juce::String::fromUTF8 (
            "Der Code ist unvollständig oder beschädigt. Bitte komplett kopieren.");
        const auto sharedPresetName = juce::String::fromUTF8 ("Geteiltes Preset");   // when the code names none
        const auto sharedSuffix = juce::String::fromUTF8 (" (geteilt)");   // after a factory preset's name
        const auto saveFailed = juce::String::fromUTF8 ("Preset konnte nicht gespeichert werden.");
    }

    const juce::String prefix { "TVP1-" };

    bool isCarriedKey (const std::string& key)
    {
        return ! key.starts_with ("input.") && ! key.starts_with ("macros.");
    }

    // Inflates a zlib stream, giving up as soon as it would exceed `limit` bytes, so a
    // tiny code cannot unpack to gigabytes.
    bool inflateWithin (const juce::MemoryBlock& compressed, size_t limit, juce::MemoryBlock& result)
    {
        juce::MemoryInputStream source (compressed, false);
        juce::GZIPDecompressorInputStream unzip (&source, false, juce::GZIPDecompressorInputStream::zlibFormat);
        juce::MemoryOutputStream out (result, false);

        char buffer[8192];
        for (;;)
        {
            const auto count = unzip.read (buffer, static_cast<int> (sizeof (buffer)));
            if (count <= 0)
                return true;
            if (out.getDataSize() + static_cast<size_t> (count) > limit)
                return false;
            out.write (buffer, static_cast<size_t> (count));
        }
    }

    // The JSON object of a code, or a void var when the code does not hold one.
    juce::var readCodeObject (const juce::String& body)
    {
        if (body.isEmpty() || body.length() > maxShareCodeBodyChars)
            return {};

        juce::MemoryOutputStream decoded;
        if (! juce::Base64::convertFromBase64 (decoded, body) || decoded.getDataSize() == 0)
            return {};

        juce::MemoryBlock inflated;
        if (! inflateWithin (decoded.getMemoryBlock(), maxShareCodeJsonBytes, inflated))
            return {};

        // The text ends at its terminating zero byte.
        const auto* bytes = static_cast<const char*> (inflated.getData());
        size_t length = 0;
        while (length < inflated.getSize() && bytes[length] != 0)
            ++length;
        if (! isValidUtf8 (bytes, length))
            return {};

        auto json = parseJsonWithin (juce::String::fromUTF8 (bytes, static_cast<int> (length)));
        if (json.getDynamicObject() == nullptr || json["p"].getDynamicObject() == nullptr)
            return {};
        return json;
    }

    // A member as text; an object or array has none (the framework would give its
    // address).
    juce::String memberText (const juce::var& value)
    {
        return value.isObject() || value.isArray() ? juce::String() : value.toString();
    }
}

double roundToThousandths (double value)
{
    if (! std::isfinite (value))
        return value;

    char text[512];
    const auto asFloat = static_cast<float> (value);
    const auto written = static_cast<double> (asFloat) == value
                             ? std::to_chars (text, text + sizeof (text), asFloat, std::chars_format::fixed)
                             : std::to_chars (text, text + sizeof (text), value, std::chars_format::fixed);
    if (written.ec != std::errc())
        return std::round (value * 1000.0) / 1000.0;

    std::string decimal (text, written.ptr);
    const bool negative = decimal.front() == '-';
    if (negative)
        decimal.erase (0, 1);

    const auto point = decimal.find ('.');
    const auto fraction = point == std::string::npos ? std::string() : decimal.substr (point + 1);
    auto digits = decimal.substr (0, point) + (fraction + "000").substr (0, 3);

    // Halves away from zero: the magnitude goes up when the first dropped digit is 5+.
    if (fraction.size() > 3 && fraction[3] >= '5')
    {
        auto i = digits.size();
        while (i > 0 && digits[i - 1] == '9')
            digits[--i] = '0';
        if (i == 0)
            digits.insert (digits.begin(), '1');
        else
            ++digits[i - 1];
    }

    std::string rounded (negative ? "-" : "");
    rounded.append (digits, 0, digits.size() - 3).append (".").append (digits, digits.size() - 3, 3);
    double result = 0.0;
    std::from_chars (rounded.data(), rounded.data() + rounded.size(), result);
    return result;
}

juce::String makeShareCode (const Preset& preset)
{
    const auto defaults = paramsToMap (defaultParamsWithEq());

    auto changed = juce::DynamicObject::Ptr (new juce::DynamicObject());
    for (const auto& [key, value] : paramsToMap (preset.params))
    {
        if (! isCarriedKey (key))
            continue;
        const auto base = defaults.find (key);
        if (base == defaults.end() || std::abs (value - base->second) > 1e-6)
            changed->setProperty (juce::Identifier (key.c_str()), roundToThousandths (value));
    }

    auto root = juce::DynamicObject::Ptr (new juce::DynamicObject());
    root->setProperty ("n", preset.name);
    root->setProperty ("d", preset.description);
    root->setProperty ("p", juce::var (changed.get()));
    const auto json = toJsonLine (juce::var (root.get()));

    juce::MemoryOutputStream compressed (256);
    {
        juce::GZIPCompressorOutputStream zlib (compressed, 9);
        zlib.write (json.toRawUTF8(), json.getNumBytesAsUTF8() + 1);   // with its zero byte
        zlib.flush();
    }
    return prefix + juce::Base64::toBase64 (compressed.getData(), compressed.getDataSize());
}

juce::String importShareCode (const juce::String& text, juce::String& outName)
{
    // Chat programs wrap long lines: blanks and breaks anywhere are no part of a code.
    const auto clean = text.removeCharacters (" \t\r\n");
    const auto start = clean.indexOf (prefix);
    if (start < 0)
        return texts::notACode;

    const auto code = readCodeObject (clean.substring (start + prefix.length()));
    if (code.isVoid())
        return texts::brokenCode;

    auto values = paramsToMap (defaultParamsWithEq());
    for (const auto& member : code["p"].getDynamicObject()->getProperties())
    {
        const auto key = member.name.toString();
        if (! key.startsWith ("input."))
            values[key.toStdString()] = static_cast<double> (member.value);
    }
    const auto params = paramsFromMap (values, defaultParamsWithEq());

    // Cut, then trim: blanks before the cut must not leave a factory preset's name.
    auto name = cleanName (memberText (code["n"]), 60);
    if (name.isEmpty())
        name = texts::sharedPresetName;
    if (isFactoryPresetName (name))
        name += texts::sharedSuffix;
    const auto description = memberText (code["d"]).substring (0, 200);

    auto target = presetFileFor (name);
    if (target.exists() || target.isSymbolicLink())
    {
        // The name takes the number the file name got; the file name may have lost
        // characters of the name, so the number is read against the file's own base.
        const auto base = target.getFileNameWithoutExtension();
        target = PresetWriteTargets().newFileFor (name);
        const auto sibling = target.getFileNameWithoutExtension();
        const auto suffix = sibling.startsWith (base) ? sibling.substring (base.length())
                                                      : sibling.substring (sibling.lastIndexOfChar ('('));
        name = (name + " " + suffix.trim()).trim();
    }

    if (! writeJsonFile (toJsonDocument (makePresetObject (name, description, params)), target))
        return texts::saveFailed;

    outName = name.trim();
    return {};
}

} // namespace tvp
