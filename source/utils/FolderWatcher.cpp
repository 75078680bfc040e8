/*
 * Watches folders through one inotify descriptor for the whole process, shared by every
 * FolderWatcher through processWide. The descriptor's readiness callback drains the events and
 * finds each watch number's folder and the weak references of the watchers that asked for it. It
 * then posts one message per watcher to the message thread, which calls that watcher's listeners.
 * Each FolderWatcher owns a Shared block holding an alive flag and its listeners, held only weakly
 * by the descriptor and by queued messages. Destruction marks it dead and clears its listeners
 * before giving up its watches, so a message already queued does nothing.
 */
#include "utils/FolderWatcher.h"

#include "utils/ProcessWide.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <map>

// Shared with the messages posted to the message thread, so that a report posted just
// before the watcher is destroyed finds it gone instead of touching freed memory.
struct FolderWatcher::Shared
{
    // Guards alive and listeners, on the reader's thread, the message thread and the watcher's
    // own.
    std::mutex lock;
    // Set false by the destructor; a queued message checks it under the lock before calling any
    // listener.
    bool alive = true;
    std::vector<Listener*> listeners;
};

// The process's inotify descriptor. The kernel gives one folder watched twice on a descriptor one
// watch, so a watch is taken off only when the last watcher of its folder lets it go.
//
// Locks: `lock` is never held while posting to the message thread, and never together with a
// watcher's own.
struct FolderWatcher::Descriptor
{
    Descriptor()
        : fd (inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
    {
        // If inotify_init1 fails, fd stays negative and nothing reads it; addFolder then returns
        // without watching.
        if (fd >= 0)
            events = ReadinessThread::watch (fd, [this]
                                             {
                                                 readEvents();
                                                 return true; });
    }

    ~Descriptor()
    {
        events.reset(); // before the descriptor it reads goes

        if (fd >= 0)
            ::close (fd);
    }

    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    // The watch's number, or -1.
    int add (const juce::File& folder, const std::shared_ptr<Shared>& watcher)
    {
        const std::scoped_lock hold (lock);
        // IN_CLOSE_WRITE reports a file written and closed, IN_MOVED_TO one renamed into the
        // folder. Watching a folder again returns the same number, so the entry is reused.
        const auto watch = inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(), IN_CLOSE_WRITE | IN_MOVED_TO);

        if (watch >= 0)
        {
            auto& entry = watches[watch];
            entry.folder = folder;

            // A watcher is listed once per folder, so a single remove takes it off.
            if (std::none_of (entry.watchers.begin(), entry.watchers.end(), [&] (const auto& each)
                              { return same (each, watcher); }))
                entry.watchers.push_back (watcher);
        }

        return watch;
    }

    void remove (int watch, const std::shared_ptr<Shared>& watcher)
    {
        const std::scoped_lock hold (lock);
        const auto entry = watches.find (watch);

        if (entry == watches.end())
            return;

        auto& watchers = entry->second.watchers;
        const auto found = std::find_if (watchers.begin(), watchers.end(), [&] (const auto& each)
                                         { return same (each, watcher); });

        if (found != watchers.end())
            watchers.erase (found);

        // The kernel watch goes only when no watcher of the folder is left.
        if (watchers.empty())
        {
            inotify_rm_watch (fd, watch);
            watches.erase (entry);
        }
    }

    void readEvents()
    {
        // Aligned so that the casts to inotify_event below are valid.
        alignas (inotify_event) char buffer[4096];

        for (;;)
        {
            const auto length = ::read (fd, buffer, sizeof (buffer));

            // The descriptor does not block: once the queue is empty, read fails and the loop
            // ends.
            if (length <= 0)
                return;

            for (ssize_t offset = 0; offset < length;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer + offset);
                // Each record is its header plus len bytes of name. The offset moves on first so
                // that continue lands on the next record.
                offset += (ssize_t) (sizeof (inotify_event) + event->len);

                juce::File file;
                std::vector<std::weak_ptr<Shared>> watchers;
                {
                    const std::scoped_lock hold (lock);
                    const auto entry = watches.find (event->wd);

                    // Events for a watch number no longer in the map, such as one just removed,
                    // are dropped.
                    if (entry == watches.end())
                        continue;

                    // A zero len means the event concerns the watched folder itself.
                    file = event->len > 0 ? entry->second.folder.getChildFile (event->name) : entry->second.folder;
                    // Copied under the lock and posted after it is released, so this lock is never
                    // held while posting.
                    watchers = entry->second.watchers;
                }

                const auto kind = (event->mask & IN_MOVED_TO) != 0 ? FileSystemEvent::fileRenamedNewName
                                                                   : FileSystemEvent::fileUpdated;

                for (auto& watcher : watchers)
                    tell (std::move (watcher), file, kind);
            }
        }
    }

    static bool same (const std::weak_ptr<Shared>& held, const std::shared_ptr<Shared>& watcher)
    {
        // Compares owners rather than pointers, so an expired reference still matches the block it
        // came from.
        return ! held.owner_before (watcher) && ! watcher.owner_before (held);
    }

    static void tell (std::weak_ptr<Shared> watcher, const juce::File& file, FileSystemEvent kind)
    {
        juce::MessageManager::callAsync ([watcher = std::move (watcher), file, kind]
                                         {
                                             // Empty once the watcher, and with it its Shared
                                             // block, is gone.
                                             const auto state = watcher.lock();

                                             if (state == nullptr)
                                                 return;

                                             std::vector<Listener*> listeners;
                                             {
                                                 const std::scoped_lock hold (state->lock);

                                                 if (! state->alive)
                                                     return;

                                                 // A copy, so listeners run without the lock held and
                                                 // may remove themselves.
                                                 listeners = state->listeners;
                                             }

                                             for (auto* listener : listeners)
                                                 listener->fileChanged (file, kind); });
    }

    struct Watched
    {
        juce::File folder;
        std::vector<std::weak_ptr<Shared>> watchers;
    };

    const int fd;
    std::mutex lock;
    std::map<int, Watched> watches;
    std::unique_ptr<ReadinessThread::Watch> events;
};

FolderWatcher::FolderWatcher()
    : shared (std::make_shared<Shared>())
{
}

FolderWatcher::~FolderWatcher()
{
    {
        const std::scoped_lock hold (shared->lock);
        shared->alive = false;
        shared->listeners.clear();
    }

    // Null when addFolder was never called; the watches are removed only after the flag is
    // cleared.
    if (descriptor != nullptr)
        for (const auto watch : watched)
            descriptor->remove (watch, shared);
}

void FolderWatcher::addFolder (const juce::File& folder)
{
    if (descriptor == nullptr)
        descriptor = processWide<Descriptor> ([]
                                              { return new Descriptor(); });

    if (descriptor->fd < 0)
        return;

    // The number is stored once even when the same folder is added again.
    if (const auto watch = descriptor->add (folder, shared); watch >= 0 && std::find (watched.begin(), watched.end(), watch) == watched.end())
        watched.push_back (watch);
}

void FolderWatcher::addListener (Listener* listener)
{
    const std::scoped_lock hold (shared->lock);
    shared->listeners.push_back (listener);
}

void FolderWatcher::removeListener (Listener* listener)
{
    const std::scoped_lock hold (shared->lock);
    // Removes every entry of this listener, not only the first.
    std::erase (shared->listeners, listener);
}
