/*
 * Turns value trees and string pairs into JSON objects and text, nesting each child tree as an
 * object under its type name.
 */
#include "utils/JsonUtils.h"

juce::DynamicObject::Ptr valueTreeToJsonObj (const juce::ValueTree& tree)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        object->setProperty (name, tree.getProperty (name));
    }

    // Children are set after the properties, so a child replaces a property of the same name, and
    // the last child of a type replaces earlier ones.
    for (const auto& child : tree)
        object->setProperty (child.getType(), juce::var (valueTreeToJsonObj (child).get()));

    return object;
}

juce::String valueTreeToJsonString (const juce::ValueTree& tree)
{
    return juce::JSON::toString (juce::var (valueTreeToJsonObj (tree).get()));
}

juce::String stringPairArrayToJsonString (const juce::StringPairArray& pairs)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());

    for (const auto& key : pairs.getAllKeys())
        object->setProperty (key, pairs[key]);

    return juce::JSON::toString (juce::var (object.get()));
}
