/*
 * Logs failed saves and tells the user about them. saveFileWhole replaces a file's whole content
 * and logs any error. tellSaveResult posts a notice on the first failure for a path and stays
 * silent on repeats until a success for that path clears it; a mutex guards the shared set of
 * paths.
 */
#include "app/FileSave.h"

#include "app/UserNotices.h"
#include "engine/files/FileReplacement.h"

#include <mutex>
#include <set>

namespace tvp
{

namespace
{
    namespace texts
    {
        const auto logSaveFailed = juce::String::fromUTF8 ("Speichern fehlgeschlagen: ");   // + file – reason
    }

    std::mutex toldLock;
    std::set<juce::String>& filesTold()
    {
        static std::set<juce::String> files;
        return files;
    }
}

juce::String logSaveFailure (const juce::File& target, int error)
{
    // Error code 0 means success: nothing is logged and the result is empty.
    if (error == 0)
        return {};
    return logSaveFailure (target, juce::String::fromUTF8 (fileWriteErrorText (error).c_str()));
}

juce::String logSaveFailure (const juce::File& target, const juce::String& reason)
{
    juce::Logger::writeToLog (texts::logSaveFailed + target.getFullPathName() + juce::String::fromUTF8 (" – ") + reason);
    // The reason is returned unchanged, so callers can pass it on as their own error text.
    return reason;
}

juce::String saveFileWhole (const juce::File& target, const void* data, size_t size, int mode)
{
    return logSaveFailure (target, replaceFileContent (target.getFullPathName().toStdString(), data, size, (mode_t) mode));
}

void tellSaveResult (const juce::File& file, const juce::String& error, const juce::String& notice)
{
    const auto path = file.getFullPathName();
    {
        const std::scoped_lock lock (toldLock);
        if (error.isEmpty())
        {
            filesTold().erase (path);
            return;
        }
        // insert reports false when this path has already been told, and the notice is then
        // skipped.
        if (! filesTold().insert (path).second)
            return;
    }
    userNotices::post (notice + " " + error + "\n" + path);
}

} // namespace tvp
