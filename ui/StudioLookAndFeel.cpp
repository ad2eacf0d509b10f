/*
 * Gives the program its dark look on top of LookAndFeel_V4. The constructor installs a colour
 * scheme from the Palette and then sets individual colour ids, and the overrides draw scrollbars,
 * buttons, toggle switches, combo boxes, labels, progress bars and sliders and build the slider
 * value box. The drawing code takes its colours from Palette constants or from colour ids looked
 * up on the component, and its fonts from makeFont, except labels, which keep their own font. The
 * helpers in the anonymous namespace are shared by several of these overrides.
 */
#include "ui/StudioLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace tvp::ui
{

namespace
{
// One radius for the rounded rectangles of buttons and combo boxes, so both kinds of widget match.
constexpr float cornerRadius = 6.0f;

// Turns a Palette ARGB constant into a juce::Colour.
juce::Colour colour (juce::uint32 argb) { return juce::Colour (argb); }

// Alpha halved and rounded, not truncated: a disabled opaque button keeps 0x80.
juce::Colour halfAlpha (juce::Colour c)
{
    // Rounding also keeps an alpha of 1 at 1, since 0.5 rounds away from zero, so a faint fill
    // never turns fully transparent.
    return c.withAlpha ((juce::uint8) std::lround (c.getAlpha() * 0.5));
}

// The outer half pixel of a component, never a negative rectangle.
juce::Rectangle<float> insetBounds (int width, int height)
{
    // Starting at 0.5 puts a 1 px stroke along the rectangle's edge on whole pixels: a 100 px wide
    // button gets a 99 px wide rectangle spanning 0.5 .. 99.5.
    return { 0.5f, 0.5f, (float) std::max (width - 1, 0), (float) std::max (height - 1, 0) };
}
} // namespace

juce::Font makeFont (float height, bool bold)
{
    // An empty family name asks for the default face, and the style name picks bold or regular. A
    // zero or negative height becomes 0.1 before it reaches the font.
    return juce::Font (juce::FontOptions ({}, bold ? "Bold" : "Regular",
                                          juce::jlimit (0.1f, 10000.0f, height)));
}

StudioLookAndFeel::StudioLookAndFeel()
{
    // The values follow the slot order of LookAndFeel_V4::ColourScheme, as the trailing comments
    // name them. The highlighted fill is the accent at alpha 0x59, the same colour as `highlight`
    // below.
    setColourScheme ({ Palette::background,                                // windowBackground
                       Palette::widget,                                    // widgetBackground
                       Palette::card,                                      // menuBackground
                       Palette::outline,                                   // outline
                       Palette::text,                                      // defaultText
                       Palette::accent,                                    // defaultFill
                       0xffffffffu,                                        // highlightedText
                       colour (Palette::accent).withAlpha ((juce::uint8) 0x59).getARGB(), // highlightedFill
                       Palette::text });                                   // menuText

    // Reused for the popup menu's highlighted item, so menus and selected text share one highlight
    // colour.
    const auto highlight = colour (Palette::accent).withAlpha ((juce::uint8) 0x59);
    const auto transparent = juce::Colour (0x00000000u);

    // These ids are set after the scheme, so for any id the scheme also assigns, the value here is
    // the one that stays.
    setColour (juce::ResizableWindow::backgroundColourId, colour (Palette::background));
    setColour (juce::Label::textColourId, colour (Palette::text));
    setColour (juce::TextButton::buttonColourId, colour (Palette::widget));
    setColour (juce::TextButton::buttonOnColourId, colour (Palette::accent));
    setColour (juce::TextButton::textColourOffId, colour (Palette::text));
    setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    setColour (juce::ComboBox::backgroundColourId, colour (Palette::widget));
    setColour (juce::ComboBox::outlineColourId, colour (Palette::outline));
    setColour (juce::ComboBox::textColourId, colour (Palette::text));
    setColour (juce::ComboBox::arrowColourId, colour (Palette::textDim));
    setColour (juce::PopupMenu::backgroundColourId, colour (Palette::card));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, highlight);
    setColour (juce::Slider::textBoxTextColourId, colour (Palette::text));
    // Slider value boxes get neither an outline nor a background, so only their text shows over
    // the page.
    setColour (juce::Slider::textBoxOutlineColourId, transparent);
    setColour (juce::Slider::textBoxBackgroundColourId, transparent);
    setColour (juce::Slider::rotarySliderFillColourId, colour (Palette::accent));
    setColour (juce::Slider::trackColourId, colour (Palette::accent));
    setColour (juce::TextEditor::backgroundColourId, colour (Palette::widget));
    setColour (juce::TextEditor::outlineColourId, colour (Palette::outline));
    setColour (juce::TextEditor::focusedOutlineColourId, colour (Palette::accent));
    setColour (juce::TextEditor::textColourId, colour (Palette::text));
    setColour (juce::ListBox::backgroundColourId, colour (Palette::card));
    setColour (juce::ListBox::outlineColourId, colour (Palette::outline));
    setColour (juce::ScrollBar::thumbColourId, colour (Palette::outline));
    setColour (juce::ToggleButton::textColourId, colour (Palette::text));
    setColour (juce::TooltipWindow::backgroundColourId, colour (Palette::widget));
    setColour (juce::TooltipWindow::textColourId, colour (Palette::text));
    setColour (juce::ProgressBar::backgroundColourId, colour (Palette::widget));
    setColour (juce::ProgressBar::foregroundColourId, colour (Palette::accent));
    setColour (juce::AlertWindow::backgroundColourId, colour (Palette::card));
    setColour (juce::AlertWindow::textColourId, colour (Palette::text));
    setColour (juce::AlertWindow::outlineColourId, colour (Palette::outline));
}

// The thumb is inset 3 px on both sides across the bar, with its width or height clamped at zero
// for bars thinner than 6 px.
void StudioLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                       bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                       bool isMouseOver, bool)
{
    // Thumb only: the bar floats over the content without track or arrows.
    const auto thumb = isScrollbarVertical
        ? juce::Rectangle<int> (x + 3, thumbStartPosition, std::max (width - 6, 0), thumbSize)
        : juce::Rectangle<int> (thumbStartPosition, y + 3, thumbSize, std::max (height - 6, 0));

    // Hovering lightens the thumb from the outline colour to the muted grey.
    g.setColour (colour (isMouseOver ? Palette::muted : Palette::outline));
    g.fillRoundedRectangle (thumb.toFloat(), 3.0f);
}

void StudioLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                              const juce::Colour& backgroundColour,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto r = insetBounds (button.getWidth(), button.getHeight());
    const bool on = button.getToggleState();

    // A toggled-on button ignores the colour passed in and takes buttonOnColourId from the button,
    // so a colour set on the button wins over the look and feel's.
    auto fill = on ? button.findColour (juce::TextButton::buttonOnColourId) : backgroundColour;

    // Only one state changes the fill, in this order: disabled halves the alpha, pressed darkens
    // by 0.2, hovered brightens by 0.12. A pressed disabled button is therefore only faded.
    if (! button.isEnabled())
        fill = halfAlpha (fill);
    else if (shouldDrawButtonAsDown)
        fill = fill.darker (0.2f);
    else if (shouldDrawButtonAsHighlighted)
        fill = fill.brighter (0.12f);

    g.setColour (fill);
    g.fillRoundedRectangle (r, cornerRadius);

    // An on button is framed by a brighter shade of its own fill, and every other button by the
    // plain outline colour.
    g.setColour (on ? fill.brighter (0.3f) : colour (Palette::outline));
    g.drawRoundedRectangle (r, cornerRadius, 1.0f);
}

juce::Font StudioLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    // Every text button gets 14 px bold whatever its height.
    return makeFont (14.0f, true);
}

void StudioLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                          bool shouldDrawButtonAsHighlighted, bool)
{
    const bool on = button.getToggleState();
    const bool enabled = button.isEnabled();
    // Top of the 18 px switch track, centred vertically: a 30 px high button puts it at 15 − 9 =
    // 6.
    const float top = (float) button.getHeight() / 2.0f - 9.0f;

    // On uses the accent and hover a brighter outline. A disabled switch then overrides both with
    // a half-transparent outline, even when it is on.
    auto track = on ? colour (Palette::accent)
                    : shouldDrawButtonAsHighlighted ? colour (Palette::outline).brighter (0.2f)
                                                    : colour (Palette::outline);
    if (! enabled)
        track = colour (Palette::outline).withAlpha ((juce::uint8) 0x80);

    g.setColour (track);
    // The track runs from x 2 to 36, and its radius of half its height makes it a pill.
    g.fillRoundedRectangle (2.0f, top, 34.0f, 18.0f, 9.0f);

    g.setColour (enabled ? juce::Colours::white : juce::Colours::white.withAlpha ((juce::uint8) 0x80));
    // The 14 px knob sits 2 px inside the track: off at 4 (2 + 2), on at 20 (36 − 2 − 14).
    g.fillEllipse (on ? 20.0f : 4.0f, top + 2.0f, 14.0f, 14.0f);

    g.setFont (makeFont (14.0f, false));
    g.setColour (colour (enabled ? Palette::text : Palette::muted));
    // The caption starts at x 44, right of the switch, with its width clamped at zero and up to
    // two lines.
    g.drawFittedText (button.getButtonText(),
                      juce::Rectangle<int> (44, 0, std::max (0, button.getWidth() - 44), button.getHeight()),
                      juce::Justification::centredLeft, 2);
}

juce::Font StudioLookAndFeel::getPopupMenuFont()
{
    // Combo boxes use the same font through getComboBoxFont, so a box and its popup list read
    // alike.
    return makeFont (14.0f, false);
}

void StudioLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool,
                                      int, int, int, int, juce::ComboBox& box)
{
    // The box is filled from its own backgroundColourId, so a colour set on a single box shows
    // here.
    const auto r = insetBounds (width, height);

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (r, cornerRadius);

    // hasKeyboardFocus (true) also counts focus in the box's children, so the accent frame stays
    // while its editor is focused.
    g.setColour (colour (box.hasKeyboardFocus (true) ? Palette::accent : Palette::outline));
    g.drawRoundedRectangle (r, cornerRadius, 1.0f);

    const float w = (float) width;
    const float midY = (float) height / 2.0f;
    juce::Path chevron;
    // A small V 8 px wide, its tip 18 px from the right edge and 2.5 px below the middle, drawn as
    // an open path and stroked with rounded ends.
    chevron.startNewSubPath (w - 22.0f, midY - 2.0f);
    chevron.lineTo (w - 18.0f, midY + 2.5f);
    chevron.lineTo (w - 14.0f, midY - 2.0f);

    g.setColour (colour (Palette::textDim));
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
}

juce::Font StudioLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return getPopupMenuFont();
}

void StudioLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // The background is filled even while the label is edited, but the text is left to the editor
    // then, hence the return below.
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    if (label.isBeingEdited())
        return;

    // A disabled label keeps its text colour at half its alpha.
    const float alpha = label.isEnabled() ? 1.0f : 0.5f;
    const auto font = getLabelFont (label);

    g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
    g.setFont (font);

    // The text area is the local bounds minus the label's border, and it allows as many lines as
    // fit whole, at least one: a 40 px area with a 14 px font allows 2.
    const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    // Scale 1.0 whatever the label asks for: text wraps or is cut, never squeezed.
    g.drawFittedText (label.getText(), area, label.getJustificationType(),
                      std::max (1, (int) ((float) area.getHeight() / font.getHeight())), 1.0f);
}

void StudioLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                         double progress, const juce::String& textToShow)
{
    // A bar without a known fraction (negative) keeps the framework's moving stripes.
    if (progress < 0.0 || progress > 1.0 || textToShow.isEmpty())
    {
        // Progress outside 0 .. 1 or with no text is drawn entirely by LookAndFeel_V4.
        juce::LookAndFeel_V4::drawProgressBar (g, bar, width, height, progress, textToShow);
        return;
    }

    const auto bounds = juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height);
    // A corner of half the height makes the bar a pill.
    const float corner = (float) height * 0.5f;
    juce::Path outline;
    outline.addRoundedRectangle (bounds, corner);
    g.setColour (bar.findColour (juce::ProgressBar::backgroundColourId));
    g.fillPath (outline);

    // The filled part in whole pixels: a 200 px bar at progress 0.25 fills 50.
    const int filled = juce::roundToInt ((float) width * (float) progress);
    const auto font = makeFont ((float) height * 0.6f, true);
    g.setFont (font);
    // The text is drawn twice, each time clipped to the pill and to one side of the fill edge. It
    // takes the background colour over the fill and the text colour over the rest, so a letter the
    // edge crosses changes colour where it crosses.
    for (const bool onFill : { true, false })
    {
        // The saved state restores the clip after each pass, so the second pass is not limited to
        // the first pass's region.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (outline);
        // At progress 0 the filled rectangle is empty and the first pass draws nothing. At 1 the
        // second one is empty.
        g.reduceClipRegion (onFill ? juce::Rectangle<int> (0, 0, filled, height)
                                   : juce::Rectangle<int> (filled, 0, width - filled, height));
        if (onFill)
        {
            g.setColour (bar.findColour (juce::ProgressBar::foregroundColourId));
            // The whole pill is filled, and the clip cuts it off at the fill edge, which is
            // therefore straight.
            g.fillRoundedRectangle (bounds, corner);
        }
        g.setColour (colour (onFill ? Palette::background : Palette::text));
        g.drawText (textToShow, 0, 0, width, height, juce::Justification::centred, false);
    }
}

juce::Font StudioLookAndFeel::getLabelFont (juce::Label& label)
{
    // Labels keep the font set on them instead of a makeFont face, unlike buttons, menus and combo
    // boxes.
    return label.getFont();
}

void StudioLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPos, float, float,
                                          juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Only LinearHorizontal and LinearBar count as horizontal; every other style passed here is
    // drawn as a vertical track.
    const bool horizontal = style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar;
    const float fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;
    const auto trackColour = slider.findColour (juce::Slider::trackColourId);

    g.setColour (colour (Palette::outline));
    // A 4 px track, radius 2, through the middle of the slider's area.
    if (horizontal)
        g.fillRoundedRectangle (fx, fy + fh / 2.0f - 2.0f, fw, 4.0f, 2.0f);
    else
        g.fillRoundedRectangle (fx + fw / 2.0f - 2.0f, fy, 4.0f, fh, 2.0f);

    g.setColour (slider.isEnabled() ? trackColour : colour (Palette::muted));
    // Horizontally the value fills from the left end to the thumb, and vertically from the thumb
    // down to the bottom. min and max keep the width or height at zero when the thumb lies beyond
    // the start.
    if (horizontal)
        g.fillRoundedRectangle (std::min (sliderPos, fx), fy + fh / 2.0f - 2.0f,
                                std::max (sliderPos - fx, 0.0f), 4.0f, 2.0f);
    else
        g.fillRoundedRectangle (fx + fw / 2.0f - 2.0f, sliderPos,
                                4.0f, std::max (fy + fh - sliderPos, 0.0f), 2.0f);

    const auto centre = horizontal ? juce::Point<float> (sliderPos, fy + fh / 2.0f)
                                   : juce::Point<float> (fx + fw / 2.0f, sliderPos);
    // A 16 px text-coloured thumb centred on the position, ringed 2 px in the track colour.
    const auto thumb = juce::Rectangle<float> (16.0f, 16.0f).withCentre (centre);

    g.setColour (colour (Palette::text));
    g.fillEllipse (thumb);
    g.setColour (trackColour);
    g.drawEllipse (thumb, 2.0f);
}

void StudioLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                                          juce::Slider& slider)
{
    // The pointer angle interpolates the sweep: position 0.5 between start −2.4 and end 2.4 gives
    // 0.
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    // A 4 px margin on each side, and the radius is half the smaller remaining side.
    const float w8 = (float) std::max (width - 8, 0);
    const float h8 = (float) std::max (height - 8, 0);
    const float radius = std::min (w8, h8) / 2.0f;
    const float cx = (float) x + 4.0f + w8 / 2.0f;
    const float cy = (float) y + 4.0f + h8 / 2.0f;
    const bool enabled = slider.isEnabled();

    // The arcs run 3 px inside the radius, so their 3.5 px stroke stays within the area.
    const float arcRadius = radius - 3.0f;
    const juce::PathStrokeType arcStroke (3.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // A knob too small for its arcs or body leaves them out rather than drawing them inside out.
    if (arcRadius > 0.0f)
    {
        juce::Path background;
        background.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
        g.setColour (colour (Palette::outline));
        g.strokePath (background, arcStroke);

        // A bipolar knob fills from its zero point, any other from its start.
        double zeroProportion = 0.0;
        // Only a range crossing zero fills from zero. valueToProportionOfLength honours the
        // slider's skew, so −12 .. 12 linear puts zero at 0.5 of the sweep.
        if (slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0)
            zeroProportion = slider.valueToProportionOfLength (0.0);

        const float zeroAngle = rotaryStartAngle + (rotaryEndAngle - rotaryStartAngle) * (float) zeroProportion;
        // Ordering the two ends lets a value below zero draw its arc from the value up to the zero
        // point.
        const float from = std::min (angle, zeroAngle);
        const float to = std::max (angle, zeroAngle);

        // A value exactly at the zero point draws no value arc.
        if (to > from)
        {
            juce::Path value;
            value.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, from, to, true);
            g.setColour (enabled ? slider.findColour (juce::Slider::rotarySliderFillColourId)
                                 : colour (Palette::muted));
            g.strokePath (value, arcStroke);
        }
    }

    // The body is 8 px inside the radius, leaving room for the arcs. Knobs too small for it stop
    // after the arcs.
    const float k = radius - 8.0f;
    if (k <= 0.0f)
        return;

    const auto body = juce::Rectangle<float> (cx - k, cy - k, 2.0f * k, 2.0f * k);
    // A vertical gradient from a brightened widget colour at the top to the card colour at the
    // bottom.
    g.setGradientFill (juce::ColourGradient (colour (Palette::widget).brighter (0.15f), cx, cy - k,
                                             colour (Palette::card), cx, cy + k, false));
    g.fillEllipse (body);
    g.setColour (colour (Palette::outline).brighter (0.1f));
    g.drawEllipse (body, 1.0f);

    juce::Path pointer;
    // The pointer is built upward from the origin, 3 px below the body's rim and 0.45 of its
    // radius long, so an angle of 0 points to twelve o'clock. It is then rotated and moved to the
    // centre.
    pointer.addRoundedRectangle (-1.5f, 3.0f - k, 3.0f, 0.45f * k, 1.5f);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (cx, cy));
    g.setColour (colour (enabled ? Palette::text : Palette::muted));
    g.fillPath (pointer);
}

namespace
{
    // The framework's value box swallows the wheel; this one hands it to its slider, which
    // turns or lets the page scroll, as over the rest of the control.
    class SliderValueBox final : public juce::Label
    {
    public:
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
        {
            return createIgnoredAccessibilityHandler (*this);   // the slider speaks for it
        }
    };
}

juce::Label* StudioLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base box already takes the slider's Slider::textBoxTextColourId, so a colour set
    // for the value text (here or on the slider) shows; only font, outline and fill change.
    const std::unique_ptr<juce::Label> base (LookAndFeel_V4::createSliderTextBox (slider));
    // The caller receives ownership of this box. The base box is only read for its settings, and
    // the unique_ptr deletes it when the function returns.
    auto* box = new SliderValueBox();
    box->setJustificationType (base->getJustificationType());
    box->setKeyboardType (juce::TextInputTarget::decimalKeyboard);
    box->setBorderSize (base->getBorderSize());
    box->setMinimumHorizontalScale (base->getMinimumHorizontalScale());
    // Only colours the base box has specified are copied. Unspecified ids still fall back to the
    // look and feel, as in the base box.
    const int copied[] { juce::Label::backgroundColourId, juce::Label::textColourId, juce::Label::outlineColourId,
                          juce::Label::backgroundWhenEditingColourId, juce::Label::textWhenEditingColourId,
                          juce::Label::outlineWhenEditingColourId, juce::TextEditor::backgroundColourId,
                          juce::TextEditor::textColourId, juce::TextEditor::highlightColourId,
                          juce::TextEditor::highlightedTextColourId, juce::TextEditor::outlineColourId,
                          juce::TextEditor::focusedOutlineColourId, juce::TextEditor::shadowColourId,
                          juce::CaretComponent::caretColourId };
    for (const int id : copied)
        if (base->isColourSpecified (id))
            box->setColour (id, base->findColour (id));
    // These come after the copies, so the box always has a 13 px regular font and no outline or
    // fill, whatever was copied.
    box->setFont (makeFont (13.0f, false));
    box->setColour (juce::Label::outlineColourId, juce::Colour (0x00000000u));
    box->setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000u));
    return box;
}

} // namespace tvp::ui
