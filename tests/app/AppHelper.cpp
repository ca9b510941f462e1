// What the application test needs computed by the shipped code itself:
//
//   tolvanet_app_helper state [ID=VALUE ...]
//       prints, in base64 as the standalone host stores it, the state block of a fresh processor
//       whose parameters were set to the given values (in each parameter's own units);
//   tolvanet_app_helper text-box X Y WIDTH HEIGHT FONT_HEIGHT TEXT
//       prints the left, top, right and bottom of the glyphs that a label with the framework's
//       default look draws for TEXT into that area, left-aligned and centred vertically.

#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
int writeState (const juce::StringArray& assignments)
{
    tolvanet::PluginProcessor processor;

    for (const auto& assignment : assignments)
    {
        const auto id = assignment.upToFirstOccurrenceOf ("=", false, false);
        auto* parameter = processor.parameters.getParameter (id);

        if (parameter == nullptr || ! assignment.containsChar ('='))
        {
            std::cerr << "no parameter to set in '" << assignment << "'\n";
            return 2;
        }

        const auto value = assignment.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    std::cout << block.toBase64Encoding() << "\n";
    return 0;
}

int measureText (const juce::StringArray& args)
{
    const juce::Rectangle<float> area (args[0].getFloatValue(), args[1].getFloatValue(),
                                       args[2].getFloatValue(), args[3].getFloatValue());
    const juce::Font font (args[4].getFloatValue());

    // The same layout that drawFittedText makes for a one-line label.
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, args[5], area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          juce::Justification::centredLeft, 1, 0.7f);
    const auto box = glyphs.getBoundingBox (0, -1, true);

    std::cout << box.getX() << " " << box.getY() << " " << box.getRight() << " " << box.getBottom() << "\n";
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;

    for (int i = 2; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    const juce::String command = argc > 1 ? argv[1] : "";

    if (command == "state")
        return writeState (args);

    if (command == "text-box" && args.size() == 6)
        return measureText (args);

    std::cerr << "usage: " << argv[0]
              << " state [ID=VALUE ...] | text-box X Y WIDTH HEIGHT FONT_HEIGHT TEXT\n";
    return 2;
}
