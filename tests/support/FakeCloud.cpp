#include "support/FakeCloud.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

// The test program's own environment, handed unchanged to the child.
extern char** environ;

namespace testing_support
{
    namespace
    {
        juce::File fakeCloudScript()
        {
            // An empty override counts as unset, so the built-in script path is used.
            if (const auto* overridden = std::getenv ("RIGSHOT_FAKE_CLOUD_SCRIPT"); overridden != nullptr && *overridden != '\0')
                return juce::File (overridden);

            return juce::File (RIGSHOT_FAKE_CLOUD_SCRIPT);
        }

        // One line from the child's stdout, waiting at most until the deadline.
        std::string readLine (int fd, std::chrono::milliseconds timeout)
        {
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            std::string line;

            // Reads one byte at a time so nothing past the newline is taken from the pipe; on
            // timeout or end of file the partial line is returned.
            while (std::chrono::steady_clock::now() < deadline)
            {
                pollfd pfd{ fd, POLLIN, 0 };
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());

                // At least 1 ms: a remaining time that rounds to zero or below must not become
                // poll's non-blocking 0 or its endless negative wait.
                if (::poll (&pfd, 1, (int) juce::jmax<long long> (1, left.count())) <= 0)
                    continue;

                char c = 0;
                const auto got = ::read (fd, &c, 1);

                if (got <= 0)
                    break;

                if (c == '\n')
                    return line;

                line += c;
            }

            return line;
        }
    } // namespace

    FakeCloud& FakeCloud::get()
    {
        // If the constructor throws, no instance exists and the next get() tries again.
        static FakeCloud instance;
        return instance;
    }

    FakeCloud::FakeCloud()
    {
        const auto scriptFile = fakeCloudScript();

        if (! scriptFile.existsAsFile())
            throw std::runtime_error ("fake cloud script not found: " + scriptFile.getFullPathName().toStdString());

        // [0] is each pipe's read end and [1] its write end: in carries our writes to the child's
        // stdin, out carries its stdout to us.
        int in[2] = { -1, -1 }, out[2] = { -1, -1 };

        if (::pipe (in) != 0 || ::pipe (out) != 0)
            throw std::runtime_error ("pipe failed");

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // The child also closes the parent's ends, so its stdin reaches end of file as soon as we
        // close in[1].
        posix_spawn_file_actions_adddup2 (&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose (&actions, in[1]);
        posix_spawn_file_actions_addclose (&actions, out[0]);

        const std::string node = "node";
        const auto scriptPath = scriptFile.getFullPathName().toStdString();
        char* argv[] = { const_cast<char*> (node.c_str()), const_cast<char*> (scriptPath.c_str()), nullptr };

        const auto spawned = ::posix_spawnp (&child, node.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy (&actions);
        ::close (in[0]);
        ::close (out[1]);
        // The child's ends were just closed above; holding out[1] open would keep our reads from
        // ever seeing the child's end of file.
        stdinPipe = in[1];
        stdoutPipe = out[0];

        // Our end of the pipe must not leak into processes the code under test starts.
        ::fcntl (stdinPipe, F_SETFD, FD_CLOEXEC);
        ::fcntl (stdoutPipe, F_SETFD, FD_CLOEXEC);

        // child is set to -1 so stop() only closes the pipes.
        if (spawned != 0)
        {
            child = -1;
            stop();
            throw std::runtime_error ("could not start node");
        }

        // Node gets 20 seconds to print its first line.
        const auto line = readLine (stdoutPipe, std::chrono::seconds (20));

        if (line.rfind ("LISTENING ", 0) != 0)
        {
            stop();
            throw std::runtime_error ("fake cloud did not start: '" + line + "'");
        }

        // The port follows the 10 characters of "LISTENING ": "LISTENING 41234" gives 41234. It is
        // set with overwrite, so it replaces any value the environment held.
        port = std::atoi (line.c_str() + 10);
        ::setenv ("RIGSHOT_CLOUD_URL", getUrl().toRawUTF8(), 1);
    }

    FakeCloud::~FakeCloud()
    {
        stop();
    }

    void FakeCloud::stop()
    {
        // Each step resets its handle to -1, so a second call does nothing.
        if (stdinPipe >= 0)
            ::close (std::exchange (stdinPipe, -1));

        if (child > 0)
        {
            // Closing stdin ends it; the signal covers a child that stopped reading it.
            ::kill (child, SIGTERM);
            int status = 0;

            // Retries only when a signal interrupts the wait; any other failure leaves the child
            // unreaped.
            while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
            {
            }

            child = -1;
        }

        if (stdoutPipe >= 0)
            ::close (std::exchange (stdoutPipe, -1));
    }

    juce::String FakeCloud::getUrl() const
    {
        return "http://127.0.0.1:" + juce::String (port);
    }

    nlohmann::json FakeCloud::control (const juce::String& method, const juce::String& path, const juce::MemoryBlock& body, const juce::String& contentType)
    {
        auto url = juce::URL (getUrl() + path);
        // A non-empty body is sent as request data under the given method; an empty one sends
        // none.
        const bool hasBody = ! body.isEmpty();

        if (hasBody)
            url = url.withPOSTData (body);

        int status = 0;
        auto stream = url.createInputStream (juce::URL::InputStreamOptions (hasBody ? juce::URL::ParameterHandling::inPostData
                                                                                    : juce::URL::ParameterHandling::inAddress)
                                                 .withExtraHeaders ("Content-Type: " + contentType)
                                                 .withConnectionTimeoutMs (5000)
                                                 .withStatusCode (&status)
                                                 .withHttpRequestCmd (method));

        // No stream, or any status but 200, throws with the method, path and status in the
        // message.
        if (stream == nullptr || status != 200)
            throw std::runtime_error ("fake cloud control call failed: " + (method + " " + path).toStdString() + " -> " + std::to_string (status));

        // The answer must be JSON; parse throws otherwise.
        return nlohmann::json::parse (stream->readEntireStreamAsString().toStdString());
    }

    nlohmann::json FakeCloud::controlJson (const juce::String& method, const juce::String& path, const nlohmann::json& body)
    {
        const auto text = body.dump();
        return control (method, path, juce::MemoryBlock (text.data(), text.size()), "application/json");
    }

    void FakeCloud::reset()
    {
        controlJson ("POST", "/__control/reset", nlohmann::json::object());
    }

    void FakeCloud::script (nlohmann::json scriptToUse)
    {
        controlJson ("POST", "/__control/script", scriptToUse);
    }

    nlohmann::json FakeCloud::getRequests()
    {
        return control ("GET", "/__control/requests", {}, "application/json");
    }

    void FakeCloud::clearRequests()
    {
        control ("DELETE", "/__control/requests", {}, "application/json");
    }

    std::vector<nlohmann::json> FakeCloud::requestsTo (const juce::String& method, const juce::String& path)
    {
        std::vector<nlohmann::json> matching;

        // Exact match on both the method and the path strings of each recorded request.
        for (const auto& request : getRequests())
            if (request["method"] == method.toStdString() && request["path"] == path.toStdString())
                matching.push_back (request);

        return matching;
    }

    nlohmann::json FakeCloud::getProjects()
    {
        return control ("GET", "/__control/projects", {}, "application/json");
    }

    void FakeCloud::setProjects (const nlohmann::json& projects)
    {
        controlJson ("PUT", "/__control/projects", projects);
    }

    void FakeCloud::setTokens (const nlohmann::json& tokens)
    {
        controlJson ("PUT", "/__control/tokens", tokens);
    }

    void FakeCloud::setLoginJwt (const juce::String& jwt)
    {
        // Sent as {"jwt": jwt}.
        controlJson ("PUT", "/__control/qr", { { "jwt", jwt.toStdString() } });
    }

    void FakeCloud::putFile (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        // The name becomes the last part of the path, as given.
        control ("PUT", "/__control/files/" + name, bytes, "application/octet-stream");
    }
} // namespace testing_support
