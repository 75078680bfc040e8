#pragma once

#include "core/PluginProcessor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <mutex>

namespace testing_support
{
    // Creates processors on the message thread and destroys them there, as hosts do.
    class ProcessorFixture : public ::testing::Test
    {
    protected:
        // Every test starts from a machine without settings, as a new user would.
        ProcessorFixture() { settingsFolder().deleteRecursively(); }

        void TearDown() override
        {
            onMessageThread ([this]
                             { processors.clear(); });
            settingsFolder().deleteRecursively();
        }

        RigshotAudioProcessor& makeProcessor()
        {
            RigshotAudioProcessor* created = nullptr;
            onMessageThread ([&]
                             {
                                 processors.push_back (std::make_unique<RigshotAudioProcessor>());
                                 created = processors.back().get(); });
            drainMessageThread();
            return *created;
        }

        // A new instance in local mode, started as a host starts it, once its receiver listens.
        RigshotAudioProcessor& startedProcessor()
        {
            auto& processor = makeProcessor();
            processor.prepareToPlay (48000, 256);
            // The port is taken inside the receiver's start, and the status shows it just after.
            EXPECT_TRUE (waitUntil ([&]
                                    { return processor.getLanPort() != 0 && processor.getStatusFlag ("localLanConnected"); }));
            return processor;
        }

        // One audio block, as the host's audio thread runs it: what the play head says reaches
        // the instance only there.
        static void runOneBlock (RigshotAudioProcessor& processor)
        {
            juce::AudioBuffer<float> buffer (2, 64);
            buffer.clear();
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
        }

        void destroy (RigshotAudioProcessor& processor)
        {
            onMessageThread ([&]
                             { std::erase_if (processors, [&] (auto& p)
                                              { return p.get() == &processor; }); });
        }

        juce::File settingsFolder() const
        {
            return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".Rigshot");
        }

        std::vector<std::unique_ptr<RigshotAudioProcessor>> processors;
    };

    // Records every write of the state tree's "trigger" property, in order.
    class TriggerRecorder : public juce::ValueTree::Listener
    {
    public:
        explicit TriggerRecorder (RigshotAudioProcessor& p)
            : processor (p)
        {
            onMessageThread ([this]
                             { processor.addTreeListener (this); });
        }

        ~TriggerRecorder() override
        {
            onMessageThread ([this]
                             { processor.removeTreeListener (this); });
        }

        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
        {
            if (property == juce::Identifier ("trigger"))
            {
                const std::scoped_lock held (valuesLock);
                values.add (tree.getProperty (property).toString());
            }
        }

        // Tests read what was recorded from their own thread while the message thread records.
        juce::StringArray withoutResets() const
        {
            juce::StringArray result;
            const std::scoped_lock held (valuesLock);

            for (const auto& value : values)
                if (value != "null")
                    result.add (value);

            return result;
        }

        RigshotAudioProcessor& processor;
        mutable std::mutex valuesLock;
        juce::StringArray values;
    };
} // namespace testing_support
