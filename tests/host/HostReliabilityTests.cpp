#include "HostedPlugin.h"

#include "support/RawHttp.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

using namespace host_testing;

namespace
{
    using Clock = std::chrono::steady_clock;
    const juce::String okReply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK";

    long long residentBytes()
    {
        long long pages = 0, resident = 0;

        if (auto* statm = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (statm, "%lld %lld", &pages, &resident) != 2)
                resident = 0;

            std::fclose (statm);
        }

        return resident * ::sysconf (_SC_PAGESIZE);
    }

    // The bytes the program's allocations hold, without what the allocator keeps free for later.
    long long allocatedBytes()
    {
        const auto info = ::mallinfo2();
        return (long long) (info.uordblks + info.hblkhd);
    }

    // The ids of the picture entries of a saved state, and of the records of its document.
    struct SavedIds
    {
        std::set<juce::String> pictures, records;
    };

    SavedIds readSavedIds (const juce::MemoryBlock& hostState)
    {
        SavedIds ids;
        const auto state = pluginStateBytes (hostState);
        juce::MemoryInputStream in (state, false);
        in.skipNextBytes (in.readInt());
        juce::MemoryBlock text;
        in.readIntoMemoryBlock (text, in.readInt());

        if (const auto document = nlohmann::json::parse (text.toString().toStdString(), nullptr, false); document.is_object())
            for (const auto& item : document.items())
                ids.records.insert (juce::String (item.key()));

        for (auto count = in.readInt(); count > 0 && ! in.isExhausted(); --count)
        {
            ids.pictures.insert (in.readString());
            in.skipNextBytes (in.readInt());
        }

        return ids;
    }

    // The smallest the page's local pictures document can be while it lists these ids: each
    // record carries its id twice, an insertion time and the fixed members.
    long long smallestLocalPicturesDocument (const std::vector<juce::String>& ids)
    {
        long long size = 2;

        for (const auto& id : ids)
            size += 2 * id.length() + (long long) std::strlen ("\"\":{\"id\":\"\",\"inserted_at\":\"2000-01-01T00:00:00Z\",\"position\":0,\"type\":\"picture\"},");

        return size;
    }

    // A port range of these tests' own, so that receivers of other test programs running on
    // the machine are never taken for ours (and never sent our pictures). The test's ctest entry
    // sets RIGSHOT_LAN_PORTS to it before the program starts: changing the environment while
    // plug-in threads read it would race with them.
    constexpr unsigned short firstPort = 9400, lastPort = 9439;

    std::vector<unsigned short> ourReceiverPorts()
    {
        std::vector<unsigned short> ports;

        for (auto candidate = firstPort; candidate <= lastPort; ++candidate)
            if (testing_support::rawExchange (candidate, "GET /picture HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 2000) == "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                ports.push_back (candidate);

        return ports;
    }

    // One instance in the host whose receiver port is known: the port that appeared with it.
    class HostReliability : public HostedPlugin
    {
    protected:
        void SetUp() override
        {
            const auto range = std::to_string (firstPort) + "-" + std::to_string (lastPort);
            ASSERT_EQ (juce::SystemStats::getEnvironmentVariable ("RIGSHOT_LAN_PORTS", {}).toStdString(), range)
                << "run through its ctest entry, which sets the port range";

            const auto before = ourReceiverPorts();
            HostedPlugin::SetUp();

            if (HasFatalFailure())
                return;

            port = newReceiverPort (before, ourReceiverPorts);
            ASSERT_NE (port, 0);
        }

        void openEditorAndWaitForThePage()
        {
            openEditor();
            ASSERT_TRUE (pageAnswered());
        }

        // Files the instance wrote for one id, anywhere under the save root.
        static int filesFor (const juce::String& id)
        {
            return saveRoot().findChildFiles (juce::File::findFiles, true, "*_" + id + ".jpeg").size();
        }

        unsigned short port = 0;
    };

    // Posts as the phone app does and waits for the answer. A post costs under a second on an
    // idle machine and a few on a loaded two-core one, and with four phones at once an answer
    // waits behind the other pictures in flight: the slowest seen here took 2.4 s with the
    // machine's load at 11. A receiver that stalls (the fault) leaves a phone waiting for good:
    // 30 s tells the two apart, where two minutes let a stall of a minute pass.
    juce::String postAndWait (unsigned short port, const juce::String& id, const juce::MemoryBlock& jpeg, const juce::String& description)
    {
        const nlohmann::json body{ { "id", id.toStdString() }, { "picture", { { "dataUrl", testing_support::toDataUrl (jpeg) } } }, { "description", description.toStdString() } };
        return testing_support::rawExchange (port, testing_support::postRequest ("/picture", body.dump()), 30000);
    }

    void record (const std::string& name, double value, const char* unit)
    {
        ::testing::Test::RecordProperty (name, juce::String (value, 2).toStdString());
        std::cout << "[ figures  ] " << name << ": " << juce::String (value, 2) << " " << unit << std::endl;
    }
} // namespace

TEST_F (HostReliability, phonesPostingAtOnceWhileTheEditorShowsAndAudioRuns)
{
    constexpr int clients = 4, postsPerClient = 6;
    traceFile().deleteFile();
    openEditorAndWaitForThePage();
    host.startAudio();

    const auto& photo = testing_support::phonePhoto();

    // One picture first, so that caches, pools and the page's first render are paid for
    // before the memory is measured.
    ASSERT_EQ (postAndWait (port, "warm-up", photo, "Warm-up"), okReply);
    ASSERT_TRUE (waitUntil ([]
                            { return lastTracedSize ("event localPicturesUpdate") > smallestLocalPicturesDocument ({ "warm-up" }); },
                            std::chrono::seconds (30)));
    std::this_thread::sleep_for (std::chrono::seconds (2));
    const auto residentBefore = residentBytes();
    const auto allocatedBefore = allocatedBytes();
    const auto blocksBefore = host.getBlocksProcessed();

    std::mutex lock;
    double slowestAnswer = 0;
    std::vector<juce::String> answered;
    std::vector<juce::String> failures;
    std::vector<std::thread> phones;
    const auto start = Clock::now();

    for (int client = 0; client < clients; ++client)
    {
        phones.emplace_back ([&, client]
                             {
                                 for (int i = 0; i < postsPerClient; ++i)
                                 {
                                     const auto id = "load-" + juce::String (client) + "-" + juce::String (i);
                                     const auto sent = Clock::now();
                                     const auto reply = postAndWait (port, id, photo, "Take " + juce::String (i));
                                     const auto waited = std::chrono::duration<double> (Clock::now() - sent).count();
                                     const std::scoped_lock guard (lock);
                                     slowestAnswer = std::max (slowestAnswer, waited);
                                     (reply == okReply ? answered : failures).push_back (reply == okReply ? id : id + ": " + reply.substring (0, 40));
                                 } });
    }

    for (auto& phone : phones)
        phone.join();

    const auto seconds = std::chrono::duration<double> (Clock::now() - start).count();
    ASSERT_TRUE (failures.empty()) << failures.front();
    ASSERT_EQ (answered.size(), (size_t) (clients * postsPerClient));

    // Every 200 means the picture is shown: the page is sent a document that lists them all.
    auto all = answered;
    all.push_back ("warm-up");
    EXPECT_TRUE (waitUntil ([&]
                            { return lastTracedSize ("event localPicturesUpdate") >= smallestLocalPicturesDocument (all); },
                            std::chrono::seconds (60)))
        << "last local pictures document: " << lastTracedSize ("event localPicturesUpdate") << " bytes";

    std::this_thread::sleep_for (std::chrono::seconds (2));
    const auto residentAfter = residentBytes();
    const auto allocatedAfter = allocatedBytes();
    const auto blocksDuring = host.getBlocksProcessed() - blocksBefore;
    host.stopAudio();

    // ...is on disk, unchanged in size, and goes into the project.
    for (const auto& id : all)
        EXPECT_EQ (filesFor (id), 1) << id;

    const auto state = host.saveState();
    const auto saved = readSavedIds (state);

    for (const auto& id : all)
    {
        EXPECT_EQ (saved.pictures.count (id), 1u) << id;
        EXPECT_EQ (saved.records.count (id), 1u) << id;
    }

    // The display copies the instance holds, as its save carries them.
    double displayBytes = 0;

    for (const auto& [id, size] : savedPictureSizes (pluginStateBytes (state)))
        if (std::find (answered.begin(), answered.end(), id) != answered.end())
            displayBytes += (double) size;

    displayBytes /= (double) answered.size();

    const auto perPicture = (double) (allocatedAfter - allocatedBefore) / (double) answered.size();
    record ("postsPerSecond", (double) answered.size() / seconds, "posts/s");
    record ("allocatedGrowthPerPictureMB", perPicture / (1024.0 * 1024.0), "MB per picture");
    record ("residentGrowthPerPictureMB", (double) (residentAfter - residentBefore) / (double) answered.size() / (1024.0 * 1024.0), "MB per picture");
    record ("displayCopyMB", displayBytes / (1024.0 * 1024.0), "MB per held display copy");
    record ("photoMB", (double) photo.getSize() / (1024.0 * 1024.0), "MB per posted JPEG");
    record ("slowestAnswerSeconds", slowestAnswer, "s for the slowest 200");

    // The audio kept running the whole time.
    EXPECT_GT (blocksDuring, (int) (seconds * 48000.0 / 512.0 / 4.0));

    // A shown picture costs the bytes of its display copy, which the instance holds, and a
    // record. Keeping anything more of it costs several times that: the received photo is six
    // times the display copy's bytes, the display copy's own pixels ten times or more, a decoded
    // original over thirty. What the allocator keeps free after the decodes is not the
    // picture's: resident memory (reported beside) counts it, the allocations do not.
    ASSERT_GT (displayBytes, 0.0);
    EXPECT_LT (perPicture, 2.0 * displayBytes) << perPicture / displayBytes << " times the display copy's bytes held per picture";
}

TEST_F (HostReliability, editorOpenedAndClosedFiftyTimesWhilePicturesArrive)
{
    // Small pictures: this is about the editor coming and going, not about volume.
    const auto jpeg = testing_support::encodeJpeg (testing_support::makePatternImage (480, 360));
    constexpr int rounds = 50, posts = 25;
    std::atomic<int> round{ 0 };
    std::vector<juce::String> answered, failures;

    // One post every other round, so that posts land while the editor opens, shows and closes.
    std::thread phone ([&]
                       {
                           for (int i = 0; i < posts; ++i)
                           {
                               while (round.load() < 2 * i && round.load() < rounds)
                                   std::this_thread::sleep_for (std::chrono::milliseconds (5));

                               const auto id = "flip-" + juce::String (i);
                               const auto reply = postAndWait (port, id, jpeg, {});
                               (reply == okReply ? answered : failures).push_back (reply == okReply ? id : id + ": " + reply.substring (0, 40));
                           } });

    for (; round.load() < rounds; ++round)
    {
        openEditor();
        std::this_thread::sleep_for (std::chrono::milliseconds (60 + (round.load() % 5) * 40));
        closeEditor();
    }

    phone.join();

    EXPECT_TRUE (failures.empty()) << failures.size() << " failed, first " << failures.front();
    EXPECT_EQ (answered.size(), (size_t) posts);

    // All of them are in the project and on disk, and a new editor lists them all at once.
    const auto saved = readSavedIds (host.saveState());

    for (const auto& id : answered)
    {
        EXPECT_EQ (saved.pictures.count (id), 1u) << id;
        EXPECT_EQ (saved.records.count (id), 1u) << id;
        EXPECT_EQ (filesFor (id), 1) << id;
    }

    traceFile().deleteFile();
    openEditor();
    EXPECT_GE (lastTracedSize ("init localPictures"), smallestLocalPicturesDocument (answered));
}
