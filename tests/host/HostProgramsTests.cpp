#include "HostedPlugin.h"

// The SDK's interface headers are not written for our warnings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#pragma GCC diagnostic ignored "-Wshadow"
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>
#pragma GCC diagnostic pop

namespace
{
    // The program lists the plug-in reports through its VST3 unit information, as a host's preset
    // menu and the VST3 SDK's validator read them: each list's name and its programs' names.
    juce::StringArray reportedProgramNames (juce::AudioPluginInstance& instance)
    {
        struct Visitor : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* component = nullptr;
        } visitor;

        instance.getExtensions (visitor);
        juce::StringArray names;
        Steinberg::Vst::IUnitInfo* units = nullptr;

        if (visitor.component == nullptr
            || visitor.component->queryInterface (Steinberg::Vst::IUnitInfo::iid, (void**) &units) != Steinberg::kResultOk
            || units == nullptr)
            return names;

        const auto text = [] (const Steinberg::Vst::String128& name)
        { return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))); };

        for (Steinberg::int32 list = 0; list < units->getProgramListCount(); ++list)
        {
            Steinberg::Vst::ProgramListInfo info{};

            if (units->getProgramListInfo (list, info) != Steinberg::kResultOk)
                continue;

            for (Steinberg::int32 program = 0; program < info.programCount; ++program)
            {
                Steinberg::Vst::String128 name{};
                units->getProgramName (info.id, program, name);
                names.add (text (info.name) + ": " + text (name));
            }
        }

        units->release();
        return names;
    }
} // namespace

// Hosts list the plug-in's programs in their preset menus, and the VST3 SDK's validator counts a
// program without a name as an error.
TEST_F (HostedPlugin, everyProgramItReportsHasAName)
{
    const auto names = runOnMessageThread ([this]
                                           { return reportedProgramNames (*host.getInstance()); });

    ASSERT_FALSE (names.isEmpty());

    for (const auto& name : names)
        EXPECT_FALSE (name.endsWith (": ")) << names.joinIntoString (", ");
}
