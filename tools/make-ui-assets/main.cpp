// Draws every PNG picture of the editor into a folder, at the sizes listed in the catalogue.
// Runs during the build and needs no display.
#include "AssetCatalogue.h"
#include "Pictures.h"
#include "SpritePng.h"
#include "common/CommandLine.h"

#include <juce_graphics/juce_graphics.h>

#include <iostream>

// Stops with status 1 at the first picture that fails; pictures written before it stay in the
// folder.
int main (int argc, char* argv[])
{
    CommandLine line ("make-ui-assets", "Draws every PNG picture of the editor at the sizes its catalogue lists; needs no\n"
                                        "display.");
    line.addArgument ("CATALOGUE", "the catalogue: picture names and pixel sizes");
    line.addArgument ("OUT_DIR", "the folder to write the pictures to (made if missing)");
    if (const auto stop = line.parse (argc, argv))
        return *stop;

    // Relative paths count from the current folder; getChildFile returns an absolute path
    // unchanged.
    const juce::File catalogueFile (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (line.argument (0))));
    const juce::File outputFolder (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (line.argument (1))));

    juce::String error;
    // A file that cannot be read loads as an empty string, so it is reported through the same
    // branch as a catalogue without entries.
    const auto entries = Verod::Tools::readCatalogue (catalogueFile.loadFileAsString(), error);
    if (entries.empty())
    {
        std::cerr << "make-ui-assets: " << catalogueFile.getFullPathName() << ": "
                  << (error.isEmpty() ? juce::String ("no pictures listed") : error) << "\n";
        return 1;
    }
    if (! outputFolder.createDirectory())
    {
        std::cerr << "make-ui-assets: cannot create " << outputFolder.getFullPathName() << "\n";
        return 1;
    }

    for (const auto& entry : entries)
    {
        // Each picture is encoded into memory first, so that it can be compared with the file on
        // disk before anything is written.
        juce::MemoryOutputStream png;
        // A square Sprite skips juce::Image, whose ARGB pixels are premultiplied and would lose
        // colour precision at low alpha. A Sprite with unequal sides goes to drawPicture like the
        // other names.
        if (entry.name == "Sprite" && entry.width == entry.height)
        {
            png << Verod::Tools::makeSpritePng (entry.width);
        }
        else
        {
            const auto image = Verod::Tools::drawPicture (entry.name, entry.width, entry.height);
            if (! image.isValid())
            {
                std::cerr << "make-ui-assets: no drawing for \"" << entry.name << "\"\n";
                return 1;
            }
            if (! juce::PNGImageFormat().writeImageToStream (image, png))
            {
                std::cerr << "make-ui-assets: cannot encode " << entry.name << "\n";
                return 1;
            }
        }

        // Unchanged pictures keep their time stamps, so the embedding step only reruns for real changes.
        const auto file = outputFolder.getChildFile (entry.name + ".png");
        juce::MemoryBlock existing;
        // A missing or unreadable file fails the load and falls through to the write.
        if (file.loadFileAsData (existing) && existing == png.getMemoryBlock())
            continue;
        // The data goes to a temporary file that then takes the target's place, so a failed write
        // does not leave half a picture under the final name.
        if (! file.replaceWithData (png.getData(), png.getDataSize()))
        {
            std::cerr << "make-ui-assets: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }
    return 0;
}
