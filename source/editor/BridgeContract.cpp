#include "editor/BridgeContract.h"

#include "editor/BridgeContractText.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace
{
    juce::StringArray names (const nlohmann::json& list)
    {
        juce::StringArray result;

        for (const auto& name : list)
            result.add (juce::String::fromUTF8 (name.get<std::string>().c_str()));

        return result;
    }
} // namespace

BridgeContract::BridgeContract()
{
    // The text is part of the build: a malformed file fails every test that opens an editor.
    const auto contract = nlohmann::json::parse (bridgeContractText);

    for (const auto& function : contract.at ("nativeFunctions"))
        functions.push_back ({ juce::String::fromUTF8 (function.at ("name").get<std::string>().c_str()),
                               function.at ("arguments").get<int>(),
                               names (function.at ("answersWith")) });

    eventNames = names (contract.at ("events"));
    initialDataKeys = names (contract.at ("initialData"));

    minimumWidth = contract.at ("editorMinimumSize").at ("width").get<int>();
    minimumHeight = contract.at ("editorMinimumSize").at ("height").get<int>();
    zoomChoices = contract.at ("editorZoomChoices").get<std::vector<double>>();
    std::sort (zoomChoices.begin(), zoomChoices.end());

    for (const auto& [name, number] : contract.at ("modes").items())
        modes.set (juce::String::fromUTF8 (name.c_str()), juce::String (number.get<int>()));
}

const BridgeContract& BridgeContract::get()
{
    static const BridgeContract contract;
    return contract;
}

int BridgeContract::modeNumber (const juce::String& name) const
{
    return modes.getValue (name, "0").getIntValue();
}
