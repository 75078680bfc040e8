// A recording session with the built Rigshot.vst3 in our host, as a user has one: a phone sends
// photos while the editor is closed, the project is saved and reopened, and more photos arrive
// with the editor open. Each figure is printed beside a floor measured in the same run (the
// codecs alone, a copy of the saved state's bytes, or the bytes the pictures themselves take) and
// the ratio between the two; where earlier runs used another floor, the ratio to it follows.
// `make bench` runs it through scripts/run-gui-test, which gives it a display, a network of its
// own and the bridge trace it watches the page by, with RIGSHOT_VST3 naming the built bundle. It sends 20 pictures in each
// phase unless given --pictures N (or RIGSHOT_SESSION_PICTURES); with many more, raise
// RIGSHOT_GUI_TEST_TIMEOUT (1200 s under `make bench`) too.
#include "benchmarks/CodecFloor.h"
#include "host/HostTestSupport.h"
#include "support/RawHttp.h"
#include "support/ScratchHome.h"
#include "support/TestPictures.h"

#include "host/HostWindow.h"
#include "host/MessageThread.h"
#include "host/PluginHost.h"

#include <juce_gui_extra/juce_gui_extra.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;
    const std::string okReply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK";
    constexpr double megabyte = 1024.0 * 1024.0;

    // A failed step ends the run: later figures would be measured on a session that did not happen.
    struct SessionFailed : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    void require (bool condition, const juce::String& what)
    {
        if (! condition)
            throw SessionFailed (what.toStdString());
    }

    double milliseconds (Clock::duration duration) { return std::chrono::duration<double, std::milli> (duration).count(); }

    double median (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        const auto middle = values.size() / 2;
        return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
    }

    template <typename Fn>
    double medianMs (int runs, Fn&& fn)
    {
        std::vector<double> times;

        for (int i = 0; i < runs; ++i)
        {
            const auto start = Clock::now();
            fn();
            times.push_back (milliseconds (Clock::now() - start));
        }

        return median (times);
    }

    long long kilobytesField (const juce::String& statusText, const juce::String& field)
    {
        return statusText.fromFirstOccurrenceOf (field, false, false).upToFirstOccurrenceOf ("\n", false, false).trim().getLargeIntValue();
    }

    // Resident memory of one process in bytes (0 once it is gone).
    long long residentBytes (int pid)
    {
        return kilobytesField (juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString(), "VmRSS:") * 1024;
    }

    // Every process started below this one (the web view's helper and WebKit's processes it
    // starts), found through the parent links in /proc.
    std::vector<int> descendants()
    {
        std::multimap<int, int> children;

        for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        {
            const auto pid = entry.getFileName().getIntValue();

            if (pid <= 0)
                continue;

            // The command name in parentheses may hold spaces; the parent follows its closing one.
            const auto stat = entry.getChildFile ("stat").loadFileAsString();
            const auto parent = stat.fromLastOccurrenceOf (")", false, false).trim().fromFirstOccurrenceOf (" ", false, false).getIntValue();
            children.emplace (parent, pid);
        }

        std::vector<int> found;
        std::vector<int> pending{ (int) ::getpid() };

        while (! pending.empty())
        {
            const auto parent = pending.back();
            pending.pop_back();

            for (auto [child, end] = children.equal_range (parent); child != end; ++child)
            {
                found.push_back (child->second);
                pending.push_back (child->second);
            }
        }

        return found;
    }

    long long descendantsResidentBytes()
    {
        long long total = 0;

        for (const auto pid : descendants())
            total += residentBytes (pid);

        return total;
    }

    juce::String descendantNames()
    {
        juce::StringArray names;

        for (const auto pid : descendants())
            names.add (juce::File ("/proc/" + juce::String (pid) + "/comm").loadFileAsString().trim() + " "
                       + juce::String (juce::roundToInt ((double) residentBytes (pid) / megabyte)) + " MB");

        return names.joinIntoString (", ");
    }

    long long hostResidentBytes() { return residentBytes ((int) ::getpid()); }

    // Waits until the measure has moved by less than the tolerance for a whole window (allocators
    // hand memory back and WebKit collects garbage some time after the work), or the time is up.
    long long settled (const std::function<long long()>& measure, std::chrono::seconds window, std::chrono::seconds timeout, long long tolerance = 2 * 1024 * 1024)
    {
        const auto deadline = Clock::now() + timeout;
        auto previous = measure();

        for (;;)
        {
            std::this_thread::sleep_for (window);
            const auto current = measure();

            if (std::llabs (current - previous) <= tolerance || Clock::now() > deadline)
                return current;

            previous = current;
        }
    }

    // Whether the message thread runs a message posted now within the time.
    bool messageThreadAnswers (std::chrono::milliseconds within)
    {
        // Shared, so that a message run after the wait gave up still has its event.
        const auto ran = std::make_shared<juce::WaitableEvent>();
        juce::MessageManager::callAsync ([ran]
                                         { ran->signal(); });
        return ran->wait ((double) within.count());
    }

    // The highest value of a measure, sampled on a thread of its own until stopped.
    class PeakSampler
    {
    public:
        explicit PeakSampler (std::function<long long()> measureToUse)
            : measure (std::move (measureToUse))
        {
            thread = std::thread ([this]
                                  {
                                      while (! done.load())
                                      {
                                          peak = std::max (peak.load(), measure());
                                          std::this_thread::sleep_for (std::chrono::milliseconds (200));
                                      } });
        }

        ~PeakSampler() { stop(); }

        long long stop()
        {
            done = true;

            if (thread.joinable())
                thread.join();

            return peak.load();
        }

    private:
        std::function<long long()> measure;
        std::atomic<bool> done{ false };
        std::atomic<long long> peak{ 0 };
        std::thread thread;
    };

    int picturesToSend (const juce::StringArray& arguments)
    {
        auto count = juce::SystemStats::getEnvironmentVariable ("RIGSHOT_SESSION_PICTURES", "20").getIntValue();

        for (int i = 0; i < arguments.size(); ++i)
        {
            if (arguments[i].startsWith ("--pictures="))
                count = arguments[i].fromFirstOccurrenceOf ("=", false, false).getIntValue();
            else if (arguments[i] == "--pictures" && i + 1 < arguments.size())
                count = arguments[i + 1].getIntValue();
        }

        return count;
    }

    // The photo the phone sends: --photo FILE (a JPEG of one's own), or the tests' 12 MP photo.
    struct Photo
    {
        juce::MemoryBlock bytes;
        juce::String name;
    };

    // Nothing when the file named cannot be read.
    std::optional<Photo> photoToSend (const juce::StringArray& arguments)
    {
        for (int i = 0; i < arguments.size(); ++i)
        {
            juce::String path;

            if (arguments[i].startsWith ("--photo="))
                path = arguments[i].fromFirstOccurrenceOf ("=", false, false);
            else if (arguments[i] == "--photo" && i + 1 < arguments.size())
                path = arguments[i + 1];

            if (path.isNotEmpty())
            {
                Photo photo{ {}, juce::File::getCurrentWorkingDirectory().getChildFile (path).getFileName() };

                if (! juce::File::getCurrentWorkingDirectory().getChildFile (path).loadFileAsData (photo.bytes))
                    return std::nullopt;

                return photo;
            }
        }

        return Photo{ testing_support::phonePhoto(), "4032 x 3024 JPEG, EXIF orientation 6" };
    }

    struct CodecFloor
    {
        unsigned decodeEighths = 8;
        int decodedWidth = 0, decodedHeight = 0;
        double decodeMs = 0, fullDecodeMs = 0, displayEncodeMs = 0;
        long long displayBytes = 0;
        int displayWidth = 0, displayHeight = 0;
    };

    // The codecs' share of taking a photo in: decoding it at the scale the display copy is made
    // from (the product's rule: the smallest that covers the display size), and encoding a copy the
    // size the page shows. The copy is scaled by JUCE from libjpeg's pixels and left unturned: a
    // turn changes neither how many pixels there are nor what encoding them costs. The full decode,
    // the floor of earlier runs, is measured beside it.
    CodecFloor measureCodecFloor (const juce::MemoryBlock& photo)
    {
        CodecFloor floor;
        floor.decodeEighths = codec_floor::displayDecodeEighths (photo, codec_floor::displayMaxDimension());
        int width = 0, height = 0;
        const auto pixels = codec_floor::decodeWithLibjpeg (photo, width, height, floor.decodeEighths);
        floor.decodedWidth = width;
        floor.decodedHeight = height;
        floor.decodeMs = medianMs (5, [&]
                                   {
                                       int w = 0, h = 0;
                                       require (codec_floor::decodeWithLibjpeg (photo, w, h, floor.decodeEighths).size() == pixels.size(), "libjpeg decoded another size"); });
        floor.fullDecodeMs = medianMs (5, [&]
                                       {
                                           int w = 0, h = 0;
                                           codec_floor::decodeWithLibjpeg (photo, w, h); });

        juce::Image decoded (juce::Image::RGB, width, height, false);
        {
            const juce::Image::BitmapData rows (decoded, juce::Image::BitmapData::writeOnly);

            for (int y = 0; y < height; ++y)
                std::memcpy (rows.getLinePointer (y), pixels.data() + (size_t) y * (size_t) width * 3, (size_t) width * 3);
        }

        const auto scale = std::min (1.0, codec_floor::displayMaxDimension() / (double) std::max (width, height));
        const auto display = decoded.rescaled (juce::roundToInt (width * scale), juce::roundToInt (height * scale), juce::Graphics::highResamplingQuality)
                                 .convertedToFormat (juce::Image::RGB);
        const juce::Image::BitmapData rows (display, juce::Image::BitmapData::readOnly);
        floor.displayWidth = rows.width;
        floor.displayHeight = rows.height;
        std::vector<unsigned char> displayPixels ((size_t) rows.width * (size_t) rows.height * 3);

        for (int y = 0; y < rows.height; ++y)
            std::memcpy (displayPixels.data() + (size_t) y * (size_t) rows.width * 3, rows.getLinePointer (y), (size_t) rows.width * 3);

        floor.displayEncodeMs = medianMs (5, [&]
                                          { floor.displayBytes = (long long) codec_floor::encodeWithLibjpeg (displayPixels, rows.width, rows.height); });
        return floor;
    }

    // The time the same post takes to reach a plain reader over loopback and be answered: the
    // least any receiver pays before its own work starts. The reader does nothing but read the
    // request into memory it holds ready; on a small machine the kernel's copies on both sides
    // take most of both cores while a large post is sent.
    double transportMs (const std::string& request, int runs)
    {
        const auto listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        require (listener >= 0 && ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0 && ::listen (listener, 4) == 0
                     && ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) == 0,
                 "no loopback listener for the transport floor");

        std::thread reader ([listener, &request, runs]
                            {
                                std::vector<char> buffer (request.size());

                                for (int run = 0; run < runs; ++run)
                                {
                                    const auto connection = ::accept (listener, nullptr, nullptr);
                                    std::size_t got = 0;

                                    while (got < buffer.size())
                                    {
                                        const auto n = ::recv (connection, buffer.data() + got, buffer.size() - got, 0);

                                        if (n <= 0)
                                            break;

                                        got += (std::size_t) n;
                                    }

                                    ::send (connection, okReply.data(), okReply.size(), MSG_NOSIGNAL);
                                    ::close (connection);
                                } });

        const auto port = ntohs (address.sin_port);
        std::vector<double> times;

        for (int run = 0; run < runs; ++run)
        {
            const auto start = Clock::now();
            const auto reply = testing_support::rawExchange (port, request, 120000);
            times.push_back (milliseconds (Clock::now() - start));
            require (reply == okReply, "the plain reader did not answer");
        }

        reader.join();
        ::close (listener);
        return median (times);
    }

    // The time to fault in as much new memory as the post's body: a receiver that keeps no memory
    // between posts writes the body into pages the kernel has to provide, 4 KiB at a time. What
    // that costs depends much on the machine (on a virtual one it can outweigh the copy).
    double freshMemoryMs (std::size_t bytes)
    {
        return medianMs (5, [bytes]
                         {
                             auto* memory = static_cast<char*> (::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
                             require (memory != MAP_FAILED, "no memory for the fresh-memory floor");
                             std::memset (memory, 1, bytes);
                             require (memory[bytes / 2] == 1, "the fresh memory lost its bytes");
                             ::munmap (memory, bytes); });
    }

    // The time to copy bytes once: the least a step that hands them over must cost.
    double copyMs (const juce::MemoryBlock& bytes)
    {
        return medianMs (5, [&]
                         {
                             const juce::MemoryBlock copy (bytes);
                             require (copy.getSize() == bytes.getSize(), "the copy lost bytes"); });
    }

    struct Row
    {
        juce::String figure, value, floor;
        double ratio = 0;
        // The ratio to the floor earlier runs set the figure against, where that floor changed.
        juce::String earlier;
    };

    class Session
    {
    public:
        Session (int count, Photo photoToSend)
            : pictures (count)
            , sent (std::move (photoToSend))
        {
        }

        std::vector<Row> run()
        {
            const auto& photo = sent.bytes;
            const auto photoMB = (double) photo.getSize() / megabyte;
            dataUrl = testing_support::toDataUrl (photo);
            std::printf ("photo: %s, %.2f MB; %d pictures a phase\n", sent.name.toRawUTF8(), photoMB, pictures);

            const auto floor = measureCodecFloor (photo);
            const auto postFloorMs = floor.decodeMs + floor.displayEncodeMs;
            const nlohmann::json sample{ { "id", "transport" }, { "picture", { { "dataUrl", dataUrl } } }, { "description", "Take 0" } };
            const auto sampleRequest = testing_support::postRequest ("/picture", sample.dump());
            const auto postTransportMs = transportMs (sampleRequest, 5);
            const auto bodyMemoryMs = freshMemoryMs (sampleRequest.size());
            std::printf ("transport: the same post to a plain loopback reader and its answer, %.1f ms; faulting in %.1f MB of new memory for it, %.1f ms\n",
                         postTransportMs,
                         (double) sampleRequest.size() / megabyte,
                         bodyMemoryMs);
            const auto earlierPostFloorMs = floor.fullDecodeMs + floor.displayEncodeMs;
            const auto displayMB = (double) floor.displayBytes / megabyte;
            std::printf ("codecs: decode at %u/8 (%d x %d) %.1f ms, full decode %.1f ms, display copy (%d x %d, quality 90) encode %.1f ms, %.2f MB\n",
                         floor.decodeEighths,
                         floor.decodedWidth,
                         floor.decodedHeight,
                         floor.decodeMs,
                         floor.fullDecodeMs,
                         floor.displayWidth,
                         floor.displayHeight,
                         floor.displayEncodeMs,
                         displayMB);

            const auto bundle = PluginHost::findBuiltPlugin();
            require (bundle.isDirectory(), "no plug-in at " + bundle.getFullPathName() + " (set RIGSHOT_VST3)");
            const auto port = loadInstance (bundle);

            // The editor is closed: the phone alone, and what the instance keeps per picture.
            const auto residentBefore = hostResidentBytes();
            const auto closedMs = postAll (port, "closed-");
            const auto residentAfter = settled (hostResidentBytes, std::chrono::seconds (2), std::chrono::seconds (60));
            const auto livePerPictureMB = (double) (residentAfter - residentBefore) / pictures / megabyte;
            std::printf ("posted %d with the editor closed; host %.0f -> %.0f MB\n", pictures, residentBefore / megabyte, residentAfter / megabyte);

            // Saving the project.
            juce::MemoryBlock state;
            const auto saveMs = medianMs (3, [&]
                                          { state = host.saveState(); });
            const auto ownBytes = host_testing::pluginStateBytes (state);
            require (host_testing::stateHolds (state, "closed-" + juce::String (pictures - 1)), "the saved state misses the last picture sent");
            const auto stateMB = (double) ownBytes.getSize() / megabyte;

            // The display copies the instance holds, as its save carries them, and the least a
            // save or a reopen can cost: copying the state's bytes once.
            long long heldDisplayBytes = 0;

            for (const auto& [id, size] : host_testing::savedPictureSizes (ownBytes))
                heldDisplayBytes += size;

            const auto heldDisplayMB = (double) heldDisplayBytes / pictures / megabyte;
            const auto stateCopyMs = copyMs (ownBytes);
            std::printf ("held display copies %.2f MB a picture; copying the state's %.1f MB takes %.2f ms\n", heldDisplayMB, stateMB, stateCopyMs);

            // What JUCE's VST3 hosting adds to a save on its own: the plug-in's bytes as Base64
            // inside XML, as a DAW built on it stores them.
            juce::MemoryBlock wrapped;
            const auto wrapMs = medianMs (3, [&]
                                          {
                                              juce::XmlElement wrapper ("VST3PluginState");
                                              wrapper.createNewChildElement ("IComponent")->addTextElement (ownBytes.toBase64Encoding());
                                              juce::AudioProcessor::copyXmlToBinary (wrapper, wrapped); });

            // And what it does on a reopen before the plug-in sees its bytes: the XML read back
            // and the Base64 decoded.
            const auto unwrapMs = medianMs (3, [&]
                                            {
                                                const auto xml = juce::AudioProcessor::getXmlFromBinary (wrapped.getData(), (int) wrapped.getSize());
                                                juce::MemoryBlock unwrapped;
                                                unwrapped.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()); });

            // Reopening the project: a fresh instance beside the old one, which stays parked as
            // the host tests leave theirs.
            host_testing::park (host);
            const auto reopenedPort = loadInstance (bundle);
            const auto residentBeforeRestore = hostResidentBytes();
            const auto restoreStart = Clock::now();
            host.restoreState (state);
            const auto restoreMs = milliseconds (Clock::now() - restoreStart);
            // Whether the full-resolution copies are loaded before it returns or by a worker after,
            // the memory is read once it has stopped growing.
            const auto residentAfterRestore = settled (hostResidentBytes, std::chrono::seconds (2), std::chrono::seconds (60));
            const auto reopenedPerPictureMB = (double) (residentAfterRestore - residentBeforeRestore) / pictures / megabyte;
            std::printf ("reopened; host %.0f -> %.0f MB\n", residentBeforeRestore / megabyte, residentAfterRestore / megabyte);

            // The editor of the reopened instance, with the pictures it already has, while the
            // phone sends as many again.
            host_testing::traceFile().deleteFile();
            openEditor();
            require (host_testing::pageAnswered(), "the page did not answer within 30 s");
            const auto caughtUpAfterOpening = pageCaughtUp();
            const auto webViewBefore = settled (descendantsResidentBytes, std::chrono::seconds (5), std::chrono::seconds (120));
            std::printf ("editor open, the page had everything after %.0f s: %s\n", caughtUpAfterOpening, descendantNames().toRawUTF8());

            // The page's processes swell while documents arrive and give most of it back once
            // WebKit has collected the garbage: the peak is read throughout, the rest once it
            // has settled.
            PeakSampler peak (descendantsResidentBytes);
            const auto tracedBefore = host_testing::traceLines().size();
            const auto openMs = postAll (reopenedPort, "open-");
            const auto caughtUpAfterPosts = pageCaughtUp();

            // What the page was sent for the posts, beside the one document a post must change:
            // the pictures' records, as the page holds them after the last post.
            long long sentBytes = 0;
            int sentEvents = 0;
            const auto traced = host_testing::traceLines();

            for (auto line = tracedBefore; line < traced.size(); ++line)
                if (traced[line].startsWith ("event "))
                    sentBytes += traced[line].fromLastOccurrenceOf (" ", false, false).getLargeIntValue(), ++sentEvents;

            const auto localDocumentBytes = (double) host_testing::lastTracedSize ("event localPicturesUpdate");
            const auto sentPerPost = (double) sentBytes / pictures;
            const auto webViewPeak = peak.stop();
            const auto webViewAfter = settled (descendantsResidentBytes, std::chrono::seconds (5), std::chrono::seconds (180));
            std::printf ("posted %d with the editor open; the page had everything %.0f s after the last 200; web view processes %.0f -> %.0f MB, peak %.0f MB (%s)\n",
                         pictures,
                         caughtUpAfterPosts,
                         webViewBefore / megabyte,
                         webViewAfter / megabyte,
                         webViewPeak / megabyte,
                         descendantNames().toRawUTF8());
            const auto webViewPeakPerPictureMB = (double) (webViewPeak - webViewBefore) / pictures / megabyte;
            const auto webViewPerPictureMB = (double) (webViewAfter - webViewBefore) / pictures / megabyte;

            const auto ms = [] (double value)
            { return juce::String (value, 1) + " ms"; };
            const auto preciseMs = [] (double value)
            { return juce::String (value, 2) + " ms"; };
            const auto mb = [] (double value)
            { return juce::String (value, 2) + " MB"; };
            const auto n = juce::String (pictures);
            const auto was = [] (double ratio, const juce::String& floorText)
            { return juce::String (ratio, 2) + " to " + floorText; };
            const auto copyFloor = preciseMs (stateCopyMs) + " a copy of the state";
            const auto fullDecode = ms (floor.fullDecodeMs) + " one full decode";

            return {
                { "POST -> 200, editor closed (median of " + n + ")", ms (closedMs), ms (postFloorMs) + " " + juce::String (floor.decodeEighths) + "/8 decode + display encode", closedMs / postFloorMs, was (closedMs / earlierPostFloorMs, ms (earlierPostFloorMs) + " full decode + display encode") },
                { "  against the transport + the codecs", ms (closedMs), ms (postTransportMs) + " loopback post + " + ms (postFloorMs) + " codecs", closedMs / (postTransportMs + postFloorMs), {} },
                { "  and the body's new memory", ms (closedMs), ms (postTransportMs + postFloorMs) + " + " + ms (bodyMemoryMs) + " faulting the body in", closedMs / (postTransportMs + postFloorMs + bodyMemoryMs), {} },
                { "host memory per picture, live", mb (livePerPictureMB), mb (heldDisplayMB) + " its display copy", livePerPictureMB / heldDisplayMB, was (livePerPictureMB / photoMB, mb (photoMB) + " photo file") },
                { "getStateInformation, " + n + " pictures (median of 3)", ms (saveMs), copyFloor, saveMs / stateCopyMs, was (saveMs / floor.fullDecodeMs, fullDecode) },
                { "  its host's Base64 + XML wrapping", ms (wrapMs), copyFloor, wrapMs / stateCopyMs, was (wrapMs / floor.fullDecodeMs, fullDecode) },
                { "  the plug-in's own part", ms (saveMs - wrapMs), copyFloor, (saveMs - wrapMs) / stateCopyMs, was ((saveMs - wrapMs) / floor.fullDecodeMs, fullDecode) },
                { "saved state (the plug-in's bytes)", mb (stateMB), mb (displayMB * pictures) + " " + n + " display copies", stateMB / (displayMB * pictures), {} },
                { "setStateInformation, fresh instance", ms (restoreMs), copyFloor, restoreMs / stateCopyMs, was (restoreMs / floor.fullDecodeMs, fullDecode) },
                { "  its host's XML + Base64 unwrapping", ms (unwrapMs), copyFloor, unwrapMs / stateCopyMs, was (unwrapMs / floor.fullDecodeMs, fullDecode) },
                { "  the plug-in's own part", ms (restoreMs - unwrapMs), copyFloor, (restoreMs - unwrapMs) / stateCopyMs, was ((restoreMs - unwrapMs) / floor.fullDecodeMs, fullDecode) },
                { "host memory per picture, reopened", mb (reopenedPerPictureMB), mb (heldDisplayMB) + " its display copy (the photo stays in its file)", reopenedPerPictureMB / heldDisplayMB, was (reopenedPerPictureMB / (heldDisplayMB + photoMB), mb (heldDisplayMB + photoMB) + " display copy + photo file") },
                { "POST -> 200, editor open (median of " + n + ")", ms (openMs), ms (closedMs) + " editor closed", openMs / closedMs, {} },
                { "sent to the page per post (" + juce::String ((double) sentEvents / pictures, 1) + " events)", juce::String (sentPerPost / 1024.0, 1) + " KB", juce::String (localDocumentBytes / 1024.0, 1) + " KB the pictures' records", sentPerPost / localDocumentBytes, {} },
                { "web view processes' memory per picture", mb (webViewPerPictureMB), mb (displayMB) + " display copy", webViewPerPictureMB / displayMB, {} },
                { "  at their peak while the page caught up", mb (webViewPeakPerPictureMB), mb (displayMB) + " display copy", webViewPeakPerPictureMB / displayMB, {} },
            };
        }

        // Closes the editor and parks the last instance: deleting one whose editor has been open
        // can free parts of JUCE's VST3 hosting that are still in use (see the host tests).
        void finish()
        {
            runOnMessageThread ([this]
                                {
                                    window.reset();
                                    return true; });
            host_testing::park (host);
        }

    private:
        // Loads an instance and returns the port its receiver took.
        unsigned short loadInstance (const juce::File& bundle)
        {
            const auto before = host_testing::receiverPorts();
            const auto error = host.load (bundle);
            require (error.isEmpty(), "loading the plug-in: " + error);
            const auto port = host_testing::newReceiverPort (before);
            require (port != 0, "no receiver appeared within 20 s");
            return port;
        }

        void openEditor()
        {
            runOnMessageThread ([this]
                                {
                                    window = std::make_unique<HostWindow> ("Rigshot", host.getInstance()->createEditorIfNeeded(), [] {});
                                    return true; });
        }

        // Waits until the editor has sent the page everything it had to (the documents of a
        // change can take the message thread seconds each, and changes queue up behind it): the
        // message thread answers at once and the bridge trace has stopped growing. Returns the
        // seconds it took.
        static double pageCaughtUp()
        {
            const auto start = Clock::now();
            const auto idle = []
            {
                const auto lines = host_testing::traceLines().size();

                if (! messageThreadAnswers (std::chrono::milliseconds (100)))
                    return false;

                std::this_thread::sleep_for (std::chrono::seconds (2));
                return messageThreadAnswers (std::chrono::milliseconds (100)) && host_testing::traceLines().size() == lines;
            };

            require (host_testing::waitUntil (idle, std::chrono::seconds (300)), "the editor was still sending to the page after 300 s");
            return std::chrono::duration<double> (Clock::now() - start).count();
        }

        // Posts one picture after another, as a phone does, and returns the median time to the 200.
        double postAll (unsigned short port, const juce::String& prefix)
        {
            std::vector<double> times;

            for (int i = 0; i < pictures; ++i)
            {
                const nlohmann::json body{ { "id", (prefix + juce::String (i)).toStdString() }, { "picture", { { "dataUrl", dataUrl } } }, { "description", "Take " + std::to_string (i) } };
                const auto request = testing_support::postRequest ("/picture", body.dump());
                const auto start = Clock::now();
                const auto reply = testing_support::rawExchange (port, request, 120000);
                times.push_back (milliseconds (Clock::now() - start));
                require (reply == okReply, prefix + juce::String (i) + " was answered: " + juce::String (reply.substr (0, 60)));
            }

            return median (times);
        }

        const int pictures;
        Photo sent;
        std::string dataUrl;
        PluginHost host;
        std::unique_ptr<HostWindow> window;
    };

    void printTable (const std::vector<Row>& rows)
    {
        std::printf ("\n%-46s %14s   %-42s %8s   %s\n", "figure", "value", "floor", "ratio", "earlier floor");

        for (const auto& row : rows)
            std::printf ("%-46s %14s   %-42s %8.2f   %s\n", row.figure.toRawUTF8(), row.value.toRawUTF8(), row.floor.toRawUTF8(), row.ratio, row.earlier.toRawUTF8());
    }

    // Waits for the web view's processes to end after the editor closed, so that none outlives a
    // run started without scripts/run-gui-test (which ends its whole process group anyway).
    void waitForHelpersToEnd()
    {
        host_testing::waitUntil ([]
                                 { return descendants().empty(); },
                                 std::chrono::seconds (10));

        for (const auto pid : descendants())
            ::kill (pid, SIGKILL);
    }
} // namespace

// The message loop runs on the main thread, as in a DAW, while the session is driven from a
// worker thread.
class SessionBenchmarkApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Rigshot Session Benchmark"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        const auto arguments = getCommandLineParameterArray();
        const auto count = picturesToSend (arguments);
        auto photo = photoToSend (arguments);

        // The session writes its pictures into a home of its own even when started by hand,
        // not only under scripts/run-gui-test; set before any instance exists, since plug-in
        // threads read the environment.
        char pattern[] = "/tmp/rigshot-session-home-XXXXXX";
        const juce::File home (::mkdtemp (pattern) != nullptr ? pattern : "/tmp/rigshot-session-home");
        testing_support::useScratchHome (home);

        runner = std::thread ([count, home, photo = std::move (photo)]
                              {
                                  auto status = 0;

                                  if (count < 1)
                                  {
                                      std::fprintf (stderr, "session benchmark: --pictures (or RIGSHOT_SESSION_PICTURES) must be at least 1\n");
                                      status = 2;
                                  }
                                  else if (! photo)
                                  {
                                      std::fprintf (stderr, "session benchmark: the file --photo names cannot be read\n");
                                      status = 2;
                                  }
                                  else
                                  {
                                      const auto start = Clock::now();
                                      Session session (count, *photo);

                                      try
                                      {
                                          const auto rows = session.run();
                                          printTable (rows);
                                          std::printf ("\nThe editor was open on the reopened instance, which held %d pictures before the phone sent %d more;\n"
                                                       "the closed-editor posts went to the first instance, which started empty. %.0f s in all.\n",
                                                       count,
                                                       count,
                                                       std::chrono::duration<double> (Clock::now() - start).count());
                                      }
                                      catch (const std::exception& error)
                                      {
                                          std::fprintf (stderr, "session benchmark: %s\n", error.what());
                                          status = 1;
                                      }

                                      session.finish();
                                      waitForHelpersToEnd();
                                  }

                                  home.deleteRecursively();
                                  std::fflush (stdout);
                                  std::fflush (stderr);
                                  // The instances stay parked, as in the host tests: the program ends
                                  // here without the framework's shutdown.
                                  ::_exit (status); });
    }

    void shutdown() override
    {
        if (runner.joinable())
            runner.join();
    }

    void systemRequestedQuit() override {}

private:
    std::thread runner;
};

START_JUCE_APPLICATION (SessionBenchmarkApplication)
