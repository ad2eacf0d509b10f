#include "app/MicProfile.h"

#include "app/SettingsKeys.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace tvp
{

juce::String profileKey (const juce::String& deviceName)
{
    auto hash = static_cast<std::uint64_t> (deviceName.hashCode64());

    char digits[16];
    int count = 0;
    do
    {
        digits[count++] = "0123456789abcdef"[hash & 15u];
        hash >>= 4;
    } while (hash != 0);

    juce::String key (settingsKeys::profilePrefix);
    key.preallocateBytes ((size_t) (8 + count));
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
        const auto result = std::to_chars (number, number + sizeof (number), bins[i]);
        text.append (number, result.ptr);
    }

    return juce::String (text);
}

std::vector<float> parseNoiseProfile (const juce::String& text)
{
    std::vector<float> bins;

    for (const auto& piece : juce::StringArray::fromTokens (text, ",", {}))
    {
        if (piece.isEmpty())
            continue;

        const auto trimmed = piece.trim().toStdString();
        const char* first = trimmed.data();
        const char* const last = first + trimmed.size();
        if (first != last && *first == '+')
            ++first;

        float value = 0.0f;
        const auto result = std::from_chars (first, last, value);
        if (result.ec != std::errc() || ! std::isfinite (value))
            value = 0.0f;
        bins.push_back (value);
    }

    return bins;
}

} // namespace tvp
