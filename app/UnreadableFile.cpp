#include "app/UnreadableFile.h"

#include "app/AppFolders.h"
#include "app/FileSave.h"
#include "app/UserNotices.h"
#include "engine/files/FileReplacement.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace tvp
{

namespace
{
    namespace texts
    {
        const auto oldFileAt = juce::String::fromUTF8 (" Die alte Datei liegt unter:\n");   // + path
        const auto fileNotKept = juce::String::fromUTF8 (
            " Sie konnte nicht beiseitegelegt werden und wird deshalb nicht überschrieben:\n");   // + path
        const auto oldEntryAt = juce::String::fromUTF8 (" Der alte Eintrag liegt unter:\n");   // + path
        const auto entryNotKept = juce::String::fromUTF8 (
            " Er konnte nicht beiseitegelegt werden; er steht noch in:\n");   // + settings file
        // log lines
        const auto logKept = juce::String::fromUTF8 ("Datei nicht lesbar, beiseitegelegt: ");   // + file -> copy
        const auto logNotKept = juce::String::fromUTF8 ("Datei nicht lesbar, nicht beiseitegelegt: ");   // + file
    }

    juce::String stamp()
    {
        return juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");
    }

    // The names a kept copy of `fileName` may take in `folder`, the plain one first.
    juce::File candidate (const juce::File& folder, const juce::String& fileName, const juce::String& when, int n)
    {
        auto name = fileName + ".unreadable-" + when;
        if (n > 1)
            name << "-" << n;
        return fileInFolder (folder, name);
    }

    constexpr int maxCandidates = 1000;
}

juce::File keepUnreadableFile (const juce::File& file, const juce::String& notice)
{
    const auto when = stamp();
    const auto from = file.getFullPathName();
    juce::File kept;
    for (int n = 1; n <= maxCandidates && kept == juce::File(); ++n)
    {
        const auto target = candidate (file.getParentDirectory(), file.getFileName(), when, n);
        // Never replaces a file of that name, not even one made a moment ago.
        if (::renameat2 (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, target.getFullPathName().toRawUTF8(),
                         RENAME_NOREPLACE) == 0)
        {
            kept = target;
            break;
        }
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            break;
        // a file system without that flag: the best it allows
        if (target.exists() || target.isSymbolicLink())
            continue;
        if (std::rename (from.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            kept = target;
        break;
    }
    if (kept == juce::File())
    {
        juce::Logger::writeToLog (texts::logNotKept + from);
        userNotices::post (notice + texts::fileNotKept + from);
        return kept;
    }
    juce::Logger::writeToLog (texts::logKept + from + " -> " + kept.getFullPathName());
    userNotices::post (notice + texts::oldFileAt + kept.getFullPathName());
    return kept;
}

juce::File keepUnreadableText (const juce::File& folder, const juce::String& name, const juce::String& text,
                               const juce::String& notice, const juce::File& source)
{
    const auto when = stamp();
    juce::File kept;
    folder.createDirectory();
    for (int n = 1; n <= maxCandidates; ++n)
    {
        // Written whole under a temporary name first, then given a name no file has:
        // never one that is there, and never a cut copy under a kept name.
        const auto target = candidate (folder, name, when, n);
        FileReplacement copy;
        copy.create (target.getFullPathName().toStdString(), 0600);
        copy.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        const int error = copy.commitAsNewFile();
        if (error == EEXIST)
            continue;
        if (error == 0)
            kept = target;
        else
            logSaveFailure (target, error);
        break;
    }
    if (kept == juce::File())
    {
        juce::Logger::writeToLog (texts::logNotKept + source.getFullPathName() + " (" + name + ")");
        userNotices::post (notice + texts::entryNotKept + source.getFullPathName());
        return kept;
    }
    juce::Logger::writeToLog (texts::logKept + source.getFullPathName() + " (" + name + ") -> " + kept.getFullPathName());
    userNotices::post (notice + texts::oldEntryAt + kept.getFullPathName());
    return kept;
}

juce::String unreadableCopyPattern (const juce::String& fileName)
{
    return fileName + ".unreadable-*";
}

} // namespace tvp
