// Saved states from outside (a damaged or hand-edited file, another host) may carry any text
// where a number belongs. Whatever they carry, the parameters stay numbers within their ranges
// and the audio path stays sound.

#include "ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace tolvanet::reliability
{
namespace
{

juce::MemoryBlock envelope (const juce::String& xmlText)
{
    auto xml = juce::parseXML (xmlText);
    EXPECT_NE (xml, nullptr) << xmlText;
    juce::MemoryBlock block;
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

void load (PluginProcessor& p, const juce::String& xmlText)
{
    const auto block = envelope (xmlText);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

juce::String paramsWithEvery (const juce::String& valueText, const juce::String& nameAttribute = {})
{
    juce::String xml = "<Params" + nameAttribute + ">";
    for (const char* id : parameterIds)
        xml << "<PARAM id=\"" << id << "\" value=\"" << valueText << "\"/>";
    return xml + "</Params>";
}

void expectEveryParameterWithinItsRange (PluginProcessor& p)
{
    for (const char* id : parameterIds)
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
