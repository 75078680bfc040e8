/*
 * Helpers the host tests share: polling with a deadline, reading the bridge trace file named by
 * RIGSHOT_BRIDGE_TRACE, finding receiver ports by probing a fixed range over raw HTTP, posting
 * pictures, and taking apart and rebuilding the state a VST3-hosted instance saves. The trace
 * readers reload the whole file on each call, so a test deletes the file before the step it
 * watches and then polls with waitUntil. Parked instances go into a static list and stay there for
 * the rest of the program.
 */
#include "HostTestSupport.h"

#include "support/RawHttp.h"
#include "support/TestPictures.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <string_view>
#include <thread>

#include <unistd.h>

namespace host_testing
{
    bool waitUntil (std::function<bool()> condition, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;

        while (! condition())
        {
            // Past the deadline the condition is checked once more, so one that turned true during
            // the last sleep still counts.
            if (std::chrono::steady_clock::now() > deadline)
                return condition();

            // At 20 ms per poll, a 60 s timeout allows about 3000 checks.
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        return true;
    }

    juce::File traceFile()
    {
        return juce::File (juce::SystemStats::getEnvironmentVariable ("RIGSHOT_BRIDGE_TRACE", {}));
    }

    juce::StringArray traceLines()
    {
        return juce::StringArray::fromLines (traceFile().loadFileAsString().trim());
    }

    long long lastTracedSize (const juce::String& prefix)
    {
        long long size = -1;

        // Later lines overwrite earlier ones. The size is the text after the last space, so "event
        // x 120" gives 120. The added space keeps "event x" from matching "event xy".
        for (const auto& line : traceLines())
            if (line.startsWith (prefix + " "))
                size = line.fromLastOccurrenceOf (" ", false, false).getLargeIntValue();

        return size;
    }

    long long largestTracedSize (const juce::String& prefix)
    {
        long long size = -1;

        // Same matching as lastTracedSize, but keeps the maximum, so an early large line is not
        // hidden by a later small one.
        for (const auto& line : traceLines())
            if (line.startsWith (prefix + " "))
                size = std::max (size, line.fromLastOccurrenceOf (" ", false, false).getLargeIntValue());

        return size;
    }

    int tracedCount (const juce::String& prefix)
    {
        int count = 0;

        // A bare prefix line with no size counts too, unlike in the size readers.
        for (const auto& line : traceLines())
            if (line == prefix || line.startsWith (prefix + " "))
                ++count;

        return count;
    }

    void park (PluginHost& pluginHost)
    {
        // Function-local statics are built on the first call; the lock lets instances be parked
        // from any thread.
        static std::vector<std::unique_ptr<juce::AudioPluginInstance>> parked;
        static std::mutex lock;

        // When release() gives nothing back, nothing is parked.
        if (auto instance = pluginHost.release())
        {
            const std::scoped_lock guard (lock);
            parked.push_back (std::move (instance));
        }
    }

    std::vector<unsigned short> receiverPorts()
    {
        std::vector<unsigned short> ports;

        // Only the exact bare 404 counts, so another server on these ports is not taken for a
        // receiver.
        for (unsigned short port = 9000; port < 9060; ++port)
            if (testing_support::rawExchange (port, "GET /picture HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 2000) == "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                ports.push_back (port);

        return ports;
    }

    unsigned short newReceiverPort (const std::vector<unsigned short>& before, const std::function<std::vector<unsigned short>()>& scan)
    {
        unsigned short port = 0;
        // The scan reruns until a port missing from before appears. The last new one in scan order
        // wins, and 0 comes back if none appears within 20 s.
        waitUntil ([&]
                   {
                       for (const auto candidate : scan())
                           if (std::find (before.begin(), before.end(), candidate) == before.end())
                               port = candidate;

                       return port != 0; },
                   std::chrono::seconds (20));
        return port;
    }

    bool pageAnswered (std::chrono::seconds timeout)
    {
        return waitUntil ([]
                          { return traceLines().contains ("call sendParameters"); },
                          timeout);
    }

    juce::String postPicture (unsigned short port, const juce::String& id, const juce::MemoryBlock& jpeg, const juce::String& description)
    {
        const nlohmann::json body{ { "id", id.toStdString() }, { "picture", { { "dataUrl", testing_support::toDataUrl (jpeg) } } }, { "description", description.toStdString() } };
        return testing_support::rawExchange (port, testing_support::postRequest ("/picture", body.dump()));
    }

    juce::File saveRoot()
    {
        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Rigshot");
    }

    juce::MemoryBlock pluginStateBytes (const juce::MemoryBlock& hostState)
    {
        juce::MemoryBlock bytes;

        // State that is not such XML, or lacks IComponent, yields an empty block.
        if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (const auto* component = xml->getChildByName ("IComponent"))
                bytes.fromBase64Encoding (component->getAllSubText());

        return bytes;
    }

    std::map<juce::String, long long> savedPictureSizes (const juce::MemoryBlock& pluginBytes)
    {
        std::map<juce::String, long long> sizes;
        juce::MemoryInputStream in (pluginBytes, false);

        // The tree and the document, each behind its size.
        for (int part = 0; part < 2; ++part)
            in.skipNextBytes (in.readInt());

        // After the two skipped parts comes a count of pictures, each an id, a size and that many
        // bytes. The loop stops early if the stream runs out, and a repeated id keeps its last
        // size.
        for (auto count = in.readInt(); count > 0 && ! in.isExhausted(); --count)
        {
            const auto id = in.readString();
            const auto size = in.readInt();
            sizes[id] = size;
            in.skipNextBytes (size);
        }

        return sizes;
    }

    juce::MemoryBlock withPluginStateBytes (const juce::MemoryBlock& hostState, const juce::MemoryBlock& pluginBytes)
    {
        juce::MemoryBlock result;

        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        {
            if (auto* component = xml->getChildByName ("IComponent"))
            {
                // The old text is removed first, so the new Base64 replaces it instead of being
                // appended. Without IComponent the XML is written back unchanged.
                component->deleteAllTextElements();
                component->addTextElement (pluginBytes.toBase64Encoding());
            }

            juce::AudioProcessor::copyXmlToBinary (*xml, result);
        }

        return result;
    }

    bool stateHolds (const juce::MemoryBlock& hostState, const juce::String& text)
    {
        const auto bytes = pluginStateBytes (hostState);
        // The search is over raw bytes, so the text is matched in its UTF-8 form.
        const std::string_view view (static_cast<const char*> (bytes.getData()), bytes.getSize());
        return view.find (text.toStdString()) != std::string_view::npos;
    }

    void screenshot (const juce::String& name)
    {
        // Falls back to /tmp when RIGSHOT_TEST_ARTIFACTS is unset.
        const auto folder = juce::File (juce::SystemStats::getEnvironmentVariable ("RIGSHOT_TEST_ARTIFACTS", "/tmp"));
        folder.createDirectory();
        juce::ChildProcess capture;

        // ImageMagick's import grabs the root window. A failed start leaves no file and reports
        // nothing, and the wait is capped at 20 s.
        if (capture.start (juce::StringArray{ "import", "-window", "root", folder.getChildFile (name).getFullPathName() }))
            capture.waitForProcessToFinish (20000);
    }
} // namespace host_testing
