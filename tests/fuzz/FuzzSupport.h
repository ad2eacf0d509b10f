// What the harnesses share: a private home (settings and presets never touch the real
// ones), the program's model with a cloud sync on it, and the checks of properties.
// A broken property prints what broke and aborts, which libFuzzer reports as a crash
// with the input that did it.
#pragma once

#include "app/AppFolders.h"
#include "app/AppState.h"
#include "app/platform/DefaultSource.h"
#include "app/platform/ProcessList.h"
#include "online/AccountManager.h"
#include "online/CloudSync.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace tvp::fuzz
{

[[noreturn]] inline void fail (const char* property, const juce::String& detail = {})
{
    std::fprintf (stderr, "\n==== property broken: %s\n", property);
    if (detail.isNotEmpty())
        std::fprintf (stderr, "     %s\n", detail.toRawUTF8());
    std::fflush (stderr);
    std::abort();
}

#define TVP_FUZZ_CHECK(condition, detail) \
    do { if (! (condition)) ::tvp::fuzz::fail (#condition, detail); } while (false)

inline std::string bytesOf (const uint8_t* data, size_t size)
{
    return std::string (reinterpret_cast<const char*> (data), size);
}

// Bytes of a text the program keeps as std::string, for messages and comparisons.
inline juce::String shown (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// The one spelling of parsed version fields {major, minor, patch, kind, number}: no
// leading zeros, no sign.
inline std::string versionSpelling (const std::vector<std::int64_t>& v)
{
    static const char* const kinds[] = { "-alpha.", "-beta.", "-rc." };
    auto text = std::to_string (v[0]) + "." + std::to_string (v[1]) + "." + std::to_string (v[2]);
    if (v[3] < 3)
        text += kinds[v[3]] + std::to_string (v[4]);
    return text;
}

// Strict UTF-8: shortest forms only, no surrogates, nothing past U+10FFFF.
inline bool isStrictUtf8 (const std::string& s)
{
    for (size_t i = 0; i < s.size();)
    {
        const auto c = static_cast<unsigned char> (s[i]);
        const size_t n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 9;
        if (n == 9 || s.size() - i <= n)
            return false;
        uint32_t cp = n == 0 ? c : n == 1 ? (c & 0x1Fu) : n == 2 ? (c & 0x0Fu) : (c & 0x07u);
        for (size_t k = 1; k <= n; ++k)
        {
            const auto d = static_cast<unsigned char> (s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3Fu);
        }
        const uint32_t smallest[] = { 0, 0x80, 0x800, 0x10000 };
        if (cp < smallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// The framework's JSON reader refuses one thing JSON allows, an empty member name: a
// strict text it does not read for that reason is no disagreement.
inline bool onlyEmptyNameRefused (const std::string& json, const juce::var& parsed)
{
    if (! parsed.isVoid())
        return false;
    for (auto at = json.find ("\"\""); at != std::string::npos; at = json.find ("\"\"", at + 1))
    {
        auto next = json.find_first_not_of (" \t\r\n", at + 2);
        if (next != std::string::npos && json[next] == ':')
            return true;   // an empty name, blanks allowed before the colon
    }
    return false;
}

// The input as the program would hold it: a text it reads from a paste, a setting or a
// JSON value is always well-formed UTF-8 (the framework's strings read past their end
// on broken sequences), so other bytes are no input of these harnesses.
inline bool textOf (const uint8_t* data, size_t size, juce::String& text)
{
    const auto bytes = bytesOf (data, size);
    if (! isStrictUtf8 (bytes) || bytes.find ('\0') != std::string::npos)
        return false;
    text = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    return true;
}

// A name as the preset list, the file system and the cloud show it: valid UTF-8 without
// control characters or the characters that turn the direction of the text around.
inline bool isCleanName (const juce::String& name)
{
    if (! isStrictUtf8 (name.toStdString()))
        return false;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = static_cast<uint32_t> (*p);
        if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x061C || c == 0x200E || c == 0x200F
            || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
            return false;
    }
    return true;
}

inline juce::String describe (const juce::String& text)
{
    juce::String out;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = static_cast<uint32_t> (*p);
        out << (c >= 0x20 && c < 0x7F ? juce::String::charToString (*p) : "\\u{" + juce::String::toHexString ((int) c) + "}");
    }
    return "\"" + out + "\"";
}

// HOME and XDG_CONFIG_HOME in a fresh temporary folder for the whole run, removed at a
// normal end (scripts/fuzz.sh puts them in a folder of its own, $TVP_FUZZ_HOMES, which
// it removes, as a run that found something ends without cleaning up). In memory where
// the machine has /dev/shm: every saved file is synced to its disk, which would
// otherwise make the file harnesses crawl.
inline const juce::File& privateHome()
{
    static const juce::File home = []
    {
        const char* homes = std::getenv ("TVP_FUZZ_HOMES");
        std::string pattern = homes != nullptr && *homes != 0 ? std::string (homes) + "/tvp-fuzz-XXXXXX"
                              : ::access ("/dev/shm", W_OK) == 0 ? "/dev/shm/tvp-fuzz-XXXXXX"
                                                                 : "/tmp/tvp-fuzz-XXXXXX";
        if (::mkdtemp (pattern.data()) == nullptr)
            fail ("a private home can be made");
        ::setenv ("HOME", pattern.c_str(), 1);
        ::setenv ("XDG_CONFIG_HOME", (pattern + "/config").c_str(), 1);
        std::atexit ([] { juce::File (juce::String (std::getenv ("HOME"))).deleteRecursively(); });
        return juce::File (juce::String (pattern));
    }();
    return home;
}

// A folder for the input files of one harness, emptied for each input.
inline juce::File scratchFolder()
{
    const auto folder = privateHome().getChildFile ("scratch");
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

inline juce::File writeScratchFile (const juce::String& name, const uint8_t* data, size_t size)
{
    const auto file = scratchFolder().getChildFile (name);
    file.replaceWithData (data, size);
    return file;
}

inline void emptyPresetsFolder()
{
    presetsFolder().deleteRecursively();
    presetsFolder().createDirectory();
}

// No programs run, no sound server answers: nothing the model does reaches the machine.
class NoProcesses : public ProcessList
{
public:
    std::vector<std::string> runningProcessNames() const override { return {}; }
};

class NoSoundServer : public DefaultSource
{
public:
    std::string listCaptureDevices (std::vector<CaptureSource>& sources) override { sources.clear(); return std::string (devicesUnreadable); }
    std::string readDefaultCaptureDevice (CaptureSource& current) override { current = {}; return std::string (devicesUnreadable); }
    std::string setDefaultCaptureDevice (const std::string&) override { return std::string (devicesUnreadable); }
};

// The model without audio, signed out, with the cloud sync that reads everything the
// model keeps. Made once per run; `reset` empties settings and presets between inputs.
struct World
{
    World()
    {
        privateHome();
        juce::MessageManager::getInstance();
        state = std::make_unique<AppState> (nullptr, std::make_unique<NoProcesses>(), std::make_unique<NoSoundServer>());
        account = std::make_unique<account::AccountManager> (state->userSettings(), privateHome().getChildFile ("account"));
        sync = std::make_unique<account::CloudSync> (*account, *state);
    }

    // Never destroyed: at exit it would outlive JUCE's own static objects.
    static World& get()
    {
        static World* const world = new World();
        return *world;
    }

    void reset()
    {
        state->userSettings().clear();
        emptyPresetsFolder();
    }

    std::unique_ptr<AppState> state;
    std::unique_ptr<account::AccountManager> account;
    std::unique_ptr<account::CloudSync> sync;
};

} // namespace tvp::fuzz
