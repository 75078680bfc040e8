#pragma once

#include "utils/ReadinessThread.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <mutex>
#include <vector>

// Watches folders with inotify and reports finished writes and files moved into them,
// always on the message thread.
//
// Every watcher of the process shares one inotify descriptor, read on the process's readiness
// thread: each instance watches the same settings folder, and a descriptor each would cost every
// instance of a large session an open file for nothing.
class FolderWatcher
{
public:
    enum class FileSystemEvent
    {
        fileUpdated,
        fileRenamedNewName
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void fileChanged (const juce::File& file, FileSystemEvent event) = 0;
    };

    FolderWatcher();
    ~FolderWatcher();

    // Starts watching; the process's readiness thread reads the events.
    void addFolder (const juce::File& folder);
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

private:
    struct Shared;
    struct Descriptor;

    std::shared_ptr<Shared> shared;
    std::shared_ptr<Descriptor> descriptor;
    std::vector<int> watched;
};
