#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class RigshotAudioProcessor;

/*  One live instance as the others in the process reach it (a recall sheet of the whole session
    reads every track). Its owner closes it, under its lock, before it starts going away: whoever
    holds the lock and finds the processor set may read it until letting go. The lock comes before
    any lock of the processor's own parts; it is held only to read quickly, never to call out.
    It also keeps what the host last said of the track, which only the host tells.
*/
struct LiveInstance
{
    std::mutex lock;
    RigshotAudioProcessor* processor = nullptr;
    // As the host reported them; nothing where it did not.
    std::optional<juce::String> hostName;
    std::optional<juce::uint32> hostColour;
};

/*  The plug-in's instances alive in this process, and what each one holds for itself that no
    other may share. A DAW duplicates a track, or opens a copy of a project beside the original,
    by handing a new instance the other's saved state: everything in it, the picture folder's
    name included, is then the same. This is where the second one learns that the folder is
    already another's.

    It holds the picture folders: each instance writes into one folder, and a folder is held
    by the first live instance that claims it until that instance lets go (it is destroyed, or
    restores another state). And the capture links' secrets, in the same way: a copy of an
    instance makes a link of its own, so that a phone linked to one track never fills another.
    Instances are told apart by an address of theirs, never dereferenced.

    One lock, a leaf: it guards the maps and the list alone, nothing is called while it is held, and it may be
    taken under any other lock.
*/
class LiveInstances
{
public:
    static LiveInstances& get();

    // Makes folder the one the instance holds, unless another live instance holds it already:
    // true when it is now the instance's. Either way, any other folder the instance held is let go.
    bool claimFolder (const void* instance, const juce::String& folder);

    // Whether the folder is held by a live instance other than this one.
    bool isFolderHeldByAnother (const void* instance, const juce::String& folder) const;

    // The same for the capture link's secret; an empty one is none (false, and any other is let go).
    bool claimLinkSecret (const void* instance, const std::string& secret);

    // Lets go of everything the instance holds (it is going away).
    void forget (const void* instance);

    // Makes the instance reachable by the others, in the order instances join.
    std::shared_ptr<LiveInstance> join (RigshotAudioProcessor& processor);
    // Closes it (waiting for a reader to let go) and forgets it.
    void leave (const std::shared_ptr<LiveInstance>& instance);
    // Every instance still reachable, in the order they joined; each may be closed by the time
    // its lock is taken.
    std::vector<std::shared_ptr<LiveInstance>> instances() const;

private:
    LiveInstances() = default;

    mutable std::mutex lock;
    // Folder path to the instance that holds it.
    std::map<juce::String, const void*> folders;
    // Secret to the instance whose link it is.
    std::map<std::string, const void*> linkSecrets;
    std::vector<std::shared_ptr<LiveInstance>> reachable;
};
