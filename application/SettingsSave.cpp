#include "application/SettingsSave.h"

namespace tolvanet
{

namespace
{
// The framework stores a value that reads as XML as an element and gives it back re-written on
// one line, so such a value comes back equivalent rather than equal.
bool sameValue (const juce::String& saved, const juce::String& read)
{
    if (saved == read)
        return true;

    const auto savedXml = juce::parseXML (saved);
    const auto readXml = juce::parseXML (read);
    return savedXml != nullptr && readXml != nullptr && savedXml->isEquivalentTo (readXml.get(), false);
}

bool readsBackAs (const juce::File& file, const juce::StringPairArray& values,
                  const juce::PropertiesFile::Options& options)
{
    juce::PropertiesFile reader (file, options);
    const auto& read = reader.getAllProperties();

    if (! reader.isValidFile() || read.size() != values.size())
        return false;

    for (int i = 0; i < values.size(); ++i)
    {
        const auto& key = values.getAllKeys()[i];

        if (! read.containsKey (key) || ! sameValue (values.getAllValues()[i], read[key]))
            return false;
    }

    return true;
}
} // namespace

bool saveSettingsBesideAndRename (juce::PropertiesFile& settings,
                                  const juce::PropertiesFile::Options& options)
{
    auto quiet = options;
    // Neither the file beside nor its reader may save anything of its own accord.
    quiet.millisecondsBeforeSaving = -1;

    const auto values = settings.getAllProperties();
    settings.setNeedsToBeSaved (false);

    // Deleted when this returns, unless it has been renamed over the settings.
    const juce::TemporaryFile beside (settings.getFile());

    {
        juce::PropertiesFile writer (beside.getFile(), quiet);
        writer.getAllProperties() = values;
        const auto written = writer.save();
        writer.setNeedsToBeSaved (false);

        if (! written)
            return false;
    }

    return readsBackAs (beside.getFile(), values, quiet) && beside.overwriteTargetFileWithTemporary();
}

} // namespace tolvanet
