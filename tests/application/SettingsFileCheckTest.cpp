#include "application/SettingsFileCheck.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <string>

using namespace tolvanet;

namespace
{
bool usable (const std::string& text)
{
    return checkSettingsText (text.data(), text.size()).usable;
}

std::string settingsWith (const std::string& values)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>" + values + "</PROPERTIES>\n";
}

std::string storedState (const std::string& val)
{
    return settingsWith ("<VALUE name=\"filterState\" val=\"" + val + "\"/>");
}

std::string repeated (const std::string& piece, size_t times)
{
    std::string s;
    s.reserve (piece.size() * times);

    for (size_t i = 0; i < times; ++i)
        s += piece;

    return s;
}

// The base64 form of a block of zeros, as the framework's encoder writes it.
std::string zerosInBase64 (size_t numBytes)
{
    return std::to_string (numBytes) + "." + std::string (base64CharsFor (numBytes), '.');
}
} // namespace

// What the host itself writes: a device set-up whose names need references, a path beyond
// ASCII, the window's place and a processor's real state.
TEST (SettingsFileCheck, FileTheHostWritesIsUsable)
{
    const auto folder = juce::File::createTempFile ("settings");
    ASSERT_TRUE (folder.createDirectory());

    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Tolvanet";
        options.filenameSuffix = ".settings";
        options.folderName = folder.getFullPathName();
        juce::PropertiesFile settings (options);

        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "ALSA");
        setup.setAttribute ("audioOutputDeviceName", "Speakers & Headphones \"Front\" <Ünïcode>");
        setup.setAttribute ("audioDeviceRate", 48000.0);
        setup.createNewChildElement ("MIDIINPUT")->setAttribute ("identifier", "hw:1,0");
        settings.setValue ("audioSetup", &setup);
        settings.setValue ("shouldMuteInput", true);
        settings.setValue ("lastStateFile", juce::String (juce::CharPointer_UTF8 (
                                                "/home/\xc3\xa9l\xc3\xa8ve/\xe6\x9f\xbb.state")));
        settings.setValue ("windowX", 120);
        settings.setValue ("windowY", -40);

        PluginProcessor processor;
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        settings.setValue ("filterState", state.toBase64Encoding());
        ASSERT_TRUE (settings.save());
    }

    juce::MemoryBlock bytes;
    ASSERT_TRUE (folder.getChildFile ("Tolvanet.settings").loadFileAsData (bytes));
    const auto verdict = checkSettingsText (static_cast<const char*> (bytes.getData()), bytes.getSize());
    EXPECT_TRUE (verdict.usable) << verdict.problem;
    folder.deleteRecursively();
}

// Each is refused for its own fault, in the words the user is shown.
TEST (SettingsFileCheck, DamagedOrHostileFilesAreRefusedForWhatIsWrong)
{
    const auto* notXml = "it is not well-formed XML within the bounds of a settings file";
    const auto* otherRoot = "its root element is not the settings' own";
    const auto* negative = "its stored state's length is negative";
    const auto* beyondBound = "its stored state's length is beyond the bound of a state";
    const auto* mismatch = "its stored state's length does not match its characters";
    const auto* notBase64 = "its stored state is not in base64 form";
    const auto* withReferences = "its stored state is written with references";
    const auto* content = "its stored state's element holds content";
    const auto* longValue = "a value in it is longer than a setting's bound";
    const auto* references = "it holds more references than a settings file may";

    const struct
    {
        const char* what;
        std::string text;
        const char* problem;
    } cases[] = {
        { "empty", "", notXml },
        { "junk", "\x01\x02 not a settings file \xff", notXml },
        { "truncated", settingsWith ("<VALUE name=\"a\" val=\"b\"/>").substr (0, 60), notXml },
        { "the framework's binary form", std::string ("PROP\x01\x00\x00\x00", 8) + "abc", notXml },
        { "another root element", "<html><VALUE name=\"a\" val=\"b\"/></html>", otherRoot },
        { "a processing instruction inside an element",
          "<PROPERTIES><?pi?>x<VALUE name=\"a\" val=\"b\"/></PROPERTIES>", notXml },
        { "a DTD", "<!DOCTYPE PROPERTIES [<!ENTITY e \"x\">]><PROPERTIES/>", notXml },
        // The host files each value with a search through the ones before it.
        { "more elements than the bound", settingsWith (repeated ("<VALUE name=\"a\" val=\"b\"/>", 256)),
          notXml },
        { "a binary value's attribute", settingsWith ("<VALUE name=\"a\" base64:val=\"b\"/>"), notXml },
        { "a negative length", storedState ("-1.ABCD"), negative },
        { "a huge length", storedState ("2000000000.ABCD"), beyondBound },
        { "a length one beyond a state's bound", storedState (zerosInBase64 (maxStoredStateBytes + 1)),
          beyondBound },
        { "a length of more characters", storedState ("4.ABCD"), mismatch },
        { "a length of fewer characters", storedState ("2.ABCD"), mismatch },
        { "no length", storedState (".ABCD"), notBase64 },
        { "no dot", storedState ("ABCD"), notBase64 },
        { "a character beyond the alphabet", storedState ("3.AB=D"), notBase64 },
        { "white space before the length", storedState (" 3.ABCD"), notBase64 },
        { "a state written with references", storedState ("3.&#65;BCD"), withReferences },
        { "a state's element with text in it", settingsWith ("<VALUE name=\"filterState\">-1.ABCD</VALUE>"),
          content },
        { "a state's element with an element in it",
          settingsWith ("<VALUE name=\"filterState\" val=\"0.\"><X a=\"-1.ABCD\"/></VALUE>"), content },
        { "a value one byte beyond a setting's bound",
          settingsWith ("<VALUE name=\"a\" val=\"" + std::string (maxSettingValueBytes + 1, 'x') + "\"/>"),
          longValue },
        { "a reference beyond the bound",
          settingsWith ("<VALUE name=\"a\" val=\"" + repeated ("&amp;", 2049) + "\"/><VALUE name=\"b\" val=\""
                        + repeated ("&amp;", 2048) + "\"/>"),
          references },
        // Nested in a setting, the framework writes each of these as a reference and reads them back.
        { "nested characters the writer turns into references beyond the bound",
          settingsWith ("<VALUE name=\"audioSetup\"><DEVICESETUP a=\"" + std::string (2049, '^') + "\" b=\""
                        + std::string (2048, '>') + "\"/></VALUE>"),
          references },
    };

    for (const auto& c : cases)
    {
        const auto verdict = checkSettingsText (c.text.data(), c.text.size());
        EXPECT_FALSE (verdict.usable) << c.what;
        EXPECT_STREQ (verdict.problem, c.problem) << c.what;
    }
}

TEST (SettingsFileCheck, FilesAtTheBoundsAreUsable)
{
    EXPECT_TRUE (usable (storedState (zerosInBase64 (maxStoredStateBytes))));
    EXPECT_TRUE (usable (storedState ("0.")));
    EXPECT_TRUE (usable (settingsWith (repeated ("<VALUE name=\"a\" val=\"b\"/>", 255))));
    EXPECT_TRUE (usable (storedState ("")));
    EXPECT_TRUE (usable (storedState ("3.ABCD")));
    EXPECT_TRUE (usable (
        settingsWith ("<VALUE name=\"a\" val=\"" + std::string (maxSettingValueBytes, 'x') + "\"/>")));
    EXPECT_TRUE (
        usable (settingsWith ("<VALUE name=\"a\" val=\"" + repeated ("&amp;", 2048)
                              + "\"/><VALUE name=\"b\" val=\"" + repeated ("&amp;", 2048) + "\"/>")));
    EXPECT_TRUE (
        usable (settingsWith ("<VALUE name=\"audioSetup\"><DEVICESETUP a=\"" + std::string (2048, '^')
                              + "\" b=\"" + std::string (2048, '>') + "\"/></VALUE>")));
    // Only a direct VALUE of the root names a setting.
    EXPECT_TRUE (usable (
        settingsWith ("<VALUE name=\"audioSetup\"><VALUE name=\"filterState\" val=\"-1.x\"/></VALUE>")));
}
