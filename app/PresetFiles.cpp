#include "app/PresetFiles.h"

#include "app/AppFolders.h"
#include "app/BoundedFile.h"
#include "app/JsonFile.h"
#include "app/ParamsJson.h"
#include "app/UserText.h"
#include "engine/params/FactoryPresets.h"

namespace tvp
{

namespace
{
    namespace texts
    {
        const auto exportFailed = juce::String::fromUTF8 ("Export fehlgeschlagen.");
        const auto invalidPresetFile = juce::String::fromUTF8 ("Keine gültige Tamsovox-Pro-Presetdatei.");
        const auto importFailed = juce::String::fromUTF8 ("Import fehlgeschlagen.");
    }

    const juce::String presetFormat { "TamsovoxPro-Preset" };
    const juce::String presetExtension { ".tvpreset" };

    juce::String fromUtf8 (const std::string& text)
    {
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }
}

juce::var readPresetFileJson (const juce::File& file)
{
    juce::String text;
    if (readTextFileWithin (file, maxPresetFileBytes, text).isNotEmpty())
        return {};
    return parseJsonWithin (text);
}

juce::Array<Preset> loadPresets()
{
    juce::Array<Preset> presets;

    for (const auto& factory : factoryPresets())
        presets.add ({ fromUtf8 (factory.name), fromUtf8 (factory.description), true, {}, factory.params });

    const auto files = presetsFolder().findChildFiles (juce::File::findFiles, false, "*" + presetExtension);
    for (const auto& file : files)
    {
        const auto json = readPresetFileJson (file);
        if (json.getDynamicObject() == nullptr || json.isArray())
            continue;

        presets.add ({ json.getProperty ("name", {}).toString(),
                       json.getProperty ("description", {}).toString(),
                       false,
                       file.getFullPathName(),
                       paramsFromJson (json.getProperty ("params", {})) });
    }

    return presets;
}

juce::var makePresetObject (const juce::String& name, const juce::String& description,
                            const ChainParams& params)
{
    auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());
    object->setProperty ("format", presetFormat);
    object->setProperty ("version", 1);
    object->setProperty ("name", name);
    object->setProperty ("description", description);
    object->setProperty ("params", paramsToJson (params));
    return juce::var (object.get());
}

juce::File presetFileFor (const juce::String& name)
{
    auto base = juce::File::createLegalFileName (name);
    while (base.startsWithChar ('.') || base.startsWithChar (' '))
        base = base.substring (1);
    if (base.isEmpty())
        base = "Preset";
    return fileInFolder (presetsFolder(), base + presetExtension);
}

juce::File presetFileForSaving (const juce::String& name)
{
    const auto holdsName = [&name] (const juce::File& file)
    {
        const auto json = readPresetFileJson (file);
        return json.getDynamicObject() != nullptr && ! json.isArray()
            && json.getProperty ("name", {}).toString() == name;
    };

    const auto file = presetFileFor (name);
    if (! file.exists() || holdsName (file))
        return file;

    // Another name maps to the same file: save over this name's own file if it has one,
    // in the order the preset list shows them.
    for (const auto& other : presetsFolder().findChildFiles (juce::File::findFiles, false, "*" + presetExtension))
        if (holdsName (other))
            return other;

    return file.getNonexistentSibling (false);
}

bool isFactoryPresetName (const juce::String& name)
{
    for (const auto& factory : factoryPresets())
        if (name.compareIgnoreCase (fromUtf8 (factory.name)) == 0)
            return true;
    return false;
}

juce::String exportPresetFile (const Preset& preset, const juce::File& target)
{
    if (! writeJsonFile (toJsonDocument (makePresetObject (preset.name, preset.description, preset.params)), target))
        return texts::exportFailed;
    return {};
}

juce::String importPresetFile (const juce::File& source)
{
    const auto json = readPresetFileJson (source);
    auto* object = json.getDynamicObject();
    if (object == nullptr || json.isArray() || object->getProperty ("format").toString() != presetFormat)
        return texts::invalidPresetFile;

    // Every parameter present and in range; the other members stay as they were.
    object->setProperty ("params", paramsToJson (paramsFromJson (object->getProperty ("params"))));

    // The name as the preset list will show it, without control characters or marks
    // that reorder the text.
    const auto given = object->getProperty ("name").toString();
    const auto safe = withoutUnsafeCharacters (given);
    if (safe != given)
        object->setProperty ("name", safe);

    auto name = safe.trim();
    if (name.isEmpty())
        name = withoutUnsafeCharacters (source.getFileNameWithoutExtension()).trim();

    auto target = presetFileFor (name);
    if (target.exists())
        target = target.getNonexistentSibling (false);

    if (! writeJsonFile (toJsonDocument (json), target))
        return texts::importFailed;
    return {};
}

bool deleteUserPreset (const Preset& preset)
{
    if (preset.isFactory || preset.file.isEmpty() || ! juce::File::isAbsolutePath (preset.file))
        return false;

    const juce::File file (preset.file);
    if (! file.existsAsFile())
        return false;
    return file.deleteFile();
}

} // namespace tvp
