#include "ui/PresetListCache.h"

#include "app/AppFolders.h"

#include <sys/stat.h>

namespace tvp::ui
{

const juce::Array<Preset>& PresetListCache::get()
{
    if (! loaded || folderStamp() != stamp)
        return reload();
    return presets;
}

const juce::Array<Preset>& PresetListCache::reload()
{
    stamp = folderStamp();
    presets = loadPresets();
    loaded = true;
    ++reads;
    return presets;
}

juce::String PresetListCache::folderStamp() const
{
    // Nanosecond times of the folder itself: one call, no file is opened. A file
    // rewritten in place does not touch the folder, but preset files are always
    // written through a temporary file and a rename.
    struct stat info {};
    if (::stat (presetsFolder().getFullPathName().toRawUTF8(), &info) != 0)
        return "-";
    return juce::String ((juce::int64) info.st_mtim.tv_sec) + "." + juce::String ((juce::int64) info.st_mtim.tv_nsec)
         + "/" + juce::String ((juce::int64) info.st_ctim.tv_sec) + "." + juce::String ((juce::int64) info.st_ctim.tv_nsec)
         + "/" + juce::String ((juce::int64) info.st_ino);
}

} // namespace tvp::ui
