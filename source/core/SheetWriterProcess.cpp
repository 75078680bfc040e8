/*
 * Runs the sheet writer as a child program, sends it the request and waits for it to end. write
 * spawns the program with one end of a socket pair as its standard input and a pipe as its
 * standard output. It streams the content through sendAll, closes its end, and hands over to
 * waitFor, which drains the program's output while polling for its exit and escalates from SIGTERM
 * to SIGKILL once cancel is set. The exit status picks the outcome; on failure, failureIn takes
 * the message from the program's first line starting with "failed ".
 */
#include "core/SheetWriterProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The process's own environment, copied for the child with one variable left out.
extern char** environ;

namespace
{
    constexpr auto couldNotStart = "The export could not start";
    constexpr auto couldNotWrite = "The sheet could not be written";
    // A picture's bytes go in pieces of this size, so that a cancel is seen between them.
    constexpr std::size_t pieceBytes = 256 * 1024;
    constexpr int pollMilliseconds = 100;
    constexpr auto graceAfterStop = std::chrono::seconds (5);

    // The descriptors this side keeps; closed when it is done with them.
    struct Descriptor
    {
        // -1 means nothing is held, so reset and the destructor close only real descriptors, and a
        // second reset does nothing.
        int value = -1;

        ~Descriptor() { reset(); }

        void reset()
        {
            if (value >= 0)
                ::close (value);

            value = -1;
        }
    };

    std::vector<std::string> environmentWithoutLibraryPath()
    {
        std::vector<std::string> variables;

        // 16 is the length of "LD_LIBRARY_PATH=" including the '=', so a variable that only starts
        // with that name, such as LD_LIBRARY_PATH_X, is kept.
        for (auto** variable = environ; variable != nullptr && *variable != nullptr; ++variable)
            if (std::strncmp (*variable, "LD_LIBRARY_PATH=", 16) != 0)
                variables.emplace_back (*variable);

        return variables;
    }

    bool sendAll (int socket, const void* data, std::size_t size, const std::atomic<bool>& cancel)
    {
        const auto* at = static_cast<const char*> (data);

        while (size > 0)
        {
            if (cancel.load())
                return false;

            // MSG_NOSIGNAL: a writer that died must not take the DAW down with SIGPIPE.
            const auto sent = ::send (socket, at, std::min (size, pieceBytes), MSG_NOSIGNAL);

            if (sent < 0)
            {
                // Only an interrupted send is retried; any other error, such as a writer that has
                // closed its end, ends the request.
                if (errno == EINTR)
                    continue;

                return false;
            }

            // send may take fewer bytes than offered. A 600 KiB picture goes as at least three
            // sends (256, 256 and 88 KiB), with cancel checked before each.
            at += sent;
            size -= static_cast<std::size_t> (sent);
        }

        return true;
    }

    // Waits for the program, telling it to stop once cancel is set, and killing it if it has not
    // ended a while after. Collects what it says meanwhile.
    int waitFor (pid_t child, int output, std::atomic<bool>& cancel, std::string& said)
    {
        std::optional<std::chrono::steady_clock::time_point> stoppedAt;
        auto outputOpen = output >= 0;

        for (;;)
        {
            // stoppedAt is set only once, so SIGTERM is sent once, while SIGKILL repeats on each
            // pass after the grace period until the program is reaped.
            if (cancel.load() && ! stoppedAt)
            {
                ::kill (child, SIGTERM);
                stoppedAt = std::chrono::steady_clock::now();
            }

            if (stoppedAt && std::chrono::steady_clock::now() - *stoppedAt > graceAfterStop)
                ::kill (child, SIGKILL);

            // While the output is open, the loop only reads; the exit status is asked for only
            // after the program has closed its output, which it normally does by ending.
            if (outputOpen)
            {
                pollfd watched{ output, POLLIN, 0 };

                if (::poll (&watched, 1, pollMilliseconds) > 0)
                {
                    char buffer[4096];
                    const auto got = ::read (output, buffer, sizeof (buffer));

                    // Past 64 KiB, further output is read and discarded rather than left in the
                    // pipe, so the writer never blocks on a full pipe.
                    if (got > 0 && said.size() < 64 * 1024)
                        said.append (buffer, static_cast<std::size_t> (got));
                    else if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                        outputOpen = false;
                }

                continue;
            }

            int status = 0;
            const auto ended = ::waitpid (child, &status, WNOHANG);

            if (ended == child)
                return status;

            // An interrupted waitpid is retried; any other error gives -1, which write treats as
            // not written.
            if (ended < 0 && errno != EINTR)
                return -1;

            ::usleep (pollMilliseconds * 1000);
        }
    }

    std::string failureIn (const std::string& said)
    {
        constexpr std::string_view prefix = "failed ";

        // For "progress 3\nfailed Disk full\n" this returns "Disk full". A line that is only
        // "failed " is skipped by the size check.
        for (std::size_t start = 0; start < said.size();)
        {
            auto end = said.find ('\n', start);

            if (end == std::string::npos)
                end = said.size();

            const auto line = std::string_view (said).substr (start, end - start);

            if (line.starts_with (prefix) && line.size() > prefix.size())
                return std::string (line.substr (prefix.size()));

            start = end + 1;
        }

        return couldNotWrite;
    }
} // namespace

juce::File SheetWriterProcess::program()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (RIGSHOT_SHEET_WRITER_NAME);
}

rigshot::SheetWriteResult SheetWriterProcess::write (const juce::File& program,
                                                     const rigshot::SheetContent& content,
                                                     rigshot::SheetLayout::Paper paper,
                                                     rigshot::SheetRequest::Form form,
                                                     const juce::File& target,
                                                     std::atomic<bool>& cancel)
{
    using Outcome = rigshot::SheetWriteResult::Outcome;

    // A missing program is reported without trying to spawn it.
    if (! program.existsAsFile())
        return { Outcome::failed, couldNotStart };

    // The request goes through a socket rather than a pipe, so that sending can refuse to raise
    // SIGPIPE in the host's process.
    int request[2] = { -1, -1 };
    int reply[2] = { -1, -1 };

    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, request) != 0)
        return { Outcome::failed, couldNotStart };

    // The wrappers close each end on every early return below.
    Descriptor ours{ request[0] }, theirs{ request[1] };

    if (::pipe2 (reply, O_CLOEXEC) != 0)
        return { Outcome::failed, couldNotStart };

    Descriptor said{ reply[0] }, saying{ reply[1] };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The copies made in the child keep no close-on-exec flag, so they survive into the program
    // while the originals do not.
    posix_spawn_file_actions_adddup2 (&actions, theirs.value, STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, saying.value, STDOUT_FILENO);
    // Nothing else of the DAW's (its sockets, its files) stays open in the writer.
    posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);

    const auto path = program.getFullPathName().toStdString();
    const auto sheet = target.getFullPathName().toStdString();
    char* const arguments[] = { const_cast<char*> (path.c_str()), const_cast<char*> (sheet.c_str()), nullptr };

    auto variables = environmentWithoutLibraryPath();
    std::vector<char*> environment;

    for (auto& variable : variables)
        environment.push_back (variable.data());

    environment.push_back (nullptr);

    pid_t child = 0;
    const auto started = posix_spawn (&child, path.c_str(), &actions, nullptr, arguments, environment.data()) == 0;
    posix_spawn_file_actions_destroy (&actions);
    // The parent's copies of the child's ends must close here. Otherwise the pipe would never
    // reach end of file when the writer ends, and waitFor would never collect its status.
    theirs.reset();
    saying.reset();

    if (! started)
        return { Outcome::failed, couldNotStart };

    const rigshot::SheetRequest::Sink sink = [&] (const void* data, std::size_t size)
    { return sendAll (ours.value, data, size, cancel); };
    rigshot::SheetRequest::write (content, paper, form, sink);
    // The end of the request; a writer that stopped reading early learns nothing more.
    ours.reset();

    std::string words;
    const auto status = waitFor (child, said.value, cancel, words);

    // A status of -1 is checked before the macros read it.
    if (status >= 0 && WIFEXITED (status) && WEXITSTATUS (status) == 0)
        return { Outcome::written, {} };

    // Cancel is checked only after a failed exit, so a sheet written completely despite a late
    // cancel is still reported as written.
    if (cancel.load())
        return { Outcome::cancelled, {} };

    return { Outcome::failed, failureIn (words) };
}
