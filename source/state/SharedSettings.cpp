/*
 * Wraps a JUCE ApplicationProperties user-settings file, saved as XML under the name "Rigshot"
 * with an ".ini" suffix, behind one critical section that every read and write takes. saveIfNeeded
 * writes pending changes and then narrows the folder's and the file's permissions to the owner.
 * watch stores a callback and asks a folder watcher for events in the file's parent folder. Each
 * event there leads to reload, which reopens the file from disk and calls the callback only when
 * the userToken value differs.
 */
#include "state/SharedSettings.h"

#include <sys/stat.h>

namespace
{
    // Used both to set the storage and by getFile, so the path getFile returns is the one the
    // properties object writes.
    juce::PropertiesFile::Options makeSettingsOptions()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Rigshot";
        options.filenameSuffix = ".ini";
        options.folderName = "";
        options.osxLibrarySubFolder = "Application Support";
        options.commonToAllUsers = false;
        options.ignoreCaseOfKeyNames = false;
        options.doNotSave = false;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        return options;
    }

    // The settings file holds the access token: keep its folder and the file to the owner.
    void restrictToOwner (const juce::File& settingsFile)
    {
        const auto folder = settingsFile.getParentDirectory();

        // 0700 and 0600 leave read and write to the owner alone; the file is changed only once it
        // exists on disk.
        if (folder.isDirectory())
            ::chmod (folder.getFullPathName().toRawUTF8(), 0700);

        if (settingsFile.existsAsFile())
            ::chmod (settingsFile.getFullPathName().toRawUTF8(), 0600);
    }
} // namespace

SharedSettings::SharedSettings()
{
    properties.setStorageParameters (makeSettingsOptions());
}

SharedSettings::~SharedSettings()
{
    watcher.removeListener (this);
}

juce::File SharedSettings::getFile() const
{
    return makeSettingsOptions().getDefaultFile();
}

juce::String SharedSettings::defaultLocalSaveFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Rigshot").getFullPathName();
}

juce::String SharedSettings::get (const juce::String& key, const juce::String& fallback) const
{
    const juce::ScopedLock hold (lock);
    // getUserSettings is not const, since it may open the file on first use; hence the cast in the
    // const readers.
    return const_cast<juce::ApplicationProperties&> (properties).getUserSettings()->getValue (key, fallback);
}

void SharedSettings::set (const juce::String& key, const juce::var& value)
{
    const juce::ScopedLock hold (lock);
    properties.getUserSettings()->setValue (key, value);
}

juce::StringPairArray SharedSettings::getAll() const
{
    const juce::ScopedLock hold (lock);
    return const_cast<juce::ApplicationProperties&> (properties).getUserSettings()->getAllProperties();
}

void SharedSettings::saveIfNeeded()
{
    const juce::ScopedLock hold (lock);
    properties.saveIfNeeded();
    // Runs after every call, even when nothing was written, so the permissions are applied again
    // each time.
    restrictToOwner (getFile());
}

void SharedSettings::writeDefaults()
{
    const juce::ScopedLock hold (lock);
    auto* file = properties.getUserSettings();

    // Only missing keys get a default; a value already present, even an empty one, is left as it
    // is.
    for (const auto& setting : settings::withDefaults)
        if (! file->containsKey (setting.key))
            file->setValue (setting.key, setting.defaultValue);

    // Not in withDefaults, because its default is worked out on each machine.
    if (! file->containsKey (settings::localSaveFolder))
        file->setValue (settings::localSaveFolder, defaultLocalSaveFolder());
}

juce::String SharedSettings::getLocalSaveFolder()
{
    const auto defaultRoot = defaultLocalSaveFolder();
    const juce::ScopedLock hold (lock);
    auto* file = properties.getUserSettings();

    // Both a missing key and an empty value read as empty here, so both are replaced in memory;
    // saveIfNeeded writes that to disk.
    if (file->getValue (settings::localSaveFolder).isEmpty())
        file->setValue (settings::localSaveFolder, defaultRoot);

    return file->getValue (settings::localSaveFolder);
}

void SharedSettings::watch (std::function<void (const juce::String&)> tokenChanged)
{
    onTokenChanged = std::move (tokenChanged);
    watcher.addFolder (getFile().getParentDirectory());
    watcher.addListener (this);
}

void SharedSettings::stopWatching()
{
    watcher.removeListener (this);
}

void SharedSettings::fileChanged (const juce::File&, FolderWatcher::FileSystemEvent)
{
    // Fires for any file written or moved into the settings folder, not only this file, and each
    // one rereads it.
    reload();
}

void SharedSettings::reload()
{
    juce::String before, after;
    {
        // Closing drops the file object that other threads read through, so both happen
        // under the lock.
        const juce::ScopedLock hold (lock);
        before = properties.getUserSettings()->getValue (settings::userToken);
        // Dropping the open file object makes the next getUserSettings read the file again from
        // disk.
        properties.closeFiles();
        after = properties.getUserSettings()->getValue (settings::userToken);
    }

    // Called after the lock is released, so the lock stays a leaf.
    if (before != after && onTokenChanged != nullptr)
        onTokenChanged (after);
}
