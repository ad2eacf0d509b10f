// A page's screenshot, written for a person to look at.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tvp::ui::test
{

// Writes a picture for a person to look at into the build folder (replacing one from
// an earlier run); false when it could not be written.
inline bool writeScreenshot (const juce::Image& image, const juce::String& fileName)
{
    const auto file = juce::File (TVP_TEST_OUTPUT_DIR).getChildFile (fileName);
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace tvp::ui::test
