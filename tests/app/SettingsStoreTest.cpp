// The settings store writes its file itself: the same bytes as the framework's own
// writer, never through that writer.
#include "TempHome.h"

#include "app/SettingsFile.h"
#include "app/SettingsStore.h"
#include "app/UserNotices.h"

#include <gtest/gtest.h>

namespace tvp
{
namespace
{

class SettingsStoreFile : public test::TempHome
{
protected:
    juce::PropertiesFile::Options optionsIn (const juce::File& folder) const
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Tamsovox Pro";
        options.folderName = folder.getFullPathName();
        options.filenameSuffix = ".settings";
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.millisecondsBeforeSaving = -1;
        options.ignoreCaseOfKeyNames = false;
        return options;
    }
};

TEST_F (SettingsStoreFile, WritesTheBytesTheFrameworkWrites)
{
    // values as the program stores them: JSON lines, XML-looking text (the framework
    // stores that as elements), characters XML escapes, umlauts, line breaks, empty
    const std::pair<const char*, const char*> values[] = {
        { "state", R"({"params": {"comp.ratio": 5.0}, "preset": "Stimme – warm", "modified": true})" },
        { "windowState", "<WINDOW x=\"1\" y=\"2\"/>" },
        { "appRules", "[{\"process\": \"obs & <co>\", \"preset\": \"A 'b' \\\"c\\\"\"}]" },
        { "recordingsFolder", "/home/jörg/Aufnahmen mit Leerzeichen" },
        { "note", "zwei\nZeilen\r\nund\tTab" },
        { "empty", "" },
        { "uiMode", "2" },
    };

    const auto ours = homeFolder().getChildFile ("ours");
    const auto theirs = homeFolder().getChildFile ("theirs");
    {
        const auto store = openSettingsStore (optionsIn (ours));
        juce::PropertiesFile framework (optionsIn (theirs));
        for (const auto& [key, value] : values)
        {
            store->setValue (key, juce::String::fromUTF8 (value));
            framework.setValue (key, juce::String::fromUTF8 (value));
        }
        EXPECT_EQ (store->saveChanges(), "");
        ASSERT_TRUE (framework.save());
    }
    const auto written = test::readBytes (optionsIn (ours).getDefaultFile());
    EXPECT_EQ (written, test::readBytes (optionsIn (theirs).getDefaultFile()));
    EXPECT_TRUE (written.find ("<WINDOW") != std::string::npos) << "an XML value as elements, as before";

    // and it reads back as it was
    const auto reopened = openSettingsStore (optionsIn (ours));
    for (const auto& [key, value] : values)
        EXPECT_EQ (reopened->getValue (key), juce::String::fromUTF8 (value)) << key;
}

TEST_F (SettingsStoreFile, TheFrameworkNeverWritesTheFile)
{
    auto options = optionsIn (dataFolder());
    options.millisecondsBeforeSaving = 0;   // the framework would write at every change
    const auto file = options.getDefaultFile();
    {
        const auto store = openSettingsStore (options);
        store->setValue ("uiMode", 1);
        const auto first = test::readBytes (file);
        EXPECT_NE (first.find ("uiMode"), std::string::npos) << "a delay of 0 saves at once, through the store";

        // the framework's own save and its destruction write nothing
        store->getAllProperties().set ("direct", "x");
        store->setNeedsToBeSaved (true);
        EXPECT_FALSE (store->juce::PropertiesFile::save());
        EXPECT_EQ (test::readBytes (file), first);
    }
    EXPECT_NE (test::readBytes (file).find ("direct"), std::string::npos) << "what was pending is written at the end";
    userNotices::takeWaiting();
}

} // namespace
} // namespace tvp
