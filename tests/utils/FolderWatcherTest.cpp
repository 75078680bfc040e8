/*
 * Checks that FolderWatcher instances share one kernel descriptor, counted through the process's
 * open files, and that the watch on a folder outlives every instance but the last. Watching ties
 * one watcher to one folder and a counting listener; ScratchFolder gives each test a fresh folder
 * and removes it with its contents afterwards.
 */
#include "utils/FolderWatcher.h"

#include "support/TestEnvironment.h"
#include "support/ThisProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

using testing_support::openFilesOfThisProcess;
using testing_support::waitUntil;

namespace
{
    struct Counter : FolderWatcher::Listener
    {
        void fileChanged (const juce::File&, FolderWatcher::FileSystemEvent) override { ++heard; }
        std::atomic<int> heard{ 0 };
    };

    struct Watching
    {
        explicit Watching (const juce::File& folder)
        {
            watcher.addFolder (folder);
            watcher.addListener (&counter);
        }

        // The listener is removed first; the members then go in reverse order, so the watcher ends
        // before the counter it reports to.
        ~Watching() { watcher.removeListener (&counter); }

        Counter counter;
        FolderWatcher watcher;
    };

    struct ScratchFolder
    {
        ScratchFolder() { folder.createDirectory(); }
        ~ScratchFolder() { folder.deleteRecursively(); }

        juce::File folder = juce::File::createTempFile ("watched");
    };
} // namespace

// Every instance watches the same settings folder: they share one descriptor, and one of them
// closing must not end the others' watch of that folder (the kernel counts it as one).
TEST (FolderWatcher, watchersOfOneFolderShareADescriptorAndOutliveEachOther)
{
    const ScratchFolder scratch;
    std::vector<std::unique_ptr<Watching>> watchers;
    watchers.push_back (std::make_unique<Watching> (scratch.folder));
    // Measured after the first watcher, so the shared descriptor is already open and the nineteen
    // more must add none.
    const auto filesWithOne = openFilesOfThisProcess();

    for (int i = 1; i < 20; ++i)
        watchers.push_back (std::make_unique<Watching> (scratch.folder));

    EXPECT_EQ (openFilesOfThisProcess(), filesWithOne) << "twenty watchers";

    ASSERT_TRUE (scratch.folder.getChildFile ("settings.ini").replaceWithText ("one"));
    EXPECT_TRUE (waitUntil ([&]
                            { return std::all_of (watchers.begin(), watchers.end(), [] (const auto& w)
                                                  { return w->counter.heard > 0; }); }));

    // All but the last go; the last still hears the folder.
    const auto last = std::move (watchers.back());
    watchers.clear();
    // Taken after the others are gone, so the wait below needs an event the last watcher heard
    // once it was alone.
    const auto heardBefore = last->counter.heard.load();
    ASSERT_TRUE (scratch.folder.getChildFile ("settings.ini").replaceWithText ("two"));
    EXPECT_TRUE (waitUntil ([&]
                            { return last->counter.heard > heardBefore; }))
        << "the others' closing ended the last one's watch";
}

TEST (FolderWatcher, theDescriptorClosesWithTheLastWatcher)
{
    const ScratchFolder first, second;
    // Counted before any watcher exists: the second folder must reuse the first one's descriptor,
    // and both watchers going must close it.
    const auto filesBefore = openFilesOfThisProcess();
    {
        const Watching a (first.folder);
        const auto filesWithOne = openFilesOfThisProcess();
        const Watching b (second.folder);
        EXPECT_EQ (openFilesOfThisProcess(), filesWithOne) << "a second folder";
    }
    EXPECT_EQ (openFilesOfThisProcess(), filesBefore);
}
