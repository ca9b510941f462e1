/*
 * Tests PluginEditor built on a RecordingProcessor: the fixed 1180 × 780 layout and child order;
 * the look of knobs, captions, boxes and toggles; and the two-way link between every control and
 * its parameter. It also covers the preset box, whose item IDs are program index + 1 with unnamed
 * user presets skipped and long names cut. Timer ticks are driven by hand to check the snapshot
 * copy, the meter, the peak hold and the preset selection. Further tests feed non-finite values
 * through typed text, host calls and the state tree, and build and destroy editors while an audio
 * thread runs. The fixture records program changes, to show that building an editor or ticking
 * never loads a program, and counts repaints of the canvas.
 */
#include "editor/PluginEditor.h"
#include "editor/PixelTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tolvanet
{
namespace
{

// Records every program change the editor asks for, and still applies it.
class RecordingProcessor : public PluginProcessor
{
public:
    // The index is recorded first and then passed on, so a picked preset still takes effect; the
    // later check of thr = -6 depends on that.
    void setCurrentProgram (int index) override
    {
        programRequests.push_back (index);
        PluginProcessor::setCurrentProgram (index);
    }

    // Requested program indices, in call order.
    std::vector<int> programRequests;
};

// An empty name leaves out the "name" property, which is how an unnamed user preset is made. Each
// preset sets thr to -6.
void addUserPreset (PluginProcessor& processor, const juce::String& name)
{
    juce::ValueTree preset { "Params" };

    if (name.isNotEmpty())
        preset.setProperty ("name", name, nullptr);

    juce::ValueTree param { "PARAM" };
    param.setProperty ("id", params::id::thr, nullptr);
    param.setProperty ("value", -6.0f, nullptr);
    preset.appendChild (param, nullptr);
    // Appended after the existing user presets. In the tests the first user preset is program 6,
    // with item ID 7.
    processor.presets.appendChild (preset, nullptr);
}

// Reads the escaped bytes as UTF-8, so the expected texts are the same whatever encoding the
// source file is read in.
juce::String utf8 (const char* escapedText)
{
    return juce::String (juce::CharPointer_UTF8 (escapedText));
}

struct ItemList
{
    std::vector<juce::String> texts;
    std::vector<int> ids;
};

ItemList itemsOf (const juce::ComboBox& box)
{
    ItemList items;

    for (int i = 0; i < box.getNumItems(); ++i)
    {
        items.texts.push_back (box.getItemText (i));
        items.ids.push_back (box.getItemId (i));
    }

    return items;
}

// Programs 0 to 5 in order, which take item IDs 1 to 6 in the preset box.
const std::vector<juce::String> factoryNames { "Default",    "Vocal De-Harsh",   "Drum Tight",
                                               "Bass Clean", "Mastering Gentle", "Resonance Hunter" };

// Counts the repaint requests that reach a component, which the framework hands to its cached
// image before anything else.
struct RepaintCounter : juce::CachedComponentImage
{
    // Keeps a reference, not a copy, so the count it raises is the fixture's own int.
    explicit RepaintCounter (int& countToUse)
        : count (countToUse)
    {
    }

    // Draws nothing. While the counter is installed, painting the canvas shows nothing, which is
    // why the painting test removes it.
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++count;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++count;
        return true;
    }
    void releaseResources() override {}

    int& count;
};

class PluginEditorTest : public ::testing::Test
{
protected:
    // Each call replaces the fixture's editor with a new one on the same processor. Tests that
    // change the presets or the program rebuild through this, since the preset box is filled when
    // the editor is built.
    PluginEditor& makeEditor()
    {
        editor = std::make_unique<PluginEditor> (processor);
        editor->canvas.setCachedComponentImage (new RepaintCounter (canvasRepaints));
        canvasRepaints = 0; // installing the counter asks for a repaint itself
        return *editor;
    }

    void TearDown() override
    {
        editor.reset(); // always before the processor
    }

    // Looks up a parameter by ID in the processor's parameter state.
    juce::RangedAudioParameter& parameter (const char* id) { return *processor.parameters.getParameter (id); }

    // The parameter's plain value in its own range, not the normalised 0–1 value.
    float rawValue (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); }

    RecordingProcessor processor;
    std::unique_ptr<PluginEditor> editor;
    int canvasRepaints = 0;
};

// Knob columns start at 16 and step by 128. Each caption row sits 4 px below its knob row: 552 +
// 84 = 636 → 640, and 674 + 84 = 758 → 762.
TEST_F (PluginEditorTest, EveryChildHasItsBoundsAtTheFixedSize)
{
    auto& e = makeEditor();

    const struct
    {
        juce::Component* child;
        juce::Rectangle<int> bounds;
    } layout[] {
        { &e.titleLabel, { 16, 12, 1148, 30 } },    { &e.canvas, { 16, 50, 1148, 498 } },
        { &e.thrSlider, { 16, 552, 128, 84 } },     { &e.amtSlider, { 144, 552, 128, 84 } },
        { &e.maxredSlider, { 272, 552, 128, 84 } }, { &e.focusSlider, { 400, 552, 128, 84 } },
        { &e.atkSlider, { 528, 552, 128, 84 } },    { &e.relSlider, { 656, 552, 128, 84 } },
        { &e.thrLabel, { 16, 640, 128, 14 } },      { &e.amtLabel, { 144, 640, 128, 14 } },
        { &e.maxredLabel, { 272, 640, 128, 14 } },  { &e.focusLabel, { 400, 640, 128, 14 } },
        { &e.atkLabel, { 528, 640, 128, 14 } },     { &e.relLabel, { 656, 640, 128, 14 } },
        { &e.harshSlider, { 16, 674, 128, 84 } },   { &e.oddSlider, { 144, 674, 128, 84 } },
        { &e.btSlider, { 272, 674, 128, 84 } },     { &e.mixSlider, { 400, 674, 128, 84 } },
        { &e.gainSlider, { 528, 674, 128, 84 } },   { &e.harshLabel, { 16, 762, 128, 14 } },
        { &e.oddLabel, { 144, 762, 128, 14 } },     { &e.btLabel, { 272, 762, 128, 14 } },
        { &e.mixLabel, { 400, 762, 128, 14 } },     { &e.gainLabel, { 528, 762, 128, 14 } },
        { &e.presetLabel, { 676, 638, 480, 14 } },  { &e.presetBox, { 676, 654, 480, 26 } },
        { &e.fftLabel, { 676, 674, 236, 14 } },     { &e.fftBox, { 676, 692, 236, 26 } },
        { &e.isoLabel, { 676, 730, 96, 14 } },      { &e.isoToggle, { 776, 726, 56, 22 } },
        { &e.modeLabel, { 920, 674, 236, 14 } },    { &e.modeBox, { 920, 692, 236, 26 } },
        { &e.bypLabel, { 920, 730, 96, 14 } },      { &e.bypToggle, { 1020, 726, 56, 22 } },
    };

    EXPECT_EQ (e.getWidth(), 1180);
    EXPECT_EQ (e.getHeight(), 780);

    for (const auto& entry : layout)
        EXPECT_EQ (entry.child->getBounds(), entry.bounds) << "expected " << entry.bounds.toString();
}

TEST_F (PluginEditorTest, ChildrenAreAddedInOrderWithTheCanvasLast)
{
    auto& e = makeEditor();

    const std::vector<juce::Component*> expected {
        &e.titleLabel,  &e.thrSlider,   &e.amtSlider,   &e.maxredSlider, &e.focusSlider, &e.atkSlider,
        &e.relSlider,   &e.harshSlider, &e.oddSlider,   &e.btSlider,     &e.mixSlider,   &e.gainSlider,
        &e.thrLabel,    &e.amtLabel,    &e.maxredLabel, &e.focusLabel,   &e.atkLabel,    &e.relLabel,
        &e.harshLabel,  &e.oddLabel,    &e.btLabel,     &e.mixLabel,     &e.gainLabel,   &e.fftBox,
        &e.modeBox,     &e.presetBox,   &e.fftLabel,    &e.modeLabel,    &e.isoLabel,    &e.bypLabel,
        &e.presetLabel, &e.isoToggle,   &e.bypToggle,   &e.canvas,
    };

    std::vector<juce::Component*> children;

    // getChildren lists children in the order they were added, and the last one is frontmost.
    for (auto* child : e.getChildren())
        children.push_back (child);

    EXPECT_EQ (children, expected);

    for (auto* child : children)
        EXPECT_TRUE (child->isVisible());
}

TEST_F (PluginEditorTest, IsFixedSizeTransparentAndPaintsNothingOfItsOwn)
{
    auto& e = makeEditor();

    EXPECT_FALSE (e.isResizable());
    EXPECT_FALSE (e.isOpaque());
    e.canvas.setCachedComponentImage (nullptr); // paint the canvas itself, not the repaint counter

    auto image = test::blankImage (e.getWidth(), e.getHeight());
    {
        juce::Graphics g (image);
        e.paintEntireComponent (g, false);
    }

    // Gaps between children: the margins, and the space right of the second knob row.
    const std::vector<juce::Point<int>> gaps {
        { 5, 5 }, { 1175, 775 }, { 8, 600 }, { 1170, 300 }, { 660, 700 }
    };

    for (const auto& gap : gaps)
        EXPECT_EQ (image.getPixelAt (gap.x, gap.y).getAlpha(), 0) << gap.toString();

    // The canvas paints itself opaque at its place.
    EXPECT_TRUE (test::pixelIs (image, 20, 54, juce::Colour (0xff0d0f12)));
}

TEST_F (PluginEditorTest, CreateEditorBuildsAnEditorForThisProcessor)
{
    // The host takes ownership of what createEditor returns, so the test holds it in a unique_ptr.
    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditor());
    auto* pluginEditor = dynamic_cast<PluginEditor*> (created.get());

    ASSERT_NE (pluginEditor, nullptr);
    EXPECT_EQ (&pluginEditor->pluginProcessor, &processor);
    EXPECT_EQ (&pluginEditor->parameterState, &processor.parameters);
    EXPECT_EQ (&created->processor, &processor);
    // Creating an editor must not apply a program.
    EXPECT_TRUE (processor.programRequests.empty());
}

struct KnobSpec
{
    // Pointers to members let one table drive several tests over all eleven knobs and their
    // captions.
    juce::Slider PluginEditor::*knob;
    juce::Label PluginEditor::*caption;
    const char* parameterId;
    const char* captionText;
    const char* suffix;
    const char* tooltip; // UTF-8, escaped so the expectation does not depend on the file's encoding
};

const KnobSpec knobSpecs[] {
    { &PluginEditor::thrSlider, &PluginEditor::thrLabel, params::id::thr, "THRESHOLD", " dB",
      "Threshold: nivel en dB por debajo del cual se aplica reducci\xc3\xb3n" },
    { &PluginEditor::amtSlider, &PluginEditor::amtLabel, params::id::amt, "AMOUNT", " %",
      "Amount: profundidad del procesamiento (0\xe2\x80\x93"
      "100 %)" },
    { &PluginEditor::maxredSlider, &PluginEditor::maxredLabel, params::id::maxred, "MAX RED", " dB",
      "Max Reduction: atenuaci\xc3\xb3n m\xc3\xa1xima en dB" },
    { &PluginEditor::focusSlider, &PluginEditor::focusLabel, params::id::focus, "FOCUS", " %",
      "Focus: ancho de banda de la atenuaci\xc3\xb3n (0\xe2\x80\x93"
      "100 %)" },
    { &PluginEditor::atkSlider, &PluginEditor::atkLabel, params::id::atk, "ATTACK", " ms",
      "Attack: tiempo de ataque del suavizado en ms" },
    { &PluginEditor::relSlider, &PluginEditor::relLabel, params::id::rel, "RELEASE", " ms",
      "Release: tiempo de release del suavizado en ms" },
    { &PluginEditor::harshSlider, &PluginEditor::harshLabel, params::id::harsh, "DE-HARSH", " %",
      "De-Harsh: reduce resonancias duras / asperezas (0\xe2\x80\x93"
      "100 %)" },
    { &PluginEditor::oddSlider, &PluginEditor::oddLabel, params::id::odd, "ODD BIAS", " %",
      "Odd Bias: sesgo hacia arm\xc3\xb3nicos impares (0\xe2\x80\x93"
      "100 %)" },
    { &PluginEditor::btSlider, &PluginEditor::btLabel, params::id::bt, "BRIGHT", " dB",
      "Bright Trim: recorte de altas frecuencias en dB" },
    { &PluginEditor::mixSlider, &PluginEditor::mixLabel, params::id::mix, "DRY/WET", " %",
      "Dry/Wet: balance entre se\xc3\xb1"
      "al original y procesada (0\xe2\x80\x93"
      "100 %)" },
    { &PluginEditor::gainSlider, &PluginEditor::gainLabel, params::id::gain, "OUTPUT", " dB",
      "Output Gain: ganancia de salida en dB" },
};

TEST_F (PluginEditorTest, KnobsAreRotaryWithAnEditableValueBoxSuffixAndTooltip)
{
    auto& e = makeEditor();

    for (const auto& spec : knobSpecs)
    {
        auto& knob = e.*spec.knob;
        SCOPED_TRACE (spec.parameterId);

        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (knob.isTextBoxEditable());
        EXPECT_EQ (knob.getTextBoxWidth(), 64);
        EXPECT_EQ (knob.getTextBoxHeight(), 15);
        EXPECT_EQ (&knob.getLookAndFeel(), &e.lnf);
        EXPECT_EQ (knob.getTextValueSuffix(), spec.suffix);
        EXPECT_EQ (knob.getTooltip(), utf8 (spec.tooltip));
        // These are the same start and end angles that the ControlLNF knob test draws with.
        EXPECT_FLOAT_EQ (knob.getRotaryParameters().startAngleRadians, juce::MathConstants<float>::pi * 1.2f);
        EXPECT_FLOAT_EQ (knob.getRotaryParameters().endAngleRadians, juce::MathConstants<float>::pi * 2.8f);
    }

    // The value box shows the parameter's own text followed by the suffix, and reads it back.
    EXPECT_EQ (e.thrSlider.getTextFromValue (-18.0), "-18.0 dB");
    EXPECT_EQ (e.relSlider.getTextFromValue (350.0), "350 ms");
    // Reading text back takes the number and leaves out the suffix.
    EXPECT_DOUBLE_EQ (e.amtSlider.getValueFromText ("75 %"), 75.0);
}

TEST_F (PluginEditorTest, KnobsAndParametersFollowEachOther)
{
    auto& e = makeEditor();

    for (const auto& spec : knobSpecs)
    {
        auto& knob = e.*spec.knob;
        auto& param = parameter (spec.parameterId);
        SCOPED_TRACE (spec.parameterId);

        // Starts on the parameter's default and its range.
        EXPECT_FLOAT_EQ (static_cast<float> (knob.getValue()), rawValue (spec.parameterId));
        EXPECT_FLOAT_EQ (static_cast<float> (knob.getMinimum()), param.getNormalisableRange().start);
        EXPECT_FLOAT_EQ (static_cast<float> (knob.getMaximum()), param.getNormalisableRange().end);

        // A change made from the host side must move the knob to the same plain value.
        param.setValueNotifyingHost (0.25f);
        EXPECT_FLOAT_EQ (static_cast<float> (knob.getValue()), rawValue (spec.parameterId));
        EXPECT_FLOAT_EQ (static_cast<float> (knob.getValue()), param.convertFrom0to1 (0.25f));

        // Synchronous notification lets the link write the parameter before the next line reads
        // it.
        knob.setValue (param.convertFrom0to1 (1.0f), juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (rawValue (spec.parameterId), param.getNormalisableRange().end);
    }
}

TEST_F (PluginEditorTest, CaptionsAreCentredBoldGreyAndLetClicksThroughToTheEditor)
{
    auto& e = makeEditor();

    std::vector<std::pair<juce::Label*, const char*>> captions;

    for (const auto& spec : knobSpecs)
        captions.emplace_back (&(e.*spec.caption), spec.captionText);

    e.setVisible (true); // hit-testing only finds visible components

    captions.insert (captions.end(), { { &e.fftLabel, "FFT SIZE" },
                                       { &e.modeLabel, "MODE" },
                                       { &e.isoLabel, "SOLO REMOVED" },
                                       { &e.bypLabel, "BYPASS" },
                                       { &e.presetLabel, "PRESET" } });

    for (const auto& [label, text] : captions)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (label->getText(), text);
        EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), 0xff8a94a0u);
        EXPECT_FLOAT_EQ (label->getFont().getHeight(), 11.0f);
        EXPECT_TRUE (label->getFont().isBold());
        EXPECT_EQ (label->getJustificationType(), juce::Justification (juce::Justification::centred));

        bool clicksSelf = true, clicksChildren = true;
        label->getInterceptsMouseClicks (clicksSelf, clicksChildren);
        EXPECT_FALSE (clicksSelf);
        EXPECT_FALSE (clicksChildren);
        // A caption takes no clicks, so the component found at its centre is the editor itself and
        // not the label.
        EXPECT_EQ (e.getComponentAt (label->getBounds().getCentre()), &e);
    }

    // Where the release caption and the preset caption overlap, a click still reaches the editor.
    EXPECT_EQ (e.getComponentAt (juce::Point<int> (700, 645)), &e);

    EXPECT_EQ (e.titleLabel.getText(), "TOLVANET");
    EXPECT_EQ (e.titleLabel.findColour (juce::Label::textColourId).getARGB(), 0xff3b4550u);
    EXPECT_FLOAT_EQ (e.titleLabel.getFont().getHeight(), 26.0f);
    EXPECT_TRUE (e.titleLabel.getFont().isBold());
    EXPECT_EQ (e.titleLabel.getJustificationType(), juce::Justification (juce::Justification::centred));
}

TEST_F (PluginEditorTest, BoxesAndTogglesCarryTheirTextsAndTooltips)
{
    auto& e = makeEditor();
    const auto presetHelp = "Presets: factory + user presets. Selecciona para cargar.";

    const struct
    {
        juce::Component* component;
        juce::String tooltip;
    } tooltips[] {
        { &e.fftBox, utf8 ("Tama\xc3\xb1o de FFT: 2048/4096/8192 \xe2\x80\x94 mayor = mejor "
                           "resoluci\xc3\xb3n frecuencial, m\xc3\xa1s latencia") },
        { &e.modeBox, utf8 ("Modo de procesamiento: L/R (est\xc3\xa9reo) o Mid/Side") },
        { &e.presetBox, presetHelp },
        { &e.isoToggle, "Activa/desactiva modo 'Solo Removed'" },
        { &e.bypToggle, "Activa/desactiva bypass total" },
        { &e.isoLabel, utf8 ("Solo Removed: escucha solo la se\xc3\xb1"
                             "al eliminada (resonancias + arm\xc3\xb3nicos)") },
        { &e.bypLabel, "Bypass: desactiva el procesamiento completamente" },
        { &e.presetLabel, presetHelp },
        { &e.fftLabel, {} },
        { &e.modeLabel, {} },
        { &e.thrLabel, {} },
    };

    for (const auto& entry : tooltips)
    {
        // Every listed component must be able to hold a tooltip. An empty expected string means
        // none was set.
        auto* client = dynamic_cast<juce::SettableTooltipClient*> (entry.component);
        ASSERT_NE (client, nullptr);
        EXPECT_EQ (client->getTooltip(), entry.tooltip);
    }

    for (auto* box : { &e.fftBox, &e.modeBox, &e.presetBox })
    {
        EXPECT_EQ (&box->getLookAndFeel(), &e.lnf);
        EXPECT_EQ (box->getJustificationType(), juce::Justification (juce::Justification::centred));
    }

    for (auto* toggle : { &e.isoToggle, &e.bypToggle })
    {
        EXPECT_EQ (toggle->getButtonText(), "ON");
        EXPECT_EQ (&toggle->getLookAndFeel(), &e.lnf);
    }

    const auto fft = itemsOf (e.fftBox);
    // Item ID minus 1 is the choice index: ID 1 is index 0, FFT 2048.
    EXPECT_EQ (fft.texts, (std::vector<juce::String> { "FFT 2048", "FFT 4096", "FFT 8192" }));
    EXPECT_EQ (fft.ids, (std::vector<int> { 1, 2, 3 }));

    const auto mode = itemsOf (e.modeBox);
    EXPECT_EQ (mode.texts, (std::vector<juce::String> { "L/R", "Mid/Side" }));
    EXPECT_EQ (mode.ids, (std::vector<int> { 1, 2 }));
}

TEST_F (PluginEditorTest, BoxesAndTogglesFollowTheirParametersBothWays)
{
    auto& e = makeEditor();

    // The defaults are choice index 1, shown as FFT 4096, and L/R.
    EXPECT_EQ (e.fftBox.getText(), "FFT 4096");
    EXPECT_EQ (e.modeBox.getText(), "L/R");
    EXPECT_FALSE (e.isoToggle.getToggleState());
    EXPECT_FALSE (e.bypToggle.getToggleState());

    // The parameter is set to choice index 2, as the host would send it, so the box must show its
    // third item.
    parameter (params::id::fft).setValueNotifyingHost (parameter (params::id::fft).convertTo0to1 (2.0f));
    EXPECT_EQ (e.fftBox.getText(), "FFT 8192");

    // ID 1 writes choice index 0 into the parameter.
    e.fftBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (rawValue (params::id::fft), 0.0f);

    e.modeBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (rawValue (params::id::mode), 1.0f);

    parameter (params::id::mode).setValueNotifyingHost (0.0f);
    EXPECT_EQ (e.modeBox.getText(), "L/R");

    for (const auto& [toggle, id] :
         { std::pair { &e.isoToggle, params::id::iso }, std::pair { &e.bypToggle, params::id::byp } })
    {
        // Each toggle is driven both ways: switching it on writes 1, and a parameter set to 0
        // switches it off.
        toggle->setToggleState (true, juce::sendNotificationSync);
        EXPECT_EQ (rawValue (id), 1.0f) << id;

        parameter (id).setValueNotifyingHost (0.0f);
        EXPECT_FALSE (toggle->getToggleState()) << id;
    }

    EXPECT_TRUE (processor.programRequests.empty());
}

TEST_F (PluginEditorTest, FreshProcessorListsTheSixFactoryProgramsWithDefaultSelected)
{
    auto& e = makeEditor();
    const auto items = itemsOf (e.presetBox);

    EXPECT_EQ (items.texts, factoryNames);
    EXPECT_EQ (items.ids, (std::vector<int> { 1, 2, 3, 4, 5, 6 }));
    EXPECT_EQ (e.presetBox.getSelectedId(), 1);
    EXPECT_EQ (e.presetBox.getText(), "Default");
    // The box selects the current program's item without notifying, so nothing is applied.
    EXPECT_TRUE (processor.programRequests.empty()) << "building the editor applied a program";
}

TEST_F (PluginEditorTest, PresetListFollowsTheUserPresetsAndTheCurrentProgram)
{
    // Letters cycling through the alphabet, so a cut at the wrong place shows.
    auto longName = [] (int length)
    {
        juce::String name;
        for (int i = 0; i < length; ++i)
            name << juce::String::charToString (static_cast<juce::juce_wchar> ('a' + i % 26));
        return name;
    };
    const auto ellipsis = juce::String::charToString (0x2026);

    const struct
    {
        std::vector<juce::String> presetNames;
        int currentProgram;
        std::vector<juce::String> userTexts;
        std::vector<int> userIds;
        // With six factory programs and two named user presets, the programs are 0 to 7. Program 7
        // is ID 8; program 8, -1 and INT_MAX have no item.
        int selectedId; // 0: nothing selected
    } cases[] {
        { { "Warm", "Airy" }, 7, { "Warm", "Airy" }, { 7, 8 }, 8 },
        { { "Warm", "Airy" }, 2, { "Warm", "Airy" }, { 7, 8 }, 3 },
        { { "Warm", "Airy" }, 8, { "Warm", "Airy" }, { 7, 8 }, 0 }, // past the end
        { { "Warm", "Airy" }, -1, { "Warm", "Airy" }, { 7, 8 }, 0 },
        { { "Warm", "Airy" }, INT_MAX, { "Warm", "Airy" }, { 7, 8 }, 0 },
        // An unnamed preset gets no item; the items after it keep their program's ID.
        { { "A", "", "C" }, 8, { "A", "C" }, { 7, 9 }, 9 },
        { { "A", "", "C" }, 7, { "A", "C" }, { 7, 9 }, 0 },
        // A long name is cut short with an ellipsis, so the box and its menu keep their width.
        { { longName (60), longName (61), longName (4000) },
          8,
          { longName (60), longName (59) + ellipsis, longName (59) + ellipsis },
          { 7, 8, 9 },
          9 },
    };

    for (const auto& c : cases)
    {
        // The old editor goes before the presets change, since its box was filled from them.
        editor.reset();
        processor.presets.removeAllChildren (nullptr);

        for (const auto& name : c.presetNames)
            addUserPreset (processor, name);

        // Written directly rather than through setCurrentProgram, so the setup records no request.
        processor.currentProgram = c.currentProgram;
        auto& e = makeEditor();
        const auto items = itemsOf (e.presetBox);
        SCOPED_TRACE ("current program " + std::to_string (c.currentProgram));

        auto expectedTexts = factoryNames;
        expectedTexts.insert (expectedTexts.end(), c.userTexts.begin(), c.userTexts.end());
        std::vector<int> expectedIds { 1, 2, 3, 4, 5, 6 };
        expectedIds.insert (expectedIds.end(), c.userIds.begin(), c.userIds.end());

        EXPECT_EQ (items.texts, expectedTexts);
        EXPECT_EQ (items.ids, expectedIds);
        EXPECT_EQ (e.presetBox.getSelectedId(), c.selectedId);

        if (c.selectedId == 0)
        {
            EXPECT_EQ (e.presetBox.getText(), "");
        }
    }

    EXPECT_TRUE (processor.programRequests.empty()) << "building the editor applied a program";
}

TEST_F (PluginEditorTest, PickingAnItemAppliesItsProgram)
{
    addUserPreset (processor, "A");
    addUserPreset (processor, "");
    addUserPreset (processor, "C");
    auto& e = makeEditor();

    e.presetBox.setSelectedId (3, juce::sendNotificationSync); // "Drum Tight"
    // Selecting the item that is already selected sends no change, so no second request is made.
    e.presetBox.setSelectedId (3, juce::sendNotificationSync); // no change, so no second load
    // Item ID 7 is the first user preset, program 6. ID 9 skips the unnamed program 7 and is
    // program 8.
    e.presetBox.setSelectedId (7, juce::sendNotificationSync); // "A", the first user preset
    e.presetBox.setSelectedId (9, juce::sendNotificationSync); // "C", after the unnamed one

    EXPECT_EQ (processor.programRequests, (std::vector<int> { 2, 6, 8 }));
    EXPECT_EQ (processor.currentProgram, 8);
    // "C" sets thr to -6, so the last request was really applied.
    EXPECT_FLOAT_EQ (rawValue (params::id::thr), -6.0f);
}

//==============================================================================
SpectrumSnapshot snapshotWithPoints (int numPoints, float level)
{
    // Only the first numPoints entries are filled: frequency 100·i, magnitude at the level,
    // baseline 6 below it, reduction -1, and one marker whose kind is 2. A different level for
    // each copy tells the copies apart.
    SpectrumSnapshot s;
    s.numPoints = numPoints;

    for (int i = 0; i < numPoints; ++i)
    {
        s.freqHz[i] = 100.0f * static_cast<float> (i);
        s.magnitudeDb[i] = level;
        s.baselineDb[i] = level - 6.0f;
        s.reductionDb[i] = -1.0f;
    }

    s.numMarkers = 1;
    s.markers[0] = { 300.0f, -2.0f, level, 2 };
    return s;
}

TEST_F (PluginEditorTest, TickCopiesAReadySnapshotWholeAndRepaints)
{
    auto& e = makeEditor();
    processor.suppressor.snapshot = snapshotWithPoints (5, -20.0f);
    processor.suppressor.snapshotReady = true;

    // The tick is called directly rather than waiting for the timer, so exactly one tick runs.
    e.timerCallback();

    EXPECT_EQ (e.canvas.snapshot.numPoints, 5);
    // Index 4 checks the far end of the five points: 4 × 100 = 400 Hz, and a baseline of -20 - 6 =
    // -26.
    EXPECT_EQ (e.canvas.snapshot.magnitudeDb[4], -20.0f);
    EXPECT_EQ (e.canvas.snapshot.baselineDb[4], -26.0f);
    EXPECT_EQ (e.canvas.snapshot.reductionDb[4], -1.0f);
    EXPECT_EQ (e.canvas.snapshot.freqHz[4], 400.0f);
    EXPECT_EQ (e.canvas.snapshot.numMarkers, 1);
    EXPECT_EQ (e.canvas.snapshot.markers[0].kind, 2);
    EXPECT_EQ (canvasRepaints, 1);
}

TEST_F (PluginEditorTest, TickKeepsThePreviousCopyWhenTheSnapshotCannotBeShown)
{
    enum class Situation
    {
        notReady,
        lockHeld,
        noPoints
    };

    for (const auto situation : { Situation::notReady, Situation::lockHeld, Situation::noPoints })
    {
        editor.reset();
        processor.currentProgram = 0;
        auto& e = makeEditor();
        // A three-point copy at -40 that a wrong copy would overwrite.
        e.canvas.snapshot = snapshotWithPoints (3, -40.0f);

        processor.suppressor.snapshotReady = situation != Situation::notReady;
        // In the noPoints situation a ready snapshot with zero points arrives and must be skipped.
        processor.suppressor.snapshot = snapshotWithPoints (situation == Situation::noPoints ? 0 : 7, -10.0f);
        processor.averageReductionDb = 4.5f;
        processor.currentProgram = 3;

        // The lock is held across the tick, so the tick has to give up on the copy rather than
        // wait for the lock.
        if (situation == Situation::lockHeld)
            processor.suppressor.snapshotLock.enter();

        e.timerCallback();

        if (situation == Situation::lockHeld)
            processor.suppressor.snapshotLock.exit();

        SCOPED_TRACE (static_cast<int> (situation));
        EXPECT_EQ (e.canvas.snapshot.numPoints, 3);
        EXPECT_EQ (e.canvas.snapshot.magnitudeDb[0], -40.0f);
        EXPECT_EQ (canvasRepaints, 0);

        // The meter and the preset box are served on every tick.
        EXPECT_EQ (e.canvas.averageReductionDb.load(), 4.5f);
        // Program 3 was set before the tick, so its item ID 4 is selected even though no snapshot
        // was copied.
        EXPECT_EQ (e.presetBox.getSelectedId(), 4);
    }

    EXPECT_TRUE (processor.programRequests.empty());
}

// The held peak rises only on a strictly greater value. NaN compares false, so it never raises.
// When raised, the time is the hi-res millisecond counter in seconds, which the test brackets
// between readings taken before and after the tick.
TEST_F (PluginEditorTest, TickRaisesTheHeldPeakOnlyOnAGreaterValue)
{
    auto& e = makeEditor();

    const struct
    {
        float meterDb;
        bool raises;
    } cases[] {
        { 5.0f, false }, // equal to the held peak
        { 4.0f, false },
        { std::nanf (""), false },
        { 6.0f, true },
    };

    for (const auto& c : cases)
    {
        e.canvas.peakHoldDb = 5.0f;
        e.canvas.peakTimeSeconds = 123.0;
        processor.averageReductionDb = c.meterDb;

        const auto before = juce::Time::getMillisecondCounterHiRes() * 0.001;
        e.timerCallback();
        const auto after = juce::Time::getMillisecondCounterHiRes() * 0.001;

        SCOPED_TRACE (c.meterDb);

        if (c.raises)
        {
            EXPECT_EQ (e.canvas.peakHoldDb.load(), c.meterDb);
            EXPECT_GE (e.canvas.peakTimeSeconds, before);
            EXPECT_LE (e.canvas.peakTimeSeconds, after);
        }
        else
        {
            EXPECT_EQ (e.canvas.peakHoldDb.load(), 5.0f);
            EXPECT_EQ (e.canvas.peakTimeSeconds, 123.0);
        }

        // The meter value itself is copied on every tick, NaN included.
        EXPECT_TRUE (std::isnan (c.meterDb) ? std::isnan (e.canvas.averageReductionDb.load())
                                            : e.canvas.averageReductionDb.load() == c.meterDb);
    }
}

// Presets "A", unnamed and "C" give programs 6, 7 and 8 with IDs 7, blank and 9. A program with no
// item leaves the previous selection as it was.
TEST_F (PluginEditorTest, TickSelectsTheCurrentProgramsItemWithoutLoadingIt)
{
    addUserPreset (processor, "A");
    addUserPreset (processor, "");
    addUserPreset (processor, "C");
    auto& e = makeEditor();

    const struct
    {
        int currentProgram;
        int selectedIdAfter;
    } steps[] {
        { 2, 3 },       { 8, 9 }, // user preset 2, after the unnamed one
        { 7, 9 },                 // the unnamed preset has no item: the selection stays
        { -1, 9 },      { 9, 9 }, // past the end of the list
        { INT_MAX, 9 }, { 0, 1 },
    };

    for (const auto& step : steps)
    {
        processor.currentProgram = step.currentProgram;
        e.timerCallback();
        EXPECT_EQ (e.presetBox.getSelectedId(), step.selectedIdAfter)
            << "current program " << step.currentProgram;
    }

    // A program added after the box was filled has no item yet.
    addUserPreset (processor, "D");
    processor.currentProgram = 9;
    // "D" would be program 9, but the box was filled before it was added, so it has no item. The
    // selection stays at ID 1 from the last step.
    e.timerCallback();
    EXPECT_EQ (e.presetBox.getSelectedId(), 1);

    EXPECT_TRUE (processor.programRequests.empty()) << "a tick loaded a program";
}

// Runs the message loop for a moment, as the application's loop runs between events. A knob
// that never settles keeps the loop draining messages it posts to itself, and the call would
// never return: the watchdog then ends the run with a message in place of a hung suite.
void runMessageLoopBriefly()
{
    std::atomic<bool> returned { false };
    std::thread watchdog (
        [&returned]
        {
            for (int i = 0; i < 1000 && ! returned; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));

            if (! returned)
            {
                std::fputs ("the message loop did not return within 10 s: the editor stalled\n", stderr);
                // _Exit ends the process without unwinding or running exit handlers. The thread
                // stuck in the loop could neither be joined nor unwound.
                std::_Exit (1);
            }
        });

    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    returned = true;
    watchdog.join();
}

juce::Label& valueBoxOf (juce::Slider& knob)
{
    // The slider's value box is its Label child, and the first one found is taken.
    for (auto* child : knob.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return *label;

    // Thrown rather than asserted so the helper can return a reference. The test framework reports
    // the exception as a failure of the test.
    throw std::logic_error ("the knob has no value box");
}

// Types a text into a knob's value box and presses return, as a user does.
void typeIntoValueBox (juce::Slider& knob, const juce::String& text)
{
    knob.showTextBox();
    // showTextBox opens a text editor on the label, which getCurrentTextEditor then returns.
    auto* textEditor = valueBoxOf (knob).getCurrentTextEditor();
    ASSERT_NE (textEditor, nullptr);
    textEditor->setText (text);
    textEditor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    runMessageLoopBriefly(); // return is handled as a message
    EXPECT_EQ (valueBoxOf (knob).getCurrentTextEditor(), nullptr) << "the box is still being edited";
}

TEST_F (PluginEditorTest, TypedTextWithoutAFiniteNumberLeavesTheKnobAsItWas)
{
    auto& e = makeEditor();
    // The texts include NaN spellings and infinities. They also include values past the float
    // range, which is about 3.4e38 (1e39, 3.5e38, and 1e999, which is past the double range too),
    // along with words, a lone sign or suffix, empty text and a lone point.
    const char* const texts[] { "nan",   "NaN dB",    "-nan", "nan(1)", "inf", "-inf", "1e999", "1e39",
                                "-1e39", "3.5e38 dB", "abc",  "dB",     "-",   "",     " . " };

    for (const auto& spec : knobSpecs)
    {
        auto& knob = e.*spec.knob;
        auto& param = parameter (spec.parameterId);
        SCOPED_TRACE (spec.parameterId);

        // A value a quarter of the way along the range, so that any move to an end of the range
        // would show.
        param.setValueNotifyingHost (0.25f);
        const auto held = rawValue (spec.parameterId);
        const auto heldText = valueBoxOf (knob).getText();

        for (const auto* text : texts)
        {
            SCOPED_TRACE (text);
            typeIntoValueBox (knob, text);
            EXPECT_FLOAT_EQ (rawValue (spec.parameterId), held);
            EXPECT_FLOAT_EQ (static_cast<float> (knob.getValue()), held);
            EXPECT_EQ (valueBoxOf (knob).getText(), heldText);
        }

        // A number is still taken, so the texts above did reach the knob.
        const auto typed = param.convertFrom0to1 (0.75f);
        // The value at three quarters, typed with the knob's own suffix, as the box shows it.
        typeIntoValueBox (knob, juce::String (typed) + spec.suffix);
        EXPECT_FLOAT_EQ (rawValue (spec.parameterId), typed);
    }
}

// NaN is sent to every parameter in three ways: through the host call, through setValue followed
// by the listener message, and by writing it straight into the state tree. Each way is tried from
// the message thread and from another thread. Afterwards every knob must hold a finite value,
// every float parameter must keep its earlier value, and the editor must still paint and tick.
TEST_F (PluginEditorTest, NotANumberFromAHostOrAStateLeavesTheEditorAnswering)
{
    auto& e = makeEditor();
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    const struct
    {
        const char* label;
        std::function<void (juce::RangedAudioParameter&)> send;
    } routes[] {
        { "setValueNotifyingHost", [nan] (juce::RangedAudioParameter& p) { p.setValueNotifyingHost (nan); } },
        { "setValue, then the listeners",
          [nan] (juce::RangedAudioParameter& p)
          {
              p.setValue (nan);
              p.sendValueChangedMessageToListeners (nan);
          } },
        { "the state's tree",
          [this, nan] (juce::RangedAudioParameter& p) {
              processor.parameters.state.getChildWithProperty ("id", p.paramID)
                  .setProperty ("value", nan, nullptr);
          } },
    };

    for (const auto& route : routes)
    {
        for (const bool fromAnotherThread : { false, true })
        {
            for (const auto* id : params::ids)
            {
                SCOPED_TRACE (juce::String (route.label) + (fromAnotherThread ? ", audio thread, " : ", ")
                              + id);
                auto& param = parameter (id);
                param.setValueNotifyingHost (0.25f);
                // Lets pending asynchronous updates from the 0.25 land before the held value is
                // read.
                runMessageLoopBriefly();
                const auto held = rawValue (id);

                if (fromAnotherThread)
                    std::thread ([&] { route.send (param); }).join();
                else
                    route.send (param);

                runMessageLoopBriefly();

                for (const auto& spec : knobSpecs)
                    EXPECT_TRUE (std::isfinite ((e.*spec.knob).getValue())) << spec.parameterId;

                // Only float parameters are checked for their held value.
                if (dynamic_cast<juce::AudioParameterFloat*> (&param) != nullptr)
                {
                    EXPECT_FLOAT_EQ (rawValue (id), held);
                }
            }
        }
    }

    // The editor still paints, and the loop still runs its timer.
    auto image = test::blankImage (e.getWidth(), e.getHeight());
    juce::Graphics g (image);
    // Painting the whole editor after the NaNs must still work.
    e.paintEntireComponent (g, true);
    runMessageLoopBriefly();
    EXPECT_TRUE (e.isTimerRunning());
}

TEST_F (PluginEditorTest, EditorsComeAndGoWhileTheProcessorRuns)
{
    // The processor must be prepared before the audio thread calls processBlock.
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            juce::Random random (7);

            while (running)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);

                processor.processBlock (buffer, midi);
            }
        });

    // Each editor lives for a few timer ticks, driven by the real message loop.
    for (int round = 0; round < 4; ++round)
    {
        auto e = std::make_unique<PluginEditor> (processor);

        // At least a few ticks; longer only while a slow (instrumented) build has not yet
        // produced a frame, within a bound.
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        // 80 ms lets the editor's timer fire a few times.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (80);

        // Waits further only while no snapshot has arrived, and stops after 5 s in any case.
        while (e->canvas.snapshot.numPoints == 0 && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        EXPECT_TRUE (e->isTimerRunning());
        EXPECT_GT (e->canvas.snapshot.numPoints, 0) << "no tick reached the live snapshot";
        e.reset();
        // Lets messages posted during the editor's life be handled after it is gone, while the
        // audio thread keeps running.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    running = false;
    audio.join();
    // Resources are released only after the audio thread has stopped calling processBlock.
    processor.releaseResources();
}

} // namespace
} // namespace tolvanet
