#pragma once

#include "state/Settings.h"
#include "utils/FolderWatcher.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

/*  The settings file every instance on the machine shares (Rigshot.ini in the user's settings
    folder): the page's settings, the folder local pictures go to, the access token.

    Settings.h is the registry of keys and their defaults; writeDefaults puts the missing ones in
    the file when an instance starts, so readers ask with the Setting and never repeat a default.
    Another process (another DAW, another instance's save) may change the file at any time: the
    watcher reloads it and says when the access token changed.

    Every member may be called from any thread. One lock guards the file's object, a leaf: no
    listener and no other lock is called while it is held.
*/
class SharedSettings : private FolderWatcher::Listener
{
public:
    SharedSettings();
    ~SharedSettings() override;

    juce::String get (const Setting& setting) const { return get (setting.key, setting.defaultValue); }
    bool isOn (const Setting& setting) const { return get (setting) == "1"; }
    juce::String get (const juce::String& key, const juce::String& fallback = {}) const;
    void set (const juce::String& key, const juce::var& value);
    juce::StringPairArray getAll() const;

    // Writes what is in memory to the file when it changed, and keeps the file to its owner.
    void saveIfNeeded();

    // Puts every setting of the registry that the file lacks in it with its default, and the
    // folder local pictures go to.
    void writeDefaults();

    // The folder local pictures are saved under; an empty setting is first set to the default.
    juce::String getLocalSaveFolder();

    juce::File getFile() const;
    static juce::String defaultLocalSaveFolder();

    // Starts watching the file; tokenChanged gets the new token (on the message thread) whenever
    // another process changed it.
    void watch (std::function<void (const juce::String&)> tokenChanged);
    void stopWatching();

    // Reads the file again, as the watcher does when another process wrote it.
    void reload();

private:
    void fileChanged (const juce::File& file, FolderWatcher::FileSystemEvent event) override;

    mutable juce::CriticalSection lock;
    juce::ApplicationProperties properties;

    std::function<void (const juce::String&)> onTokenChanged;
    FolderWatcher watcher;

    JUCE_DECLARE_NON_COPYABLE (SharedSettings)
};
