// The audio thread and the message thread at work on one processor at the same time, as in the
// standalone application: one thread runs processBlock without pause, the other does what the
// message thread does (the editor's refresh, controls moving parameters, state save and load,
// program changes, device restarts under the player's lock). Meant to run under the thread
// sanitizer; in the other builds it checks that the audio stays sound.

#include "ReliabilitySupport.h"

#include "editor/PluginEditor.h"
#include "support/StateEnvelope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <thread>
#include <vector>

namespace tolvanet::reliability
{
namespace
{

constexpr double rate = 48000.0;

// A state carrying three user presets, the way a host hands one back after a save.
juce::MemoryBlock stateWithUserPresets()
{
    PluginProcessor source;
    const juce::String xml =
        "<FullState currentProgram=\"7\"><Params/><Presets>"
        "<Params name=\"Wide\"><PARAM id=\"thr\" value=\"-6\"/><PARAM id=\"mode\" value=\"1\"/></Params>"
        "<Params name=\"Small FFT\"><PARAM id=\"fft\" value=\"0\"/><PARAM id=\"bt\" value=\"6\"/></Params>"
        "<Params name=\"Large FFT\"><PARAM id=\"fft\" value=\"2\"/><PARAM id=\"harsh\" "
        "value=\"100\"/></Params>"
        "</Presets></FullState>";
    auto block = testing::stateEnvelope (xml);
    source.setStateInformation (block.getData(), (int) block.getSize());
    source.getStateInformation (block);
    return block;
}

} // namespace

TEST (Concurrency, AudioThreadRunsWhileTheMessageThreadDrivesEditorParametersStateAndPrograms)
{
    PluginProcessor p;

    // The framework's processor player holds one lock around every audio callback and around
    // prepareToPlay and releaseResources; the test's audio thread and its restarts do the same.
    juce::CriticalSection playerLock;
    {
        const juce::ScopedLock sl (playerLock);
        p.setRateAndBufferSizeDetails (rate, 512);
        p.prepareToPlay (rate, 512);
    }

    const auto presetState = stateWithUserPresets();
    juce::MemoryBlock defaultState;
    p.getStateInformation (defaultState);

    std::atomic<bool> stop { false };
    std::atomic<std::int64_t> blocksDone { 0 };
    std::atomic<std::int64_t> nonFiniteOutputs { 0 };

    std::thread audioThread (
        [&]
        {
            std::mt19937 rng (5u);
            MusicSource music (rate, 9u);
            juce::AudioBuffer<float> storage (2, 4096);
            juce::MidiBuffer midi;

            while (! stop.load())
            {
                const int n = 1 + (int) (rng() % (rng() % 4 == 0 ? 4096 : 256));
                juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, n);
                for (int i = 0; i < n; ++i)
                {
                    float l = 0.0f, r = 0.0f;
                    music.next (l, r);
                    block.setSample (0, i, l);
                    block.setSample (1, i, r);
                }

                {
                    const juce::ScopedLock sl (playerLock);
                    p.processBlock (block, midi);
                }

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        if (! isFinite (block.getSample (ch, i)))
                            nonFiniteOutputs.fetch_add (1);

                blocksDone.fetch_add (1);
            }
        });

    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    auto* pluginEditor = dynamic_cast<PluginEditor*> (editor.get());
    ASSERT_NE (pluginEditor, nullptr);

    std::mt19937 rng (17u);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    SpectrumSnapshot copy;
    int snapshotsCopied = 0, messageSteps = 0;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (3);

    // Bounded by time, but long enough that the audio thread has run a fair number of blocks
    // through every kind of change, however slow the build.
    while (std::chrono::steady_clock::now() < deadline || blocksDone.load() < 200)
    {
        ++messageSteps;

        switch (rng() % 8)
        {
        case 0:
            pluginEditor->timerCallback();
            break;

        case 1:
            snapshotsCopied += p.suppressor.tryCopySnapshot (copy) ? 1 : 0;
            break;

        case 2:
        case 3:
        {
            auto& param = parameter (p, params::ids[rng() % std::size (params::ids)]);
            param.beginChangeGesture();
            param.setValueNotifyingHost (unit (rng));
            param.endChangeGesture();
            break;
        }

        case 4:
        {
            juce::MemoryBlock saved;
            p.getStateInformation (saved);
            break;
        }

        case 5:
        {
            const auto& state = rng() % 2 ? presetState : defaultState;
            p.setStateInformation (state.getData(), (int) state.getSize());
            break;
        }

        case 6:
            p.setCurrentProgram ((int) (rng() % (std::uint32_t) (p.getNumPrograms() + 1)) - 1);
            break;

        default:
            // The editor's own timer, the attachments and the parameter state's flush run from
            // the message loop.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
            break;
        }

        if (rng() % 400 == 0)
        {
            // A device restart.
            const juce::ScopedLock sl (playerLock);
            p.releaseResources();
            p.prepareToPlay (rate, 1 + (int) (rng() % 4096));
        }
    }

    stop.store (true);
    audioThread.join();
    editor.reset();

    std::printf ("concurrency: %lld blocks against %d message-thread steps, %d snapshots copied\n",
                 (long long) blocksDone.load(), messageSteps, snapshotsCopied);

    EXPECT_EQ (nonFiniteOutputs.load(), 0);
    EXPECT_GT (snapshotsCopied, 0);
}

} // namespace tolvanet::reliability
