#include "app/platform/Autostart.h"

#include "engine/files/FileReplacement.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace tvp
{
namespace fs = std::filesystem;

namespace
{

    const char* const writeError = "Autostart-Eintrag konnte nicht geschrieben werden.";
    const char* const removeError = "Autostart-Eintrag konnte nicht entfernt werden.";

    std::string trim (std::string_view s)
    {
        const auto first = s.find_first_not_of (" \t");
        if (first == std::string_view::npos)
            return {};
        const auto last = s.find_last_not_of (" \t\r");
        return std::string (s.substr (first, last - first + 1));
    }

} // namespace

std::string quoteExecArgument (std::string_view argument)
{
    std::string out = "\"";
    for (char c : argument)
    {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        out += c;
        if (c == '%')
            out += '%'; // a lone % would start a field code
    }
    out += '"';
    return out;
}

std::string escapeDesktopValue (std::string_view value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i)
    {
        const char c = value[i];
        switch (c)
        {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case ' ': out += i == 0 ? "\\s" : " "; break;
            default: out += c;
        }
    }
    return out;
}

std::string autostartEntryText (std::string_view executablePath)
{
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Version=1.0\n"
                       "Name=";
    text += XdgAutostart::entryName;
    text += "\nExec=";
    // The quoting rules apply first, the string escapes on top of them.
    text += escapeDesktopValue (quoteExecArgument (executablePath) + " --minimized");
    text += "\nTerminal=false\n";
    return text;
}

XdgAutostart::XdgAutostart (fs::path autostartFolder)
    : folder (std::move (autostartFolder))
{}

fs::path XdgAutostart::defaultAutostartFolder()
{
    if (const char* config = std::getenv ("XDG_CONFIG_HOME"); config && *config == '/')
        return fs::path (config) / "autostart";
    const char* home = std::getenv ("HOME");
    if (! home || ! *home)
    {
        const passwd* pw = ::getpwuid (::getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (! home || ! *home)
        return {};
    return fs::path (home) / ".config" / "autostart";
}

std::string XdgAutostart::enable (const std::string& executablePath)
{
    if (folder.empty() || executablePath.empty())
        return writeError;
    std::error_code ec;
    fs::create_directories (folder, ec);
    const auto text = autostartEntryText (executablePath);
    if (ec || replaceFileContent (entryFile().string(), text.data(), text.size(), 0644) != 0)
        return writeError;
    return {};
}

std::string XdgAutostart::disable()
{
    if (folder.empty())
        return {};
    if (::unlink (entryFile().c_str()) != 0 && errno != ENOENT)
        return removeError;
    return {};
}

bool XdgAutostart::isEnabled() const
{
    if (folder.empty())
        return false;
    std::error_code ec;
    if (! fs::is_regular_file (entryFile(), ec))
        return false;
    std::ifstream in (entryFile());
    std::string line;
    bool inMainGroup = false;
    while (std::getline (in, line))
    {
        const std::string t = trim (line);
        if (t.starts_with ('['))
        {
            inMainGroup = t == "[Desktop Entry]";
            continue;
        }
        const auto eq = t.find ('=');
        if (inMainGroup && eq != std::string::npos && trim (t.substr (0, eq)) == "Hidden"
            && trim (t.substr (eq + 1)) == "true")
            return false;
    }
    return true;
}

} // namespace tvp
