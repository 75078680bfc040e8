#include "local/LocalPictureFiles.h"
#include "local/LocalPictureStore.h"
#include "support/ProcessorFixture.h"
#include "support/RawHttp.h"
#include "support/TestPictures.h"

#include <map>
#include <mutex>
#include <set>

using namespace testing_support;

namespace
{
    using Clock = std::chrono::steady_clock;
    const std::string okReply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK";

    // A saved state read field by field; ok is false at the first field that is not what the
    // layout promises.
    struct ReadState
    {
        bool ok = false;
        std::set<std::string> pictureIds;
        std::set<std::string> documentIds;
        std::map<std::string, juce::MemoryBlock> pictureBytes;
        juce::String failure;
    };

    ReadState readState (const juce::MemoryBlock& block)
    {
        ReadState state;
        juce::MemoryInputStream in (block, false);
        const auto treeSize = in.readInt();

        if (treeSize <= 9 || treeSize > in.getNumBytesRemaining())
            return state.failure = "tree size", state;

        juce::MemoryBlock tree;
        in.readIntoMemoryBlock (tree, treeSize);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (tree.getData(), (int) tree.getSize());

        if (xml == nullptr || ! xml->hasTagName ("savedParams"))
            return state.failure = "tree", state;

        const auto documentSize = in.readInt();

        if (documentSize < 0 || documentSize > in.getNumBytesRemaining())
            return state.failure = "document size", state;

        if (documentSize > 0)
        {
            juce::MemoryBlock text;
            in.readIntoMemoryBlock (text, documentSize);
            const auto document = nlohmann::json::parse (text.toString().toStdString(), nullptr, false);

            if (document.is_discarded() || ! (document.is_object() || document.is_null()))
                return state.failure = "document", state;

            if (document.is_object())
                for (const auto& item : document.items())
                    state.documentIds.insert (item.key());
        }

        const auto count = in.readInt();

        for (int i = 0; i < count; ++i)
        {
            const auto id = in.readString().toStdString();
            const auto size = in.readInt();

            if (size <= 0 || size > in.getNumBytesRemaining())
                return state.failure = "picture " + id, state;

            juce::MemoryBlock bytes;
            in.readIntoMemoryBlock (bytes, size);

            if (! juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize()).isValid())
                return state.failure = "picture data " + id, state;

            state.pictureIds.insert (id);
            state.pictureBytes[id] = bytes;
        }

        state.ok = in.isExhausted();

        if (! state.ok)
            state.failure = "bytes after the pictures";

        return state;
    }

    // What the phones have sent: ids in flight and ids answered with 200, and the ids a
    // restore may have taken away (restoring replaces the instance's pictures by design).
    struct Ledger
    {
        std::mutex lock;
        std::set<std::string> inFlight, acknowledged, mayBeUndone;

        void started (const std::string& id)
        {
            const std::scoped_lock guard (lock);
            inFlight.insert (id);
        }

        void acknowledge (const std::string& id)
        {
            const std::scoped_lock guard (lock);
            inFlight.erase (id);
            acknowledged.insert (id);
        }

        std::set<std::string> mustBeKept()
        {
            const std::scoped_lock guard (lock);
            std::set<std::string> result;
            std::set_difference (acknowledged.begin(), acknowledged.end(), mayBeUndone.begin(), mayBeUndone.end(), std::inserter (result, result.end()));
            return result;
        }

        // Everything that was sent before the restore returned and is not in the restored state.
        void restored (const std::set<std::string>& restoredIds)
        {
            const std::scoped_lock guard (lock);

            for (const auto* group : { &inFlight, &acknowledged })
                for (const auto& id : *group)
                    if (restoredIds.count (id) == 0)
                        mayBeUndone.insert (id);
        }
    };

    std::vector<std::string> missing (const std::set<std::string>& wanted, const std::set<std::string>& present)
    {
        std::vector<std::string> result;
        std::set_difference (wanted.begin(), wanted.end(), present.begin(), present.end(), std::back_inserter (result));
        return result;
    }

    class StateThreading : public ProcessorFixture
    {
    };
} // namespace

TEST_F (StateThreading, hostStateCallsWhilePicturesArriveOverTheLan)
{
    constexpr int clients = 2, postsPerClient = 12;
    auto& processor = makeProcessor();
    processor.prepareToPlay (48000, 256);
    ASSERT_TRUE (waitUntil ([&]
                            { return processor.getLanPort() != 0; }));

    const auto dataUrl = toDataUrl (encodeJpeg (makePatternImage (64, 48)));
    Ledger ledger;
    std::atomic<int> clientsRunning{ clients };
    std::atomic<int> failedPosts{ 0 };
    const auto deadline = Clock::now() + std::chrono::seconds (60);

    // The phones retry until they get their 200: a restore restarts the receiver, which closes
    // the connections it has open.
    std::vector<std::thread> phones;

    for (int client = 0; client < clients; ++client)
    {
        phones.emplace_back ([&, client]
                             {
                                 for (int i = 0; i < postsPerClient; ++i)
                                 {
                                     const auto id = "c" + std::to_string (client) + "-" + std::to_string (i);
                                     const auto request = postRequest ("/picture", nlohmann::json { { "id", id }, { "picture", { { "dataUrl", dataUrl } } } }.dump());
                                     ledger.started (id);
                                     bool sent = false;

                                     while (! sent && Clock::now() < deadline)
                                     {
                                         if (const auto port = processor.getLanPort(); port != 0 && rawExchange (port, request, 5000) == okReply)
                                             sent = true;
                                         else
                                             std::this_thread::sleep_for (std::chrono::milliseconds (10));
                                     }

                                     if (sent)
                                         ledger.acknowledge (id);
                                     else
                                         ++failedPosts;

                                     // A phone's pace, so that the host's calls fall between and during posts.
                                     std::this_thread::sleep_for (std::chrono::milliseconds (15));
                                 }

                                 --clientsRunning; });
    }

    // The host saves on a thread of its own, and now and then hands the state it just got
    // back (as an undo or a preset recall does).
    int saves = 0, restores = 0;
    std::vector<juce::String> badStates;
    std::vector<std::string> lostOnSave;

    while (clientsRunning.load() > 0 && Clock::now() < deadline)
    {
        const auto kept = ledger.mustBeKept();
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        ++saves;
        const auto state = readState (saved);

        if (! state.ok)
            badStates.push_back (state.failure);

        for (const auto& id : missing (kept, state.pictureIds))
            lostOnSave.push_back (id);

        // A picture saved without its record comes back without its place in the list.
        if (! missing (state.pictureIds, state.documentIds).empty())
            badStates.push_back ("a picture without its record");

        if (saves % 3 == 0)
        {
            processor.setStateInformation (saved.getData(), (int) saved.getSize());
            ledger.restored (state.pictureIds);
            ++restores;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    for (auto& phone : phones)
        phone.join();

    // Nothing is lost once the host stops restoring.
    ASSERT_TRUE (waitUntil ([&]
                            { return processor.getLanPort() != 0; }));
    drainMessageThread();
    juce::MemoryBlock finalBlock;
    processor.getStateInformation (finalBlock);
    const auto finalState = readState (finalBlock);

    std::cout << "[ figures  ] " << saves << " saves and " << restores << " restores beside " << clients * postsPerClient << " posts; "
              << ledger.mayBeUndone.size() << " pictures were sent around a restore" << std::endl;

    EXPECT_EQ (failedPosts.load(), 0);
    EXPECT_GT (restores, 0);
    EXPECT_TRUE (badStates.empty()) << badStates.front();
    EXPECT_TRUE (lostOnSave.empty()) << lostOnSave.size() << " acknowledged pictures missing from a save, first " << lostOnSave.front();
    ASSERT_TRUE (finalState.ok) << finalState.failure;
    EXPECT_EQ (missing (ledger.mustBeKept(), finalState.pictureIds), std::vector<std::string>());

    // Every picture a phone was told about is on disk, restores or not.
    const juce::File folder (processor.getLocalFolderForInstance (false));

    for (const auto& id : ledger.acknowledged)
        EXPECT_FALSE (LocalPictureFiles::findFiles (folder, id).isEmpty()) << id;

    // And the restored instance is whole: every picture in memory has its record, and what it
    // holds of each is what its last save carried, byte for byte.
    const auto held = processor.getPictureStore().snapshot();
    std::set<std::string> heldIds;

    for (const auto& [id, picture] : held.pictures)
    {
        heldIds.insert (id.toStdString());
        EXPECT_EQ (held.records.count (id), 1u) << id;
        ASSERT_NE (picture.display, nullptr) << id;
        const auto saved = finalState.pictureBytes.find (id.toStdString());
        ASSERT_NE (saved, finalState.pictureBytes.end()) << id << " is held but was not saved";
        EXPECT_TRUE (*picture.display == saved->second) << id << ": the held display copy is not the saved one";
    }

    EXPECT_EQ (missing (finalState.pictureIds, heldIds), std::vector<std::string>()) << "saved but not held";
}
