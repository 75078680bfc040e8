#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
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

    // Starts watching; the worker thread is created on the first call, never before.
    void addFolder (const juce::File& folder);
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

private:
    struct Shared;

    void run();

    std::shared_ptr<Shared> shared;
    int inotifyFd = -1;
    int wakeFd = -1;
    std::thread worker;
};
