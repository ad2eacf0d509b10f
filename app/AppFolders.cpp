/*
 * Works out where the program keeps its files: a data folder inside the user's configuration
 * folder, its "Presets" subfolder, and a recordings folder that falls back to the documents
 * folder. fileInFolder builds a child path by plain string joining. No function here creates a
 * folder.
 */
#include "app/AppFolders.h"

#include <cstdlib>

namespace tvp
{

namespace
{
    juce::File userConfigFolder()
    {
        // The XDG rule: a relative or empty $XDG_CONFIG_HOME is ignored.
        if (const char* config = std::getenv ("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
            return juce::File (juce::String::fromUTF8 (config));

        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    }
}

juce::File appDataFolder()
{
    return userConfigFolder().getChildFile ("Tamsovox Pro");
}

juce::File presetsFolder()
{
    return appDataFolder().getChildFile ("Presets");
}

juce::File fileInFolder (const juce::File& folder, const juce::String& fileName)
{
    return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + fileName);
}

juce::File recordingsFolderFor (const juce::String& chosenFolder)
{
    // An empty or relative setting, such as "Aufnahmen", falls back to the default in the
    // documents folder.
    if (chosenFolder.isNotEmpty() && juce::File::isAbsolutePath (chosenFolder))
        return juce::File (chosenFolder);

    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("Tamsovox Pro Aufnahmen");
}

} // namespace tvp
