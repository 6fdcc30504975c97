/*
 * Turns the text into entries in line order, splitting on spaces and tabs, and gives up at the
 * first line that is not a name and two positive whole numbers.
 */
#include "AssetCatalogue.h"

namespace Verod::Tools
{
std::vector<CatalogueEntry> readCatalogue (const juce::String& text, juce::String& error)
{
    std::vector<CatalogueEntry> entries;
    juce::StringArray lines;
    lines.addLines (text);

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        juce::StringArray fields;
        fields.addTokens (line, " \t", "");
        fields.removeEmptyStrings();

        // Digits only, so "-5" and "1.5" fail here, while "0" passes and is caught by the test
        // below.
        const bool isNumber = fields.size() == 3 && fields[1].containsOnly ("0123456789")
                              && fields[2].containsOnly ("0123456789");
        if (! isNumber || fields[1].getIntValue() <= 0 || fields[2].getIntValue() <= 0)
        {
            error = "line " + juce::String (i + 1) + ": expected \"name width height\", got \"" + line + "\"";
            return {};
        }
        entries.push_back ({ fields[0], fields[1].getIntValue(), fields[2].getIntValue() });
    }
    return entries;
}
} // namespace Verod::Tools
