#include "utils/FolderWatcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <map>

// Shared with the messages posted to the message thread, so that a report posted just
// before the watcher is destroyed finds it gone instead of touching freed memory.
struct FolderWatcher::Shared
{
    std::mutex lock;
    bool alive = true;
    std::vector<Listener*> listeners;
    std::map<int, juce::File> folders;
};

FolderWatcher::FolderWatcher()
    : shared (std::make_shared<Shared>())
{
}

FolderWatcher::~FolderWatcher()
{
    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        shared->alive = false;
        shared->listeners.clear();
    }

    events.reset(); // before the descriptor it reads goes

    if (inotifyFd >= 0)
        ::close (inotifyFd);
}

void FolderWatcher::addFolder (const juce::File& folder)
{
    if (inotifyFd < 0)
    {
        inotifyFd = inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);

        if (inotifyFd < 0)
            return;
    }

    const auto watch = inotify_add_watch (inotifyFd, folder.getFullPathName().toRawUTF8(), IN_CLOSE_WRITE | IN_MOVED_TO);

    if (watch < 0)
        return;

    {
        const std::lock_guard<std::mutex> guard (shared->lock);
        shared->folders[watch] = folder;
    }

    if (events == nullptr)
        events = ReadinessThread::watch (inotifyFd, [this]
                                         {
                                             readEvents();
                                             return true; });
}

void FolderWatcher::addListener (Listener* listener)
{
    const std::lock_guard<std::mutex> guard (shared->lock);
    shared->listeners.push_back (listener);
}

void FolderWatcher::removeListener (Listener* listener)
{
    const std::lock_guard<std::mutex> guard (shared->lock);
    std::erase (shared->listeners, listener);
}

void FolderWatcher::readEvents()
{
    alignas (inotify_event) char buffer[4096];

    for (;;)
    {
        const auto length = ::read (inotifyFd, buffer, sizeof (buffer));

        if (length <= 0)
            return;

        for (ssize_t offset = 0; offset < length;)
        {
            const auto* event = reinterpret_cast<const inotify_event*> (buffer + offset);
            offset += (ssize_t) (sizeof (inotify_event) + event->len);

            juce::File file;
            {
                const std::lock_guard<std::mutex> guard (shared->lock);
                const auto folder = shared->folders.find (event->wd);

                if (folder == shared->folders.end())
                    continue;

                file = event->len > 0 ? folder->second.getChildFile (event->name) : folder->second;
            }

            const auto kind = (event->mask & IN_MOVED_TO) != 0 ? FileSystemEvent::fileRenamedNewName
                                                               : FileSystemEvent::fileUpdated;

            juce::MessageManager::callAsync ([weakShared = std::weak_ptr<Shared> (shared), file, kind]
                                             {
                                                 const auto state = weakShared.lock();

                                                 if (state == nullptr)
                                                     return;

                                                 std::vector<Listener*> listeners;
                                                 {
                                                     const std::lock_guard<std::mutex> guard (state->lock);

                                                     if (! state->alive)
                                                         return;

                                                     listeners = state->listeners;
                                                 }

                                                 for (auto* listener : listeners)
                                                     listener->fileChanged (file, kind); });
        }
    }
}
