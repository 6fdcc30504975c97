#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace Verod::Tools
{
struct CatalogueEntry
{
    juce::String name;
    int width = 0;
    int height = 0;
};

// Reads "name width height" lines; blank lines and lines starting with '#' are skipped.
// Returns an empty list and fills `error` when a line cannot be read.
std::vector<CatalogueEntry> readCatalogue (const juce::String& text, juce::String& error);
} // namespace Verod::Tools
