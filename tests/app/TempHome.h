// A private home for one test: HOME and XDG_CONFIG_HOME point into a fresh temporary
// folder, so settings, presets and autostart entries never touch the real ones.
#pragma once

#include "platform/TempDir.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace tvp::test
{

class TempHome : public ::testing::Test
{
protected:
    TempDir dir;
    ScopedEnv home { "HOME", dir.path().string() };
    ScopedEnv config { "XDG_CONFIG_HOME", (dir.path() / "config").string() };

    juce::File homeFolder() const        { return juce::File (juce::String (dir.path().string())); }
    juce::File configFolder() const      { return homeFolder().getChildFile ("config"); }
    juce::File dataFolder() const        { return configFolder().getChildFile ("Tamsovox Pro"); }
    juce::File presetFolder() const      { return dataFolder().getChildFile ("Presets"); }
    juce::File settingsFile() const      { return dataFolder().getChildFile ("Tamsovox Pro.settings"); }
};

// Raw bytes of a file as text (no line-end translation).
inline std::string readBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

// Writes bytes exactly as given.
inline void writeBytes (const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.data(), bytes.size());
}

inline bool hasLoneLineFeed (const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return true;
    return false;
}

inline juce::StringArray fileNamesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

// A disk that fills up during a write: writes beyond `bytes` fail, so a file can be
// created but not completed.
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

} // namespace tvp::test
