/*
 * Reads, names, writes, imports and deletes preset files. Every read goes through
 * readPresetFileJson, which bounds size, numbers and nesting before parsing, and a file counts
 * only when it holds a JSON object. Choosing where to write is the delicate part: presetFileFor
 * maps a name to one file, while presetFileForSaving and PresetWriteTargets let a write replace
 * only a file already holding that exact name. newFileFor numbers siblings so that different names
 * mapping to the same file never overwrite each other.
 */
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
    // Any reason from the bounded reader (missing, too large, not UTF-8) gives a void var, the
    // same result callers see for bad JSON.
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
        // Arrays, void results and non-object JSON are skipped without notice.
        if (json.getDynamicObject() == nullptr || json.isArray())
            continue;

        // A missing name or description reads as empty text; a missing "params" gives the defaults
        // through paramsFromJson.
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
    // None of the readers in this file check the version.
    object->setProperty ("version", 1);
    object->setProperty ("name", name);
    object->setProperty ("description", description);
    object->setProperty ("params", paramsToJson (params));
    return juce::var (object.get());
}

juce::File presetFileFor (const juce::String& name)
{
    auto base = juce::File::createLegalFileName (name);
    // Stripped so the file is not hidden and still listed, e.g. " .Bass" becomes "Bass".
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
    // The file is either free or already holds this exact name (case counts), so writing it
    // replaces only this preset.
    if (! file.exists() || holdsName (file))
        return file;

    // Another name maps to the same file: save over this name's own file if it has one,
    // in the order the preset list shows them.
    for (const auto& other : presetsFolder().findChildFiles (juce::File::findFiles, false, "*" + presetExtension))
        if (holdsName (other))
            return other;

    // A fresh PresetWriteTargets has nothing taken, so only files and links on disk count as used.
    return PresetWriteTargets().newFileFor (name);
}

std::vector<StoredPresetFile> readPresetFolder (const juce::File& folder, juce::Array<juce::File>* unreadable,
                                                const std::atomic<bool>* keepReading)
{
    std::vector<StoredPresetFile> stored;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*" + presetExtension))
    {
        // Checked before each file, so a stop request ends the scan at the next file and keeps
        // what was read so far.
        if (keepReading != nullptr && ! keepReading->load())
            break;
        auto json = readPresetFileJson (file);
        if (json.getDynamicObject() != nullptr && ! json.isArray())
            stored.push_back ({ file, std::move (json) });
        else if (unreadable != nullptr)
            unreadable->add (file);
    }
    return stored;
}

juce::File PresetWriteTargets::fileForName (const juce::String& name)
{
    // The folder as it was before the batch wrote anything.
    if (! folderRead)
    {
        folderRead = true;
        // Read once per object, before any write of the batch, so files the batch writes never
        // count as existing presets of their name.
        for (const auto& [file, json] : readPresetFolder (presetsFolder()))
            filesByName[json.getProperty ("name", {}).toString()].push_back (file);
    }

    if (const auto found = filesByName.find (name); found != filesByName.end())
        for (const auto& file : found->second)
            if (taken.insert (file.getFullPathName()).second)
                return file;
    return newFileFor (name);
}

juce::File PresetWriteTargets::newFileFor (const juce::String& name)
{
    const auto first = presetFileFor (name);
    const auto used = [this] (const juce::File& f)
    {
        // A link counts as used even when it points nowhere, so a new preset is never written
        // through a link.
        return f.exists() || f.isSymbolicLink() || taken.count (f.getFullPathName()) > 0;
    };

    // Numbered as the framework numbers siblings ("Name2", "Name1_2", "Name (x)(2)"); a
    // file this batch took but failed to write is not taken twice.
    auto file = first;
    if (used (file))
    {
        auto prefix = first.getFileNameWithoutExtension();
        bool inBrackets = false;
        int n = 1;
        // "Name (3)" gives prefix "Name " and counting goes on from 3, so the next try is "Name
        // (4)"; "Name (x)" keeps its whole name and n = 1, so the first try is "Name (x)(2)".
        if (prefix.trim().endsWithChar (')'))
        {
            inBrackets = true;
            const auto open = prefix.lastIndexOfChar ('('), close = prefix.lastIndexOfChar (')');
            if (open > 0 && close > open && prefix.substring (open + 1, close).containsOnly ("0123456789"))
            {
                // The clamp keeps a huge number from overflowing ++n.
                n = juce::jlimit (1, 1000000, prefix.substring (open + 1, close).getIntValue());
                prefix = prefix.substring (0, open);
            }
        }
        while (used (file))
        {
            ++n;
            // Without brackets, a prefix ending in a digit gets "_": "Name1" becomes "Name1_2",
            // while "Name" becomes "Name2".
            const auto number = inBrackets ? "(" + juce::String (n) + ")"
                                           : (juce::CharacterFunctions::isDigit (prefix.getLastCharacter()) ? "_" : "") + juce::String (n);
            file = fileInFolder (first.getParentDirectory(), prefix + number + presetExtension);
        }
    }
    // Even the unnumbered file is marked taken, so another preset of the same name in this batch
    // gets a number.
    taken.insert (file.getFullPathName());
    return file;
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

bool takeInPreset (const juce::var& json)
{
    auto* object = json.getDynamicObject();
    if (object == nullptr || json.isArray() || object->getProperty ("format").toString() != presetFormat)
        return false;

    // Every parameter present and in range; the other members stay as they were.
    object->setProperty ("params", paramsToJson (paramsFromJson (object->getProperty ("params"))));

    // The name as the preset list will show it: a text (an object or a list has none),
    // without control characters or marks that reorder the text.
    if (object->hasProperty ("name"))
    {
        const auto given = object->getProperty ("name");
        // An object or list becomes empty text; a number becomes its text and is written back as a
        // string, since it was not one.
        const auto text = given.isObject() || given.isArray() ? juce::String() : given.toString();
        const auto safe = withoutUnsafeCharacters (text);
        if (! given.isString() || safe != text)
            object->setProperty ("name", safe);
    }
    return true;
}

juce::String importPresetFile (const juce::File& source)
{
    const auto json = readPresetFileJson (source);
    if (! takeInPreset (json))
        return texts::invalidPresetFile;

    // A blank name falls back to the source's file name.
    auto name = json.getProperty ("name", {}).toString().trim();
    if (name.isEmpty())
        name = withoutUnsafeCharacters (source.getFileNameWithoutExtension()).trim();

    // Always a new file: an import never replaces an existing preset, even one of the same name.
    const auto target = PresetWriteTargets().newFileFor (name);

    if (! writeJsonFile (toJsonDocument (json), target))
        return texts::importFailed;
    return {};
}

bool deleteUserPreset (const Preset& preset)
{
    // Only an absolute path is turned into a File, so a relative one never resolves against the
    // working folder.
    if (preset.isFactory || preset.file.isEmpty() || ! juce::File::isAbsolutePath (preset.file))
        return false;

    const juce::File file (preset.file);
    // existsAsFile is false for a folder, so no directory is ever deleted here.
    if (! file.existsAsFile())
        return false;
    return file.deleteFile();
}

} // namespace tvp
