#include "core/PluginProcessor.h"
#include "editor/PluginEditor.h"

juce::AudioProcessorEditor* createRigshotEditor (RigshotAudioProcessor& processor)
{
    return new RigshotAudioProcessorEditor (processor);
}
