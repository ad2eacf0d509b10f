// The microphone profile's noise profile text (from the settings, a backup or the
// cloud) and the profile key made from a device name.
#include "FuzzSupport.h"

#include "app/Backup.h"
#include "app/MicProfile.h"
#include "online/CloudItems.h"

#include <clocale>
#include <cmath>
#include <cstdlib>

using namespace tvp;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::String text;
    if (! fuzz::textOf (data, size, text))
        return 0;

    // Any device name gives a key a restore takes back.
    const auto key = profileKey (text);
    TVP_FUZZ_CHECK (isRestorableSettingKey (key), key);

    // The reader gives finite numbers, and its own text reads back the same bins.
    const auto bins = parseNoiseProfile (text);
    for (const auto bin : bins)
        TVP_FUZZ_CHECK (std::isfinite (bin), juce::String (bin));
    const auto written = formatNoiseProfile (bins);
    TVP_FUZZ_CHECK (parseNoiseProfile (written) == bins, written.substring (0, 200));

    // The checker and the reader agree: a text the checker passes reads, bin for bin,
    // as the numbers its pieces spell.
    if (! account::isValidNoiseProfileText (text))
        return 0;
    TVP_FUZZ_CHECK (account::isValidNoiseProfileText (written), written.substring (0, 200));
    auto pieces = juce::StringArray::fromTokens (text, ",", {});
    if (pieces.size() > 0 && pieces[pieces.size() - 1].isEmpty())
        pieces.remove (pieces.size() - 1);
    TVP_FUZZ_CHECK ((size_t) pieces.size() == bins.size(),
                    juce::String (pieces.size()) + " pieces, " + juce::String ((int) bins.size()) + " bins");
    for (int i = 0; i < pieces.size(); ++i)
    {
        const auto piece = pieces[i].toStdString();
        char* end = nullptr;
        const float spelt = std::strtof (piece.c_str(), &end);
        TVP_FUZZ_CHECK (end == piece.c_str() + piece.size() && spelt == bins[(size_t) i],
                        "piece " + juce::String (i) + " " + fuzz::describe (pieces[i]) + " read as "
                            + juce::String (bins[(size_t) i]));
    }
    return 0;
}
