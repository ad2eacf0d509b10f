// The settings file as the program finds it at start: any bytes. A file that cannot be
// read is kept beside it byte for byte, told once and never written over; one that can
// is read (every named entry the framework's own reading sees is there), and what the
// store then writes reads again.
#include "FuzzSupport.h"

#include "app/SettingsFile.h"
#include "app/UnreadableFile.h"
#include "app/UserNotices.h"

using namespace tvp;

namespace
{
    // The harness runs without a log: kept files would be reported on every input.
    struct QuietLogger : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    juce::PropertiesFile::Options optionsIn (const juce::File& folder)
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Tamsovox Pro";
        options.folderName = folder.getFullPathName();
        options.filenameSuffix = ".settings";
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.millisecondsBeforeSaving = -1;   // saved below, by hand
        options.ignoreCaseOfKeyNames = false;
        return options;
    }

    std::string bytesIn (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    // The names of the entries in the text, as the framework's own reader finds them.
    juce::StringArray entryNames (const std::string& bytes)
    {
        juce::StringArray names;
        const auto xml = juce::parseXMLIfTagMatches (juce::String::fromUTF8 (bytes.data(), (int) bytes.size()),
                                                     "PROPERTIES");
        if (xml != nullptr)
            for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
                if (const auto name = e->getStringAttribute ("name"); name.isNotEmpty())
                    names.add (name);
        return names;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static QuietLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    userNotices::takeWaiting();

    const auto folder = fuzz::scratchFolder();
    const auto options = optionsIn (folder);
    const auto file = options.getDefaultFile();
    const auto input = fuzz::bytesOf (data, size);
    file.replaceWithData (data, size);

    bool read = false;
    const auto store = openSettingsStore (options, &read);
    auto& settings = *store;
    const auto kept = folder.findChildFiles (juce::File::findFiles, false, unreadableCopyPattern (file.getFileName()));
    const auto notices = userNotices::takeWaiting();

    if (! read)
    {
        TVP_FUZZ_CHECK (kept.size() == 1, juce::String (kept.size()) + " kept copies");
        TVP_FUZZ_CHECK (bytesIn (kept[0]) == input, "the kept copy holds other bytes");
        TVP_FUZZ_CHECK (! file.exists(), "the unreadable file stayed in place");
        TVP_FUZZ_CHECK (notices.size() == 1, juce::String (notices.size()) + " notices");
        TVP_FUZZ_CHECK (settings.getAllProperties().size() == 0, "read from a file that does not read");
    }
    else
    {
        TVP_FUZZ_CHECK (kept.isEmpty() && notices.isEmpty(), "a readable file was kept");
        TVP_FUZZ_CHECK (input.empty() || settings.isValidFile(), "the framework did not read what the check took");
        TVP_FUZZ_CHECK (bytesIn (file) == input, "opening changed the file");
        for (const auto& name : entryNames (input))
            TVP_FUZZ_CHECK (settings.containsKey (name), "entry not read: " + fuzz::describe (name));
    }

    // The program goes on and saves: a kept copy stays as it is, and what it writes reads.
    settings.setValue ("uiMode", 2);
    TVP_FUZZ_CHECK (store->saveChanges().isEmpty(), "the settings could not be saved");
    TVP_FUZZ_CHECK (settingsFileReadable (file), "the program's own file does not read");
    if (! read)
        TVP_FUZZ_CHECK (bytesIn (kept[0]) == input, "the kept copy was changed");

    juce::Logger::setCurrentLogger (nullptr);
    return 0;
}
