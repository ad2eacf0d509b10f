/*
 * Writes the settings file itself, while the framework only reads it. The constructor switches off
 * the framework's own saving. Each property change marks the store dirty and then either starts
 * delayedSave or saves at once. saveChanges builds the XML from all properties under the store's
 * lock and hands it to saveFileWhole. The destructor stops the timer before its final save.
 */
#include "app/SettingsStore.h"

#include "app/FileSave.h"

#include <cerrno>

namespace tvp
{

namespace
{
    namespace texts
    {
        const auto notSaved = juce::String::fromUTF8 ("Die Einstellungen konnten nicht gespeichert werden.");
        const auto notWritable = juce::String::fromUTF8 (
            "Die Einstellungen werden nicht gespeichert, weil die alte, nicht lesbare Datei nicht "
            "beiseitegelegt werden konnte.");
    }

    juce::PropertiesFile::Options neverSavedByTheFramework (juce::PropertiesFile::Options options)
    {
        options.doNotSave = true;
        return options;
    }
}

SettingsStore::SettingsStore (const Options& fileOptions, bool canWrite)
    : juce::PropertiesFile (neverSavedByTheFramework (fileOptions)),
      writable (canWrite),
      saveDelayMs (fileOptions.millisecondsBeforeSaving),
      delayedSave ([this] { timerCallback(); })
{
}

SettingsStore::~SettingsStore()
{
    delayedSave.stopTimer();
    saveChanges();
}

void SettingsStore::propertyChanged()
{
    sendChangeMessage();
    setNeedsToBeSaved (true);
    // A negative delay neither starts the timer nor saves, so changes wait for an explicit
    // saveChanges or the destructor.
    if (saveDelayMs > 0)
        delayedSave.startTimer (saveDelayMs);
    else if (saveDelayMs == 0)
        saveChanges();
}

void SettingsStore::timerCallback()
{
    delayedSave.stopTimer();
    saveChanges();
}

juce::MemoryBlock SettingsStore::fileContent()
{
    // The document the framework's saveAsXml builds, so the file reads as before.
    juce::XmlElement doc ("PROPERTIES");
    const auto& props = getAllProperties();
    for (int i = 0; i < props.size(); ++i)
    {
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", props.getAllKeys()[i]);

        // A value that parses as XML goes in as child elements, any other as the val attribute.
        if (auto child = juce::parseXML (props.getAllValues()[i]))
            e->addChildElement (child.release());
        else
            e->setAttribute ("val", props.getAllValues()[i]);
    }

    juce::MemoryOutputStream out;
    doc.writeTo (out, {});
    return out.getMemoryBlock();
}

juce::String SettingsStore::saveChanges (bool tellUser)
{
    const juce::ScopedLock held (getLock());
    // Returning before the writable check means an unwritable store that was never changed reports
    // no error.
    if (! needsToBeSaved())
        return {};
    if (! writable)
        return texts::notWritable;

    const auto target = getFile();
    juce::String error;
    if (target == juce::File() || ! target.getParentDirectory().createDirectory())
        error = logSaveFailure (target, ENOENT);
    else
    {
        const auto bytes = fileContent();
        error = saveFileWhole (target, bytes.getData(), bytes.getSize());
    }

    // Only success clears the flag, so a failed save is tried again at the next change or at
    // destruction.
    if (error.isEmpty())
        setNeedsToBeSaved (false);
    // Success is always passed on, a failure only when the caller will not show it itself.
    if (tellUser || error.isEmpty())
        tellSaveResult (target, error, texts::notSaved);
    return error.isEmpty() ? error : texts::notSaved + " " + error;
}

} // namespace tvp
