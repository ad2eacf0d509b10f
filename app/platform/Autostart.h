#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tvp
{

// Start with the desktop session. An interface so that tests and the settings
// logic can use a stand-in.
class Autostart
{
public:
    virtual ~Autostart() = default;

    // Registers executablePath to be started with "--minimized" at login.
    // Returns a German error text, empty on success.
    virtual std::string enable (const std::string& executablePath) = 0;
    // Removes the registration; nothing to remove counts as success.
    virtual std::string disable() = 0;
    virtual bool isEnabled() const = 0;
};

// An XDG autostart entry, <folder>/tamsovox-pro.desktop.
class XdgAutostart final : public Autostart
{
public:
    static constexpr std::string_view entryFileName = "tamsovox-pro.desktop";
    static constexpr std::string_view entryName = "Tamsovox Pro";

    explicit XdgAutostart (std::filesystem::path autostartFolder = defaultAutostartFolder());

    std::string enable (const std::string& executablePath) override;
    std::string disable() override;
    // True while the entry exists and is not marked Hidden=true (the standard's
    // way for a desktop's settings to switch an entry off).
    bool isEnabled() const override;

    std::filesystem::path entryFile() const { return folder / entryFileName; }

    // $XDG_CONFIG_HOME/autostart, or ~/.config/autostart when that variable is
    // unset, empty or relative; empty when no home folder is known.
    static std::filesystem::path defaultAutostartFolder();

private:
    std::filesystem::path folder;
};

// One argument as the Exec key's quoting rules want it: in double quotes, with
// '"', '`', '$' and '\' preceded by a backslash, and '%' doubled.
std::string quoteExecArgument (std::string_view argument);

// Escapes a value of type string (\\, \n, \t, \r, leading \s) for a desktop file.
std::string escapeDesktopValue (std::string_view value);

// The complete autostart entry for executablePath.
std::string autostartEntryText (std::string_view executablePath);

} // namespace tvp
