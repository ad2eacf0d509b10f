#include "FakePlatform.h"
#include "app/MicProfile.h"
#include "app/SettingsFile.h"
#include "app/UnreadableFile.h"
#include "app/UserNotices.h"
#include "support/MessageLoop.h"

#include <fstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace tvp
{
namespace
{

// A program that finds its stored files unreadable: what it keeps, logs and tells.
class UnreadableFiles : public test::FakePlatformFixture
{
protected:
    void SetUp() override { userNotices::takeWaiting(); }
    void TearDown() override { userNotices::takeWaiting(); }

    juce::Array<juce::File> keptCopies (const juce::String& fileName) const
    {
        return dataFolder().findChildFiles (juce::File::findFilesAndDirectories, false,
                                            unreadableCopyPattern (fileName));
    }

    juce::StringArray keptLogLines() const
    {
        juce::StringArray lines;
        for (const auto& line : logger.lines)
            if (line.startsWith ("Datei nicht lesbar"))
                lines.add (line);
        return lines;
    }

    // Settings as a user has them after a while, written by the program itself.
    void writeUsedSettings()
    {
        makeFakeState();
        settings().setValue ("serverUrl", "https://example.org/tamsovox");
        settings().setValue ("appAutoSwitch", true);
        state->saveAppRules (test::rulesOf ({ { true, "obs", "Warm Voice" } }));
        settings().setValue ("recordingsFolder", "/home/someone/Aufnahmen");
        state->setUiMode (2);
        state->updateParams ([] (ChainParams& p) { p.comp.ratio = 6.0f; });
        state.reset();
        logger.lines.clear();
    }
};

// Notices wait for the window's presenter, which gets each once, on the message thread.
TEST_F (UnreadableFiles, NoticesWaitForThePresenterAndAreShownOnce)
{
    juce::StringArray shown;
    userNotices::post ("eins");
    userNotices::post ("zwei");
    userNotices::setPresenter ([&shown] (const juce::String& text) { shown.add (text); });
    EXPECT_EQ (shown, juce::StringArray ("eins", "zwei"));

    std::thread ([] { userNotices::post ("drei"); }).join();
    EXPECT_TRUE (test::runMessageLoopUntil ([&shown] { return shown.size() == 3; }));
    EXPECT_TRUE (test::flushMessageLoop());
    EXPECT_EQ (shown, juce::StringArray ("eins", "zwei", "drei"));
    EXPECT_TRUE (userNotices::takeWaiting().isEmpty());

    userNotices::setPresenter (nullptr);
    userNotices::post ("vier");
    EXPECT_TRUE (test::flushMessageLoop());
    EXPECT_EQ (shown.size(), 3);
    EXPECT_EQ (userNotices::takeWaiting(), juce::StringArray ("vier"));
}

TEST_F (UnreadableFiles, ASettingsFileCutShortIsKeptToldOnceAndNeverOverwritten)
{
    writeUsedSettings();
    const auto whole = test::readBytes (settingsFile());
    ASSERT_GT (whole.size(), 100u);
    const auto cut = whole.substr (0, whole.size() - 40);
    test::writeBytes (settingsFile(), cut);

    makeFakeState();
    const auto kept = keptCopies (settingsFile().getFileName());
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (test::readBytes (kept[0]), cut);
    EXPECT_EQ (keptLogLines(), juce::StringArray ("Datei nicht lesbar, beiseitegelegt: " + settingsFile().getFullPathName()
                                                  + " -> " + kept[0].getFullPathName()));
    const auto notices = userNotices::takeWaiting();
    ASSERT_EQ (notices.size(), 1);
    EXPECT_TRUE (notices[0].startsWith (juce::String::fromUTF8 ("Die Einstellungen konnten nicht gelesen werden")));
    EXPECT_TRUE (notices[0].endsWith (kept[0].getFullPathName())) << notices[0];

    // The program goes on with fresh settings and writes them, beside the copy.
    EXPECT_EQ (state->presetName, "Natural Studio");
    state->setUiMode (1);
    state.reset();
    EXPECT_TRUE (settingsFileReadable (settingsFile()));
    EXPECT_EQ (test::readBytes (kept[0]), cut);

    // Told once: the next start reads its own new file.
    logger.lines.clear();
    makeFakeState();
    EXPECT_EQ (settings().getIntValue ("uiMode"), 1);
    EXPECT_TRUE (userNotices::takeWaiting().isEmpty());
    EXPECT_TRUE (keptLogLines().isEmpty());
    EXPECT_EQ (keptCopies (settingsFile().getFileName()).size(), 1);
}

TEST_F (UnreadableFiles, AnEarlierKeptCopyIsNeverReplaced)
{
    for (const std::string bytes : { "<PROPERTIES><VALUE name=\"a\"", "kaputt", "<PROPERTIES>" })
    {
        test::writeBytes (settingsFile(), bytes);
        makeFakeState();
        state.reset();   // writes a new file at once
        settingsFile().deleteFile();
    }
    juce::StringArray contents;
    for (const auto& copy : keptCopies (settingsFile().getFileName()))
        contents.add (test::readBytes (copy));
    contents.sort (false);
    EXPECT_EQ (contents, juce::StringArray ("<PROPERTIES>", "<PROPERTIES><VALUE name=\"a\"", "kaputt"));
    EXPECT_EQ (userNotices::takeWaiting().size(), 3);
}

// A kept copy of an entry takes a name no file has: copies kept a moment ago (the name
// has the time to the second) stay as they were.
TEST_F (UnreadableFiles, AnEarlierKeptCopyOfAnEntryIsNeverReplaced)
{
    const auto key = profileKey ("USB Mic");
    juce::Array<juce::File> earlier;
    const auto now = juce::Time::getCurrentTime();
    for (int second = 0; second < 5; ++second)
        for (const auto* suffix : { "", "-2" })
        {
            const auto stamp = (now + juce::RelativeTime::seconds (second)).formatted ("%Y%m%d-%H%M%S");
            earlier.add (dataFolder().getChildFile (key + ".unreadable-" + stamp + suffix));
            test::writeBytes (earlier.getLast(), "alt");
        }

    const auto kept = keepUnreadableText (dataFolder(), key, "{\"params\": 6", "Das Profil", settingsFile());
    ASSERT_NE (kept, juce::File());
    EXPECT_FALSE (earlier.contains (kept)) << kept.getFullPathName();
    EXPECT_EQ (test::readBytes (kept), "{\"params\": 6");
    for (const auto& file : earlier)
        EXPECT_EQ (test::readBytes (file), "alt") << file.getFullPathName();
    EXPECT_EQ (keptCopies (key).size(), earlier.size() + 1);
    EXPECT_EQ (userNotices::takeWaiting().size(), 1);
}

TEST_F (UnreadableFiles, WhatASettingsFileMustBeToBeRead)
{
    struct Case { const char* what; std::string bytes; bool readable; };
    const std::string valid = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                              "  <VALUE name=\"uiMode\" val=\"2\"/>\n</PROPERTIES>\n";
    const Case cases[] = {
        { "as the program writes it", valid, true },
        { "with a byte order mark", "\xEF\xBB\xBF" + valid, true },
        { "empty: a fresh start", "", true },
        { "an entry without a name", "<PROPERTIES><VALUE val=\"1\"/></PROPERTIES>", true },
        { "cut short", valid.substr (0, valid.size() - 20), false },
        { "no XML", "uiMode=2\n", false },
        { "another root", "<SETTINGS><VALUE name=\"uiMode\" val=\"2\"/></SETTINGS>", false },
        { "bytes that are no UTF-8", "<PROPERTIES><VALUE name=\"mic\" val=\"\xC3\"/></PROPERTIES>", false },
        { "the framework's binary form, which takes any bytes", "PROP\x01\x00\x00\x00garbage", false },
        { "the compressed binary form", std::string ("CPRP\x1f\x8b", 6), false },
        { "blanks only", "  \n", false },
        { "a document type", "<!DOCTYPE p [<!ENTITY e SYSTEM \"/dev/zero\">]><PROPERTIES>&e;</PROPERTIES>", false },
        { "nested deeper than the reader may recurse",
          "<PROPERTIES>" + juce::String::repeatedString ("<a>", 100000).toStdString() + "</PROPERTIES>", false },
        { "a reference to a surrogate, which would be written back as no UTF-8",
          "<PROPERTIES><VALUE name=\"a\" val=\"&#xD800;\"/></PROPERTIES>", false },
        { "a value that would be written back nested too deep",
          "<PROPERTIES><VALUE name=\"a\" val=\"" + juce::String::repeatedString ("&lt;a&gt;", 70).toStdString()
              + juce::String::repeatedString ("&lt;/a&gt;", 70).toStdString() + "\"/></PROPERTIES>", false },
        { "malformed XML, which the framework's reader takes ages over",
          "<PROPERTIES>\n  <VALUE naa><a><a><'><a><a<a><a><a><a><a><a><a><a><\xEF\xBB\xBF<?xml version=\"1.0\"?>a><a>",
          false },
        { "a second root", valid + "<PROPERTIES/>", false },
        { "text after the root", valid + "x", false },
        { "a \"<\" in a quoted value", "<PROPERTIES><VALUE name=\"a\" val=\"<\"/></PROPERTIES>", false },
        { "a closing tag of another name", "<PROPERTIES><VALUE name=\"a\" val=\"1\"></VALUES></PROPERTIES>", false },
        { "a value that starts like XML but is none, which the writer would parse",
          "<PROPERTIES><VALUE name=\"a\" val=\"&lt;P&gt;&lt;'&gt;\"/></PROPERTIES>", false },
        { "a value with a \"<\" later on", "<PROPERTIES><VALUE name=\"mic\" val=\"Mic &lt;USB&gt;\"/></PROPERTIES>", true },
        { "single quotes", "<PROPERTIES><VALUE name='a' val='\"1\"'/></PROPERTIES>", true },
        { "a value the program stored as XML",
          "<PROPERTIES><VALUE name=\"x\"><a b=\"/>\"><c/></a></VALUE></PROPERTIES>", true },
    };
    for (const auto& c : cases)
    {
        test::writeBytes (settingsFile(), c.bytes);
        EXPECT_EQ (settingsFileReadable (settingsFile()), c.readable) << c.what;
    }

    settingsFile().deleteFile();
    EXPECT_TRUE (settingsFileReadable (settingsFile())) << "missing: a fresh start";
    settingsFile().createDirectory();
    EXPECT_FALSE (settingsFileReadable (settingsFile())) << "a folder";
    settingsFile().deleteRecursively();
    ASSERT_EQ (::mkfifo (settingsFile().getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (settingsFileReadable (settingsFile())) << "a FIFO is never opened";
}

TEST_F (UnreadableFiles, AReadableSettingsFileIsReadAndNothingIsKept)
{
    writeUsedSettings();
    const auto before = test::readBytes (settingsFile());
    makeFakeState();
    EXPECT_EQ (settings().getIntValue ("uiMode"), 2);
    EXPECT_EQ (settings().getValue ("serverUrl"), "https://example.org/tamsovox");
    EXPECT_EQ (state->params.comp.ratio, 6.0f);
    EXPECT_TRUE (keptCopies (settingsFile().getFileName()).isEmpty());
    EXPECT_TRUE (userNotices::takeWaiting().isEmpty());
    EXPECT_TRUE (keptLogLines().isEmpty());
}

TEST_F (UnreadableFiles, ASettingsFileThatCannotBeMovedIsNotWrittenEither)
{
    // A name so long that no kept name fits beside it (the same for root).
    juce::PropertiesFile::Options options;
    options.applicationName = juce::String::repeatedString ("a", 240);
    options.folderName = dataFolder().getFullPathName();
    options.filenameSuffix = ".settings";
    options.millisecondsBeforeSaving = 0;
    const auto file = options.getDefaultFile();
    dataFolder().createDirectory();
    std::ofstream (file.getFullPathName().toStdString()) << "kaputt";   // JUCE's own temporary name would not fit
    ASSERT_EQ (test::readBytes (file), "kaputt");

    {
        bool read = true;
        const auto store = openSettingsStore (options, &read);
        EXPECT_FALSE (read);
        store->setValue ("uiMode", 2);
        EXPECT_NE (store->saveChanges(), "");
    }
    EXPECT_EQ (test::readBytes (file), "kaputt");
    EXPECT_EQ (keptLogLines(), juce::StringArray ("Datei nicht lesbar, nicht beiseitegelegt: " + file.getFullPathName()));
    const auto notices = userNotices::takeWaiting();
    ASSERT_EQ (notices.size(), 1);
    EXPECT_TRUE (notices[0].contains (juce::String::fromUTF8 ("nicht überschrieben"))) << notices[0];
}

TEST_F (UnreadableFiles, AMicrophoneProfileThatDoesNotReadIsKeptOnce)
{
    struct Case { const char* what; const char* value; };
    const Case cases[] = {
        { "no JSON", "{\"params\": {\"comp.ratio\": 6" },
        { "not an object", "[1, 2]" },
        { "a value the engine cannot take", "{\"noiseFloor\": 1e300}" },
    };
    addInput ("USB Mic");
    for (const auto& c : cases)
    {
        userNotices::takeWaiting();
        logger.lines.clear();
        makeFakeState();
        const auto key = profileKey ("USB Mic");
        settings().setValue (key, c.value);
        state->setInputDevice ("USB Mic");

        const auto kept = keptCopies (key);
        ASSERT_EQ (kept.size(), 1) << c.what;
        EXPECT_EQ (kept[0].loadFileAsString(), c.value) << c.what;
        EXPECT_FALSE (settings().containsKey (key)) << c.what;
        EXPECT_EQ (keptLogLines().size(), 1) << c.what;
        const auto notices = userNotices::takeWaiting();
        ASSERT_EQ (notices.size(), 1) << c.what;
        EXPECT_TRUE (notices[0].contains (juce::String::fromUTF8 ("„USB Mic“"))) << notices[0];
        EXPECT_TRUE (notices[0].endsWith (kept[0].getFullPathName())) << notices[0];

        // The microphone gets a new profile, the kept copy stays as it was.
        state.reset();
        makeFakeState();
        EXPECT_TRUE (state->loadMicProfile ("USB Mic")) << c.what;
        EXPECT_EQ (kept[0].loadFileAsString(), c.value) << c.what;
        EXPECT_TRUE (userNotices::takeWaiting().isEmpty()) << c.what;

        state.reset();
        kept[0].deleteFile();
        settingsFile().deleteFile();
    }
}

} // namespace
} // namespace tvp
