#include "utils/ExternalLauncher.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

bool isLaunchableAddress (const juce::String& url)
{
    if (! (url.startsWith ("http://") || url.startsWith ("https://") || url.startsWith ("file://")))
        return false;

    for (auto character : url)
        if (character < 0x20 || character == 0x7f)
            return false;

    return true;
}

bool launchExternally (const juce::String& url)
{
    if (! isLaunchableAddress (url))
        return false;

    const std::string program ("xdg-open");
    const std::string address (url.toStdString());
    char* const arguments[] = { const_cast<char*> (program.c_str()), const_cast<char*> (address.c_str()), nullptr };

    // Its own session, so that the opener and the browser it may start never take signals
    // meant for the DAW's process group.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID);

    pid_t child = 0;
    const auto started = posix_spawnp (&child, program.c_str(), nullptr, &attributes, arguments, environ) == 0;
    posix_spawnattr_destroy (&attributes);

    if (! started)
        return false;

    // Nothing waits for the opener; this thread collects it when it ends, so no zombie stays.
    std::thread ([child]
                 {
                     int status = 0;
                     while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
                     {
                     } })
        .detach();

    return true;
}
