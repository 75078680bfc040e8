#include "core/PluginProcessor.h"

// Local pictures. Not built yet: the instance holds no local pictures.

void RigshotAudioProcessor::updateTrackProperties (const juce::AudioProcessor::TrackProperties& properties) { hostTrackProperties = properties; }
juce::String RigshotAudioProcessor::getLocalFolderForInstance (bool) { return {}; }
juce::String RigshotAudioProcessor::getAndSetIfNeededLocalFolderName (bool) { return {}; }
void RigshotAudioProcessor::updateLocalTrackTitle (const juce::String&) {}
bool RigshotAudioProcessor::insertLocalPicture (const juce::String&, const juce::String&, nlohmann::json) { return false; }
bool RigshotAudioProcessor::addLocalPicture (const juce::String&, const juce::String&) { return false; }
nlohmann::json RigshotAudioProcessor::getLocalPicturesJson() { return nullptr; }
void RigshotAudioProcessor::moveLocalPictureToPosition (const juce::String&, int) {}
void RigshotAudioProcessor::editLocalDescription (const juce::String&, const juce::String&) {}
void RigshotAudioProcessor::deleteLocalPicture (const juce::String&) {}
void RigshotAudioProcessor::rotateLocalPicture (const juce::String&, bool) {}
void RigshotAudioProcessor::loadLocalPicturesHDIfAny() {}
