/*
 * Keeps a registry for the whole process behind one mutex. The folders and linkSecrets maps record
 * which instance claimed each value, and reachable lists the shared records that other instances
 * read. join and leave bracket an instance's life. leave clears the processor under the record's
 * own lock before dropping the record from the list, so a reader holding that lock sees either a
 * live processor or none.
 */
#include "state/LiveInstances.h"

LiveInstances& LiveInstances::get()
{
    // Never destroyed: an instance deleted from an exit handler (a host's, or a harness's that
    // registered before this was first used) still finds it.
    static auto* const instances = new LiveInstances();
    return *instances;
}

bool LiveInstances::claimFolder (const void* instance, const juce::String& folder)
{
    const std::scoped_lock held (lock);

    for (auto it = folders.begin(); it != folders.end();)
        it = it->second == instance && it->first != folder ? folders.erase (it) : std::next (it);

    // emplace leaves an existing entry in place, so the answer is whether the holder after the
    // insert is this instance. A folder held by another gives false; a repeated claim by the
    // holder gives true.
    return folders.emplace (folder, instance).first->second == instance;
}

bool LiveInstances::claimLinkSecret (const void* instance, const std::string& secret)
{
    const std::scoped_lock held (lock);

    for (auto it = linkSecrets.begin(); it != linkSecrets.end();)
        it = it->second == instance && it->first != secret ? linkSecrets.erase (it) : std::next (it);

    // The earlier secrets are already dropped by now, so an empty secret leaves the instance
    // holding none.
    if (secret.empty())
        return false;

    return linkSecrets.emplace (secret, instance).first->second == instance;
}

bool LiveInstances::isFolderHeldByAnother (const void* instance, const juce::String& folder) const
{
    const std::scoped_lock held (lock);
    const auto found = folders.find (folder);
    return found != folders.end() && found->second != instance;
}

void LiveInstances::forget (const void* instance)
{
    const std::scoped_lock held (lock);
    std::erase_if (folders, [instance] (const auto& entry)
                   { return entry.second == instance; });
    std::erase_if (linkSecrets, [instance] (const auto& entry)
                   { return entry.second == instance; });
}

std::shared_ptr<LiveInstance> LiveInstances::join (RigshotAudioProcessor& processor)
{
    auto instance = std::make_shared<LiveInstance>();
    instance->processor = &processor;

    const std::scoped_lock held (lock);
    reachable.push_back (instance);
    return instance;
}

void LiveInstances::leave (const std::shared_ptr<LiveInstance>& instance)
{
    if (instance == nullptr)
        return;

    {
        // Taking the record's lock waits for any current reader to let go before the processor is
        // cleared.
        const std::scoped_lock closing (instance->lock);
        instance->processor = nullptr;
    }

    const std::scoped_lock held (lock);
    std::erase (reachable, instance);
}

std::vector<std::shared_ptr<LiveInstance>> LiveInstances::instances() const
{
    const std::scoped_lock held (lock);
    // This returns a copy, so callers can walk the records and lock them after the registry's lock
    // is released.
    return reachable;
}
