#include "core/PluginProcessor.h"

// LAN receiver and its advertisement. Not built yet: nothing listens.

void RigshotAudioProcessor::enableLocalAsync() {}
void RigshotAudioProcessor::disableLocalAsync() {}
void RigshotAudioProcessor::enableLocal() {}
void RigshotAudioProcessor::disableLocal() {}
void RigshotAudioProcessor::enableBonjour (unsigned short) {}
void RigshotAudioProcessor::addLocalPictureFromWebsocket (const juce::var&) {}
