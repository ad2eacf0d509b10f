// Preset files: importPresetFile of a file the user picked, the preset list reading the
// presets folder, and the exported file of what was imported read back the same.
#include "FuzzSupport.h"

#include "app/PresetFiles.h"
#include "engine/params/ParamMaps.h"

#include <cmath>

using namespace tvp;

namespace
{
    juce::Array<Preset> userPresets()
    {
        juce::Array<Preset> user;
        for (const auto& preset : loadPresets())
            if (! preset.isFactory)
                user.add (preset);
        return user;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz::privateHome();

    // Lying in the presets folder, it is listed or skipped, never more.
    fuzz::emptyPresetsFolder();
    presetsFolder().getChildFile ("Fuzz.tvpreset").replaceWithData (data, size);
    TVP_FUZZ_CHECK (userPresets().size() <= 1, {});

    fuzz::emptyPresetsFolder();
    const auto source = fuzz::writeScratchFile ("Import.tvpreset", data, size);
    const auto refusal = importPresetFile (source);
    // The presets folder is writable: a file that reads is stored, whatever its name.
    TVP_FUZZ_CHECK (refusal != juce::String::fromUTF8 ("Import fehlgeschlagen."), refusal);
    if (refusal.isNotEmpty())
        return 0;

    const auto imported = userPresets();
    TVP_FUZZ_CHECK (imported.size() == 1, juce::String (imported.size()));
    const auto& preset = imported.getReference (0);
    TVP_FUZZ_CHECK (juce::File (preset.file).getParentDirectory() == presetsFolder(), preset.file);
    TVP_FUZZ_CHECK (fuzz::isCleanName (preset.name), fuzz::describe (preset.name));
    TVP_FUZZ_CHECK (presetFileFor (preset.name).getParentDirectory() == presetsFolder(), fuzz::describe (preset.name));

    // Exported and imported again: the same name, description and parameters.
    const auto exported = fuzz::scratchFolder().getChildFile ("Export.tvpreset");
    TVP_FUZZ_CHECK (exportPresetFile (preset, exported).isEmpty(), {});
    fuzz::emptyPresetsFolder();
    const auto error = importPresetFile (exported);
    TVP_FUZZ_CHECK (error.isEmpty(), error);
    const auto again = userPresets();
    TVP_FUZZ_CHECK (again.size() == 1, juce::String (again.size()));
    TVP_FUZZ_CHECK (again[0].name == preset.name && again[0].description == preset.description,
                    fuzz::describe (again[0].name) + " vs " + fuzz::describe (preset.name));
    const auto before = paramsToMap (preset.params);
    const auto after = paramsToMap (again[0].params);
    for (const auto& [key, value] : before)
        TVP_FUZZ_CHECK (std::abs (value - after.at (key)) <= 1e-6 * std::max (1.0, std::abs (value)),
                        juce::String (key) + ": " + juce::String (value, 12) + " became " + juce::String (after.at (key), 12));
    return 0;
}
