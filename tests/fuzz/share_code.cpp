// Share codes pasted by the user: importShareCode, and the code of what it stored.
#include "FuzzSupport.h"

#include "app/ShareCode.h"
#include "engine/params/ParamMaps.h"

#include <cmath>

using namespace tvp;

namespace
{
    // The one user preset in the presets folder.
    Preset onlyUserPreset()
    {
        Preset found;
        int count = 0;
        for (const auto& preset : loadPresets())
            if (! preset.isFactory)
                found = preset, ++count;
        TVP_FUZZ_CHECK (count == 1, "user presets after one import: " + juce::String (count));
        return found;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::privateHome();
    fuzz::emptyPresetsFolder();

    juce::String text;
    if (! fuzz::textOf (data, size, text))
        return 0;
    juce::String name;
    const auto refusal = importShareCode (text, name);
    // The presets folder is writable: a code that reads is stored, whatever its name.
    TVP_FUZZ_CHECK (refusal != juce::String::fromUTF8 ("Preset konnte nicht gespeichert werden."), refusal);
    if (refusal.isNotEmpty())
        return 0;

    // What the presets page lists is what the import said it stored, under a name that
    // is not a factory preset's (else the page would apply the factory one).
    const auto stored = onlyUserPreset();
    TVP_FUZZ_CHECK (stored.name == name, fuzz::describe (stored.name) + " stored, " + fuzz::describe (name) + " reported");
    TVP_FUZZ_CHECK (fuzz::isCleanName (name), fuzz::describe (name));
    TVP_FUZZ_CHECK (name.isNotEmpty() && name == name.trim(), fuzz::describe (name));
    TVP_FUZZ_CHECK (! isFactoryPresetName (name.trim()), fuzz::describe (name));
    TVP_FUZZ_CHECK (juce::File (stored.file).getParentDirectory() == presetsFolder(), stored.file);

    // Its own code brings back the same preset (values within the code's rounding).
    const auto code = makeShareCode (stored);
    fuzz::emptyPresetsFolder();
    juce::String againName;
    const auto error = importShareCode (code, againName);
    TVP_FUZZ_CHECK (error.isEmpty(), error + " for " + code);
    const auto again = onlyUserPreset();
    TVP_FUZZ_CHECK (againName == name, fuzz::describe (againName) + " vs " + fuzz::describe (name));
    TVP_FUZZ_CHECK (again.description == stored.description, fuzz::describe (again.description));

    const auto before = paramsToMap (stored.params);
    const auto after = paramsToMap (again.params);
    for (const auto& [key, value] : before)
    {
        const auto other = after.at (key);
        TVP_FUZZ_CHECK (std::abs (value - other) <= 0.001 + 1e-6 * std::abs (value),
                        juce::String (key) + ": " + juce::String (value, 9) + " became " + juce::String (other, 9));
    }
    return 0;
}
