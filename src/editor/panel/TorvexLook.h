#pragma once

#include "TorvexLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's colours and fonts on JUCE's controls, taken from the layout's data (TorvexLayout.h).
// Selectors are grey boxes with a lighter arrow button (the classic look, which draws that button;
// the flat looks draw the arrow straight onto the box, where the grey arrow would vanish), labels
// black monospaced text.
namespace TorvexLook
{

inline juce::Colour colour(uint32_t argb)
{
    return juce::Colour(argb);
}

inline juce::Font labelFont(bool small)
{
    return juce::Font(juce::Font::getDefaultMonospacedFontName(),
                      small ? Vn::TorvexSmallFontSize : Vn::TorvexLabelFontSize, juce::Font::plain);
}

// Enables or disables a selector; a disabled one has the lighter background.
inline void enableSelector(juce::ComboBox& box, bool enabled)
{
    // An enabled one takes the look's background; each change of a selector's colours rebuilds its
    // label, so an unchanged one is left alone.
    if (enabled)
        box.removeColour(juce::ComboBox::backgroundColourId);
    else
        box.setColour(juce::ComboBox::backgroundColourId, colour(Vn::TorvexColours::SelectorDisabledBackground));
    box.setEnabled(enabled);
}

// The look of the editor's window, its boxes and menus. It holds the colours of the panel's
// selectors, buttons and labels, so no control needs colours of its own (a colour set on a
// selector makes JUCE build the selector's text label anew).
class LookAndFeel : public juce::LookAndFeel_V2
{
public:
    LookAndFeel()
    {
        using namespace Vn::TorvexColours;
        setColour(juce::ComboBox::outlineColourId, colour(SelectorOutline));
        setColour(juce::ComboBox::textColourId, colour(Text));
        setColour(juce::ComboBox::backgroundColourId, colour(SelectorBackground));
        setColour(juce::ComboBox::buttonColourId, colour(SelectorButton));
        setColour(juce::ComboBox::arrowColourId, colour(SelectorArrow));
        setColour(juce::TextButton::buttonColourId, colour(Button));
        setColour(juce::TextButton::buttonOnColourId, colour(ButtonOn));
        setColour(juce::TextButton::textColourOffId, colour(Text));
        setColour(juce::TextButton::textColourOnId, colour(Text));
        setColour(juce::Label::textColourId, colour(Text));
        setColour(juce::Label::backgroundColourId, colour(LabelBackground));
    }

    // A selector's pop-up list draws its rows in the selector's own font, at the height of the
    // selector's text (JUCE's look draws them in its menu font, squeezed to a row's height / 1.3:
    // about 9 pixels under the 12.75-pixel text of a 15-pixel selector). Other menus keep
    // JUCE's look.
    void getIdealPopupMenuItemSizeWithOptions(const juce::String& text, bool isSeparator, int standardHeight,
                                              int& idealWidth, int& idealHeight,
                                              const juce::PopupMenu::Options& options) override
    {
        juce::ComboBox* box = selectorOf(options);
        if (box == nullptr || isSeparator)
        {
            juce::LookAndFeel_V2::getIdealPopupMenuItemSizeWithOptions(text, isSeparator, standardHeight, idealWidth,
                                                                       idealHeight, options);
            return;
        }
        const juce::Font font = getComboBoxFont(*box);
        idealHeight = standardHeight > 0 ? standardHeight : juce::roundToInt(font.getHeight() * 1.3f);
        // Room for the tick on the left and a margin on the right, as JUCE's rows have.
        idealWidth = font.getStringWidth(text) + 2 * idealHeight;
    }

    void drawPopupMenuItemWithOptions(juce::Graphics& g, const juce::Rectangle<int>& area, bool highlighted,
                                      const juce::PopupMenu::Item& item,
                                      const juce::PopupMenu::Options& options) override
    {
        juce::ComboBox* box = selectorOf(options);
        if (box == nullptr || item.isSeparator || item.subMenu != nullptr)
        {
            juce::LookAndFeel_V2::drawPopupMenuItemWithOptions(g, area, highlighted, item, options);
            return;
        }
        juce::Rectangle<int> r = area.reduced(1);
        if (highlighted)
        {
            g.setColour(findColour(juce::PopupMenu::highlightedBackgroundColourId));
            g.fillRect(r);
            g.setColour(findColour(juce::PopupMenu::highlightedTextColourId));
        }
        else
            g.setColour(item.colour != juce::Colour() ? item.colour : findColour(juce::PopupMenu::textColourId));
        if (!item.isEnabled)
            g.setOpacity(0.3f);
        const juce::Rectangle<float> tickArea = r.removeFromLeft(r.getHeight() * 5 / 4).reduced(3).toFloat();
        if (item.isTicked)
        {
            const juce::Path tick = getTickShape(1.0f);
            g.fillPath(tick, tick.getTransformToScaleToFit(tickArea, true));
        }
        r.removeFromRight(3);
        g.setFont(getComboBoxFont(*box));
        g.drawFittedText(item.text, r, juce::Justification::centredLeft, 1);
    }

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                              bool highlighted, bool down) override
    {
        juce::LookAndFeel_V2::drawButtonBackground(g, button, background, highlighted, down);
        // Without a frame a user moving through the window with Tab cannot see which button
        // Return or Space would press.
        if (button.hasKeyboardFocus(false))
        {
            g.setColour(colour(Vn::TorvexColours::FocusFrame));
            g.drawRoundedRectangle(button.getLocalBounds().toFloat().reduced(1.0f), 4.0f, 2.0f);
        }
    }

private:
    // The selector whose pop-up list the options are for, or null for another menu.
    static juce::ComboBox* selectorOf(const juce::PopupMenu::Options& options)
    {
        return dynamic_cast<juce::ComboBox*>(options.getTargetComponent());
    }
};

} // namespace TorvexLook
