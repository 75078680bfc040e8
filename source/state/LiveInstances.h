#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>
#include <string>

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

    One lock, a leaf: it guards the map alone, nothing is called while it is held, and it may be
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

private:
    LiveInstances() = default;

    mutable std::mutex lock;
    // Folder path to the instance that holds it.
    std::map<juce::String, const void*> folders;
    // Secret to the instance whose link it is.
    std::map<std::string, const void*> linkSecrets;
};
