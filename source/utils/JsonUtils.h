/*
 * Declares the conversions of value trees and string pair arrays to JSON objects and text.
 */
#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

juce::DynamicObject::Ptr valueTreeToJsonObj (const juce::ValueTree& tree);
juce::String valueTreeToJsonString (const juce::ValueTree& tree);
juce::String stringPairArrayToJsonString (const juce::StringPairArray& pairs);
