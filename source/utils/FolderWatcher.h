#pragma once

#include "utils/ReadinessThread.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// Watches folders with inotify and reports finished writes and files moved into them,
// always on the message thread.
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

    void readEvents();

    std::shared_ptr<Shared> shared;
    int inotifyFd = -1;
    std::unique_ptr<ReadinessThread::Watch> events;
};
