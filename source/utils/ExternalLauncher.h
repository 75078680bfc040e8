#pragma once

#include <juce_core/juce_core.h>

// Opens a web or file address in the user's default application through xdg-open, started
// with the address as its one argument and no shell, so that no text in the address (a
// picture id from the network, a folder name from someone else's project) can run a command.
// Only http://, https:// and file:// addresses without control characters are opened.
// Returns whether the opener was started; it runs on by itself and is reaped when it ends.
bool launchExternally (const juce::String& url);

// Whether launchExternally would hand the address on.
bool isLaunchableAddress (const juce::String& url);
