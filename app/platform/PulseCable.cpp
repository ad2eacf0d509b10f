/*
 * Makes sure the sound server has a virtual cable: a null sink described "CABLE Input" plus a
 * source remapped from its monitor and described "CABLE Output". One session first queries the
 * server info, sinks and sources into a ServerView, then loads only the modules that are missing,
 * reusing an existing cable sink by name. On PipeWire it also writes a drop-in whose pulse.cmd
 * entries load both modules again at each start.
 */
#include "app/platform/PulseCable.h"

#include "app/platform/DefaultSource.h"
#include "app/platform/PulseSession.h"
#include "engine/files/FileReplacement.h"

#include <cstdlib>
#include <system_error>
#include <vector>

namespace tvp
{

namespace cable
{
    std::string nullSinkArguments()
    {
        return "sink_name=" + std::string (sinkName)
             + " rate=48000 channels=2 sink_properties='device.description=\"CABLE Input\"'";
    }

    std::string remapSourceArguments (std::string_view masterSink)
    {
        // The remap source reads from the sink's monitor, named by appending ".monitor" to the
        // sink name.
        return "source_name=" + std::string (sourceName) + " master=" + std::string (masterSink)
             + ".monitor source_properties='device.description=\"CABLE Output\"'";
    }

    bool isPipeWire (std::string_view serverName)
    {
        return containsIgnoringAsciiCase (serverName, "PipeWire");
    }

    std::filesystem::path pipeWireDropInFolder()
    {
        std::filesystem::path config;
        // Only absolute values count: XDG_CONFIG_HOME comes first, then HOME/.config; with
        // neither, the empty path makes writePipeWireDropIn refuse.
        if (const char* xdg = std::getenv ("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
            config = xdg;
        else if (const char* home = std::getenv ("HOME"); home != nullptr && home[0] == '/')
            config = std::filesystem::path (home) / ".config";
        else
            return {};
        return config / "pipewire" / "pipewire-pulse.conf.d";
    }

    std::string pipeWireDropInText()
    {
        auto escaped = [] (const std::string& s)
        {
            std::string out;
            for (char c : s)
            {
                // The module arguments sit inside a double-quoted config string, so the embedded
                // double quotes and any backslashes are escaped.
                if (c == '"' || c == '\\')
                    out += '\\';
                out += c;
            }
            return out;
        };
        return "# Written by Tamsovox Pro: the virtual microphone cable, made again at every start.\n"
               "pulse.cmd = [\n"
               "    { cmd = \"load-module\" args = \"module-null-sink "
             + escaped (nullSinkArguments()) + "\" flags = [ \"nofail\" ] }\n"
               "    { cmd = \"load-module\" args = \"module-remap-source "
             + escaped (remapSourceArguments (sinkName)) + "\" flags = [ \"nofail\" ] }\n"
               "]\n";
    }

    std::string writePipeWireDropIn (const std::filesystem::path& folder)
    {
        if (folder.empty())
            return std::string (dropInFailed) + "kein Konfigurationsordner.";
        std::error_code ec;
        // The result of this step is not checked; a missing folder surfaces as the failed write
        // below.
        std::filesystem::create_directories (folder, ec);
        const auto target = folder / dropInFileName;
        const auto text = pipeWireDropInText();
        // A nonzero code means failure, and fileWriteErrorText turns it into text for the message.
        if (const int error = replaceFileContent (target.string(), text.data(), text.size()))
            return std::string (dropInFailed) + target.string() + " (" + fileWriteErrorText (error) + ")";
        return {};
    }
}

namespace
{
    struct ServerView
    {
        bool answered = false;
        std::string serverName;
        std::string cableSink;      // name of the output described "CABLE Input"
        // Monitors are excluded, so the cable sink's own monitor never passes for the cable
        // output.
        bool cableSource = false;   // a proper source described "CABLE Output"
        bool failed = false;
    };

    std::string text (const char* s) { return s != nullptr ? std::string (s) : std::string(); }

    void onServerInfo (pa_context*, const pa_server_info* info, void* userdata)
    {
        auto* view = static_cast<ServerView*> (userdata);
        if (info != nullptr)
        {
            view->answered = true;
            view->serverName = text (info->server_name);
        }
    }

    void onSink (pa_context*, const pa_sink_info* info, int eol, void* userdata)
    {
        auto* view = static_cast<ServerView*> (userdata);
        // A negative eol marks a failed listing; among entries (eol 0) the first sink whose
        // description contains "CABLE Input" is kept.
        if (eol < 0)
            view->failed = true;
        else if (eol == 0 && info != nullptr && view->cableSink.empty()
                 && containsIgnoringAsciiCase (text (info->description), "CABLE Input"))
            view->cableSink = text (info->name);
    }

    void onSource (pa_context*, const pa_source_info* info, int eol, void* userdata)
    {
        auto* view = static_cast<ServerView*> (userdata);
        if (eol < 0)
            view->failed = true;
        else if (eol == 0 && info != nullptr && info->monitor_of_sink == PA_INVALID_INDEX
                 && containsIgnoringAsciiCase (text (info->description), "CABLE Output"))
            view->cableSource = true;
    }

    void onModuleLoaded (pa_context*, uint32_t index, void* userdata)
    {
        *static_cast<uint32_t*> (userdata) = index;
    }

    bool loadModule (pulse::Session& session, const char* name, const std::string& arguments)
    {
        // Starting at PA_INVALID_INDEX means a callback that never ran also counts as failure.
        uint32_t index = PA_INVALID_INDEX;
        return session.complete (
                   pa_context_load_module (session.ctx(), name, arguments.c_str(), onModuleLoaded, &index))
            && index != PA_INVALID_INDEX;
    }
}

std::string createVirtualCable (const std::string& server, std::chrono::milliseconds timeout,
                                const std::filesystem::path& dropInFolder)
{
    pulse::Session session (server, timeout);
    if (! session.isConnected())
        return std::string (cable::noServer);

    ServerView view;
    // All three queries must complete and the server info must have arrived; any shortfall is
    // reported as no server.
    if (! session.complete (pa_context_get_server_info (session.ctx(), onServerInfo, &view))
        || ! session.complete (pa_context_get_sink_info_list (session.ctx(), onSink, &view))
        || ! session.complete (pa_context_get_source_info_list (session.ctx(), onSource, &view)) || view.failed
        || ! view.answered)
        return std::string (cable::noServer);

    if (view.cableSink.empty())
    {
        if (! loadModule (session, "module-null-sink", cable::nullSinkArguments()))
            return std::string (cable::refused);
        // A newly loaded sink is known by the fixed sinkName, which the remap below then uses as
        // its master.
        view.cableSink = cable::sinkName;
    }
    // An existing cable output source is kept; otherwise the monitor of whichever cable sink was
    // found or made is remapped.
    if (! view.cableSource && ! loadModule (session, "module-remap-source", cable::remapSourceArguments (view.cableSink)))
        return std::string (cable::refused);

    // On PipeWire the drop-in is rewritten on every call, even when both parts already existed,
    // and its error text becomes the result.
    if (cable::isPipeWire (view.serverName))
        return cable::writePipeWireDropIn (dropInFolder);
    return {};
}

} // namespace tvp
