// Layout faults a person sees at once: controls lying on each other, reaching out of the
// card or page that holds them (where they would be cut off), or texts that do not fit
// where they are drawn (cut with an ellipsis, or squeezed).
#pragma once

#include "ui/Section.h"
#include "ui/StudioLookAndFeel.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace tvp::ui::test
{

// The page area of the main window at its smallest (1020 x 680) and at its default
// size (1320 x 860): the window less the 236 px sidebar and the 56 px header, each with
// its 1 px line.
inline const juce::Rectangle<int> smallestPageArea { 0, 0, 1020 - 237, 680 - 57 };
inline const juce::Rectangle<int> defaultPageArea { 0, 0, 1320 - 237, 860 - 57 };

inline std::string describe (const juce::Component& c)
{
    auto name = c.getName().isNotEmpty() ? c.getName() : juce::String (typeid (c).name());
    if (auto* button = dynamic_cast<const juce::Button*> (&c))
        name << " '" << button->getButtonText() << "'";
    if (auto* label = dynamic_cast<const juce::Label*> (&c))
        name << " '" << label->getText().substring (0, 30) << "'";
    return (name + " " + c.getBounds().toString()).toStdString();
}

// Whether `text` shows whole in `area` with `font` on at most `lines` lines at its full
// width, laid out as the framework draws fitted text.
inline bool textFits (const juce::String& text, const juce::Font& font, juce::Rectangle<int> area, int lines,
                      juce::Justification justification = juce::Justification::centredLeft)
{
    if (text.trim().isEmpty())
        return true;
    if (area.isEmpty())
        return false;
    // Ligatures make glyphs and characters differ: what is shown is compared, glyph by
    // glyph, with the whole text laid out without limits.
    const auto shapes = [] (juce::GlyphArrangement& arrangement)
    {
        std::vector<int> codes;
        for (int i = 0; i < arrangement.getNumGlyphs(); ++i)
            if (! arrangement.getGlyph (i).isWhitespace())
                codes.push_back ((int) arrangement.getGlyph (i).getCharacter());
        return codes;
    };
    juce::GlyphArrangement whole, glyphs;
    whole.addJustifiedText (font, text, 0.0f, 0.0f, 1.0e6f, juce::Justification::left);
    glyphs.addFittedText (font, text, 0.0f, 0.0f, (float) area.getWidth(), (float) area.getHeight(), justification,
                          std::max (1, lines), 1.0f);
    if (shapes (glyphs) != shapes (whole))
        return false;
    const auto box = glyphs.getBoundingBox (0, -1, false);
    return box.getRight() <= (float) area.getWidth() + 0.5f && box.getBottom() <= (float) area.getHeight() + 0.5f;
}

// A text that the component shows and that does not fit, or an empty string.
inline std::string textFault (const juce::Component& c)
{
    auto& lf = const_cast<juce::Component&> (c).getLookAndFeel();
    if (auto* label = dynamic_cast<const juce::Label*> (&c))
    {
        if (label->isBeingEdited())
            return {};
        const auto font = label->getFont();
        const auto area = label->getBorderSize().subtractedFrom (label->getLocalBounds());
        const int lines = std::max (1, (int) ((float) area.getHeight() / font.getHeight()));
        return textFits (label->getText(), font, area, lines, label->getJustificationType())
                   ? std::string() : "'" + label->getText().toStdString() + "' does not fit";
    }
    if (auto* button = dynamic_cast<const juce::TextButton*> (&c))
    {
        // as the framework's button text: indented by up to the font's height, one line
        auto& b = const_cast<juce::TextButton&> (*button);
        const auto font = lf.getTextButtonFont (b, b.getHeight());
        const int indent = std::min (juce::roundToInt (font.getHeight() * 0.6f), 2 + std::min (b.getHeight(), b.getWidth()) / 4);
        const auto area = b.getLocalBounds().reduced (indent, std::min (4, b.proportionOfHeight (0.3f)));
        return textFits (b.getButtonText(), font, area, 1, juce::Justification::centred)
                   ? std::string() : "'" + b.getButtonText().toStdString() + "' does not fit";
    }
    if (auto* toggle = dynamic_cast<const juce::ToggleButton*> (&c))
    {
        // the studio switch: its text beside the 44 px track, on up to two lines
        const juce::Rectangle<int> area (0, 0, std::max (0, toggle->getWidth() - 44), toggle->getHeight());
        return textFits (toggle->getButtonText(), makeFont (14.0f, false), area, 2)
                   ? std::string() : "'" + toggle->getButtonText().toStdString() + "' does not fit";
    }
    if (auto* section = dynamic_cast<const Section*> (&c))
    {
        if (! textFits (section->title, makeFont (16.0f, true), { 0, 0, section->getWidth() - 160, 22 }, 1))
            return "title '" + section->title.toStdString() + "' does not fit";
        if (! textFits (section->description, makeFont (13.0f, false), { 0, 0, section->getWidth() - 32, 34 }, 2))
            return "description '" + section->description.toStdString() + "' does not fit";
    }
    return {};
}

// Every pair of visible siblings whose bounds intersect, and every visible child that
// reaches outside its parent (where it would be cut), from `root` down (not into
// scrolling lists), and, with `texts`, every text of theirs that does not fit.
inline void collectLayoutFaults (const juce::Component& root, std::vector<std::string>& faults, bool texts = true)
{
    std::vector<const juce::Component*> shown;
    for (auto* child : root.getChildren())
        if (child->isVisible() && ! child->getBounds().isEmpty())
            shown.push_back (child);

    for (size_t i = 0; i < shown.size(); ++i)
    {
        if (const auto text = texts ? textFault (*shown[i]) : std::string(); ! text.empty())
            faults.push_back (describe (*shown[i]) + ": " + text);
        if (! root.getLocalBounds().contains (shown[i]->getBounds()))
            faults.push_back (describe (*shown[i]) + " reaches outside " + describe (root));
        for (size_t j = i + 1; j < shown.size(); ++j)
            if (shown[i]->getBounds().intersects (shown[j]->getBounds()))
                faults.push_back (describe (*shown[i]) + " overlaps " + describe (*shown[j]));
        // a list or viewport shows part of its content and scrolls the rest by design
        if (dynamic_cast<const juce::Viewport*> (shown[i]) == nullptr && dynamic_cast<const juce::ListBox*> (shown[i]) == nullptr)
            collectLayoutFaults (*shown[i], faults, texts);
    }
}

// Lays the page out in the page area of the smallest and of the default window and
// reports every overlap and cut child of its content.
inline void expectCleanLayout (juce::Component& page, juce::Component& content)
{
    for (const auto& area : { smallestPageArea, defaultPageArea })
    {
        page.setBounds (area);
        std::vector<std::string> faults;
        collectLayoutFaults (content, faults);
        for (const auto& fault : faults)
            ADD_FAILURE() << "at " << area.getWidth() << " x " << area.getHeight() << ": " << fault;
    }
}

// The faults of `root`'s children, as a list; `texts` false leaves the texts out (for a
// content narrower than the window can be, where only the geometry must hold).
inline std::vector<std::string> layoutFaults (const juce::Component& root, bool texts = true)
{
    std::vector<std::string> faults;
    collectLayoutFaults (root, faults, texts);
    return faults;
}

} // namespace tvp::ui::test
