#pragma once

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <sys/types.h>

namespace testing_support
{
    // The fake cloud service (tests/cloud/fake-cloud.mjs) in a node child process on
    // 127.0.0.1. One instance serves the whole test program; RIGSHOT_CLOUD_URL points at it
    // from the first call of get() on, so make that call before any plug-in thread runs (they
    // read the environment) and create processors after it. The child reads
    // a pipe on its stdin and exits when the pipe closes, so it never outlives the tests.
    class FakeCloud
    {
    public:
        static FakeCloud& get();

        ~FakeCloud();

        int getPort() const noexcept { return port; }
        juce::String getUrl() const;

        // Back to the default tree, tokens and answers; scripts, files and the log cleared.
        void reset();

        // The next `times` requests of that method and path get this answer (see the README).
        void script (nlohmann::json script);

        // Every request received since the last reset or clear, oldest first.
        nlohmann::json getRequests();
        void clearRequests();

        // The recorded requests of one method and path.
        std::vector<nlohmann::json> requestsTo (const juce::String& method, const juce::String& path);

        nlohmann::json getProjects();
        void setProjects (const nlohmann::json& projects);
        void setTokens (const nlohmann::json& tokens);
        void putFile (const juce::String& name, const juce::MemoryBlock& bytes);

        // What "/qrtoken/validated" answers from now on: the token a confirmed login code gives.
        void setLoginJwt (const juce::String& jwt);

    private:
        FakeCloud();
        void stop();
        nlohmann::json control (const juce::String& method, const juce::String& path, const juce::MemoryBlock& body, const juce::String& contentType);
        nlohmann::json controlJson (const juce::String& method, const juce::String& path, const nlohmann::json& body);

        pid_t child = -1;
        int stdinPipe = -1;
        int stdoutPipe = -1;
        int port = 0;
    };
} // namespace testing_support
