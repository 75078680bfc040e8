#include "core/PluginProcessor.h"

// Cloud account, projects and pictures. Not built yet: these keep the instance offline.

void RigshotAudioProcessor::queueSyncJobs() {}
void RigshotAudioProcessor::loadUser (const juce::String&) {}
void RigshotAudioProcessor::loginUser (const juce::String&) {}
void RigshotAudioProcessor::logoutUser() {}
void RigshotAudioProcessor::resetUser() {}
void RigshotAudioProcessor::refreshFromAnotherAccount() {}
void RigshotAudioProcessor::loadProjects() {}
void RigshotAudioProcessor::updateProjects (nlohmann::json) {}
std::optional<juce::String> RigshotAudioProcessor::findMostRecentVersionIdOfProject (const juce::String&) const { return std::nullopt; }
void RigshotAudioProcessor::setSelectedProjectId (const juce::String&) {}
void RigshotAudioProcessor::setSelectedTrackId (const juce::String&) {}
void RigshotAudioProcessor::loadCloudPictures() {}
void RigshotAudioProcessor::loadPicture (const juce::String&) {}
bool RigshotAudioProcessor::createProject (const juce::String&) { return false; }
bool RigshotAudioProcessor::createTrack (const juce::String&) { return false; }
void RigshotAudioProcessor::updateDescription (const juce::String&, const juce::String&) {}
