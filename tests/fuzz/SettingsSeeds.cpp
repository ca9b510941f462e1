// Writes the seed corpus of the settings fuzzer: the file the framework's PropertiesFile writes
// for the host (a device set-up, a path beyond ASCII, the window's place, a real state), and a
// few hand-written ones near the edges of what its reader takes.
//
// Usage: tolvanet_settings_seeds <directory>

#include "processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{

// Drives the framework's own PropertiesFile so that the seed has exactly the layout and escaping
// its writer produces. The file is named from applicationName and filenameSuffix and goes in the
// given folder.
void writeHostFile (const juce::File& folder)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "host";
    options.filenameSuffix = ".settings";
    options.folderName = folder.getFullPathName();
    juce::PropertiesFile settings (options);

    // The device set-up is stored as a nested XML setting. Its device name holds an ampersand,
    // quotes, angle brackets and non-ASCII UTF-8, so the writer's escaping appears in the seed.
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "JACK");
    setup.setAttribute ("audioOutputDeviceName",
                        juce::String (juce::CharPointer_UTF8 ("Out & \"Main\" <\xc3\xa9>")));
    setup.createNewChildElement ("MIDIINPUT")->setAttribute ("identifier", "hw:1,0");
    settings.setValue ("audioSetup", &setup);
    settings.setValue ("lastStateFile",
                       juce::String (juce::CharPointer_UTF8 ("/home/\xc3\xa9l\xc3\xa8ve/a.state")));
    settings.setValue ("windowX", 120);

    // A freshly constructed processor supplies a genuine stored state, kept base64-encoded as the
    // settings file holds it.
    tolvanet::PluginProcessor processor;
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    settings.setValue ("filterState", state.toBase64Encoding());
    settings.save();
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }

    // The framework is set up for the whole run before any framework file or processor is made.
    const juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    if (! folder.createDirectory())
        return 1;

    writeHostFile (folder);

    // Two values shared by the padded seeds below, one with an escaped ampersand.
    const juce::String carried =
        "<VALUE name=\"lastStateFile\" val=\"/a&amp;b\"/><VALUE name=\"filterState\" "
        "val=\"3.ABCD\"/>";
    // Hand-written texts: lower-case tag names, thousands of comment or space characters before
    // the root, a setting holding nested XML, and repeated and empty setting names.
    const std::pair<const char*, juce::String> seeds[] = {
        { "case-variants", "<properties><value name=\"filterState\" val=\"3.ABCD\"/></properties>" },
        { "comment-before-root",
          "<!--" + juce::String::repeatedString ("c", 8150) + "--><PROPERTIES>" + carried + "</PROPERTIES>" },
        { "spaces-before-root",
          juce::String::repeatedString (" ", 8170) + "<PROPERTIES>" + carried + "</PROPERTIES>" },
        { "nested-setting",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"audioSetup\">\n"
          "    <DEVICESETUP a=\"1\"><MIDIINPUT b=\"2\"/></DEVICESETUP>\n  </VALUE>\n"
          "</PROPERTIES>\n" },
        { "repeated-and-empty-names",
          "<PROPERTIES><VALUE name=\"a\" val=\"1\"/><VALUE name=\"\" val=\"2\"/><VALUE name=\"a\" val=\"3\"/>"
          "</PROPERTIES>" },
    };

    // Written without a byte-order mark and with line endings left as they are, so each file holds
    // exactly the text above.
    for (const auto& seed : seeds)
        if (! folder.getChildFile (seed.first).replaceWithText (seed.second, false, false, nullptr))
            return 1;

    return 0;
}
