/*
 * Converts a microphone's stored profile between its text form and checked values: a settings key
 * built from the device name's hash, the noise-profile bins as comma-joined float texts and back,
 * and a check of a whole profile object. readNoiseProfile holds the only rules for the bin text.
 * parseNoiseProfile and isValidMicProfile both go through it, so changing the accepted FFT sizes
 * or bounds there changes both loading and validation.
 */
#include "app/MicProfile.h"

#include "app/SettingsKeys.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace tvp
{

juce::String profileKey (const juce::String& deviceName)
{
    // Treating the hash as unsigned makes the right shift fill with zeros, so the loop below ends
    // after at most 16 nibbles even for a negative hash.
    auto hash = static_cast<std::uint64_t> (deviceName.hashCode64());

    char digits[16];
    int count = 0;
    // A do-while, so a hash of 0 still gives the single digit "0"; digits come out least
    // significant first, e.g. 0x1a3 gives '3', 'a', '1'.
    do
    {
        digits[count++] = "0123456789abcdef"[hash & 15u];
        hash >>= 4;
    } while (hash != 0);

    juce::String key (settingsKeys::profilePrefix);
    key.preallocateBytes ((size_t) (8 + count));
    // Taking the digits back from the last one written puts the most significant first, with no
    // leading zeros: '3', 'a', '1' becomes "1a3".
    while (count > 0)
        key += digits[--count];
    return key;
}

juce::String formatNoiseProfile (const std::vector<float>& bins)
{
    std::string text;
    text.reserve (bins.size() * 14);
    char number[32];

    for (size_t i = 0; i < bins.size(); ++i)
    {
        if (i > 0)
            text += ',';
        // std::to_chars with no format gives the shortest text that reads back as the same float,
        // always with a point whatever the locale; 32 bytes are more than any float needs.
        const auto result = std::to_chars (number, number + sizeof (number), bins[i]);
        text.append (number, result.ptr);
    }

    return juce::String (text);
}

bool readNoiseProfile (const juce::String& text, std::vector<float>& bins)
{
    bins.clear();
    if (text.isEmpty())
        return true;

    // A trailing comma leaves an empty last piece, which is dropped, so "1,2," counts as two
    // pieces.
    auto pieces = juce::StringArray::fromTokens (text, ",", {});
    if (pieces[pieces.size() - 1].isEmpty())
        pieces.remove (pieces.size() - 1);

    const int count = pieces.size();
    // N/2 + 1 bins for an FFT size N, so N = (count - 1) * 2: 513 pieces give 1024 and pass; 514
    // give 1026, not a power of two, and are refused.
    const int fftSize = (count - 1) * 2;
    if (count < 2 || fftSize < 256 || fftSize > 2048 || ! juce::isPowerOfTwo (fftSize))
        return false;

    // Upper bound per bin is N², e.g. 1048576 for N = 1024.
    const auto ceiling = (float) fftSize * (float) fftSize;
    bins.reserve ((size_t) count);
    for (const auto& piece : pieces)
    {
        const auto utf8 = piece.toStdString();
        const char* const first = utf8.data();
        const char* const last = first + utf8.size();
        float value = 0.0f;
        // The full-length match refuses trailing text such as "1.5x" or a blank; isfinite refuses
        // the "inf" and "nan" that from_chars itself accepts.
        const auto [end, error] = std::from_chars (first, last, value, std::chars_format::general);
        if (utf8.empty() || error != std::errc() || end != last || ! std::isfinite (value)
            || value < 0.0f || value > ceiling)
        {
            // Cleared so a refusal never leaves part of the bins behind.
            bins.clear();
            return false;
        }
        bins.push_back (value);
    }
    return true;
}

std::vector<float> parseNoiseProfile (const juce::String& text)
{
    std::vector<float> bins;
    // The result is ignored: on refusal the bins were already cleared, so an empty vector comes
    // back.
    readNoiseProfile (text, bins);
    return bins;
}

namespace
{
    bool isNumberWithin (const juce::var& v, double low, double high)
    {
        // Only numeric vars pass; a text such as "5" or a bool is refused, not converted.
        if (! v.isInt() && ! v.isInt64() && ! v.isDouble())
            return false;
        const auto x = static_cast<double> (v);
        return std::isfinite (x) && x >= low && x <= high;
    }
}

bool isValidMicProfile (const juce::var& profile)
{
    auto* object = profile.getDynamicObject();
    if (object == nullptr || profile.isArray())
        return false;

    // A missing member passes; a present one must pass its test, and the && chain stops at the
    // first failure.
    const auto absentOr = [object] (const char* member, auto&& test)
    {
        return ! object->hasProperty (member) || test (object->getProperty (member));
    };
    // Receives the bins only because readNoiseProfile needs somewhere to put them; they are thrown
    // away.
    std::vector<float> bins;
    return absentOr ("params", [] (const juce::var& v) { return v.getDynamicObject() != nullptr && ! v.isArray(); })
        && absentOr ("noiseFloor", [] (const juce::var& v) { return isNumberWithin (v, -1000.0, 1000.0); })
        && absentOr ("noiseRate", [] (const juce::var& v) { return isNumberWithin (v, 0.0, 1.0e6); })
        && absentOr ("noiseProfile", [&bins] (const juce::var& v) { return v.isString() && readNoiseProfile (v.toString(), bins); });
}

} // namespace tvp
