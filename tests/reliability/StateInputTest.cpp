// Saved states from outside (a damaged or hand-edited file, another host) may carry anything.
// Whatever they carry, loading one ends, touches no memory outside the block, leaves the
// parameters numbers within their ranges and the audio path sound, and what is written
// afterwards reads back to itself.

#include "ReliabilitySupport.h"
#include "support/StateEnvelope.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace tolvanet::reliability
{
namespace
{

void load (PluginProcessor& p, const juce::String& xmlText)
{
    const auto block = testing::stateEnvelope (xmlText);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

juce::MemoryBlock stateOf (PluginProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// A processor away from its defaults, so that any change a refused block made would show.
std::unique_ptr<PluginProcessor> editedProcessor()
{
    auto p = std::make_unique<PluginProcessor>();
    load (*p, "<FullState currentProgram=\"3\"><Params><PARAM id=\"thr\" value=\"-7\"/></Params>"
              "<Presets><Params name=\"Kept\"/></Presets></FullState>");
    return p;
}

juce::String paramsWithEvery (const juce::String& valueText, const juce::String& nameAttribute = {})
{
    juce::String xml = "<Params" + nameAttribute + ">";
    for (const char* id : params::ids)
        xml << "<PARAM id=\"" << id << "\" value=\"" << valueText << "\"/>";
    return xml + "</Params>";
}

void expectEveryParameterWithinItsRange (PluginProcessor& p)
{
    for (const char* id : params::ids)
    {
        auto& param = parameter (p, id);
        const auto range = param.getNormalisableRange();
        const float value = p.parameters.getRawParameterValue (id)->load();
        EXPECT_TRUE (std::isfinite (value)) << id;
        EXPECT_GE (value, range.start) << id;
        EXPECT_LE (value, range.end) << id;
        EXPECT_TRUE (std::isfinite (param.getValue())) << id;
    }
}

void expectSoundAudioAfterwards (PluginProcessor& p)
{
    p.prepareToPlay (48000.0, 512);
    MusicSource music (48000.0, 3u);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (int block = 0; block < 40; ++block)
    {
        for (int i = 0; i < 512; ++i)
        {
            float l = 0.0f, r = 0.0f;
            music.next (l, r);
            buffer.setSample (0, i, l);
            buffer.setSample (1, i, r);
        }
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "block " << block;
    }
}

} // namespace

// Texts the framework's XML reader mishandles. A processing instruction inside an element, when
// text follows it, sends the reader round the same few characters for ever. A byte that opens a
// multi-byte UTF-8 sequence makes it step over the bytes that follow without looking, the
// terminating zero included, and read on past the text; an overlong form it accepts comes back
// from the writer as a broken sequence, so the state written afterwards would be refused whole.
// An element carrying one attribute twice is not well-formed; the reader keeps both, the
// parameter state links a parameter by the first and the writer keeps the last, so the state
// written afterwards gives one parameter's value to another. Each such block is ignored whole.
TEST (StateInput, TextsTheFrameworkReaderMishandlesAreIgnoredWhole)
{
    struct Case
    {
        const char* label;
        std::string text;
    };

    const std::string params = "<Params><PARAM id=\"thr\" value=\"-30\"/></Params>";
    const std::vector<Case> cases {
        { "processing instruction before text",
          "<FullState currentProgram=\"1\"><?pi?>x" + params + "</FullState>" },
        { "processing instruction in the parameters",
          "<FullState currentProgram=\"1\"><Params><PARAM id=\"thr\" value=\"-30\"/><?pi x?> "
          "y</Params></FullState>" },
        { "sequence start before the end", "<FullState currentProgram=\"1\">" + params + "</FullState>\xf0" },
        { "sequence start in the last tag",
          "<FullState currentProgram=\"1\">" + params + "</Full\xff\xff\xff\x02" },
        { "overlong sequence in a tag name", "<FullState currentProgram=\"1\">" + params
                                                 + "<Presets><PA\xc1\xb2"
                                                   "AM/></Presets></FullState>" },
        { "repeated attribute", "<FullState currentProgram=\"1\"><Params><PARAM id=\"amt\" id=\"focus\" "
                                "value=\"15\"/></Params></FullState>" },
        { "repeated program number",
          "<FullState currentProgram=\"1\" currentProgram=\"2\">" + params + "</FullState>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);

        // Held by a pointer: a reader that never returns keeps it for the rest of the run.
        auto* p = editedProcessor().release();
        const auto before = stateOf (*p);
        const auto block = testing::stateEnvelope (c.text);

        auto finished = std::make_shared<std::atomic<bool>> (false);
        std::thread reader (
            [p, block, finished]
            {
                p->setStateInformation (block.getData(), (int) block.getSize());
                finished->store (true);
            });

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (! finished->load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        if (! finished->load())
        {
            reader.detach();
            ADD_FAILURE() << "loading the block does not end";
            continue;
        }

        reader.join();
        EXPECT_EQ (stateOf (*p), before);
        delete p;
    }
}

// The framework reads "nan" as not-a-number and "inf" as infinity; the range limit bends an
// infinity to an end of the range, but not-a-number would pass any limit and then reach the
// audio path (and the framework's number-to-text conversion) unchanged.
TEST (StateInput, NonNumbersForEveryParameterLeaveParametersInRangeAndTheAudioSound)
{
    for (const bool asUserPreset : { false, true })
    {
        for (const char* text : { "nan", "-NaN", "inf", "-inf", "1e999" })
        {
            SCOPED_TRACE (juce::String (asUserPreset ? "user preset, " : "loaded state, ") + text);

            PluginProcessor p;
            if (asUserPreset)
            {
                load (p, "<FullState currentProgram=\"0\"><Presets>" + paramsWithEvery (text, " name=\"Odd\"")
                             + "</Presets></FullState>");
                p.setCurrentProgram (numFactoryPresets);
            }
            else
            {
                load (p, "<FullState currentProgram=\"0\">" + paramsWithEvery (text) + "</FullState>");
            }
            expectEveryParameterWithinItsRange (p);

            // What it writes afterwards is again a good state.
            juce::MemoryBlock written;
            p.getStateInformation (written);
            PluginProcessor reloaded;
            reloaded.setStateInformation (written.getData(), (int) written.getSize());
            expectEveryParameterWithinItsRange (reloaded);

            expectSoundAudioAfterwards (p);
        }
    }
}

} // namespace tolvanet::reliability
