/*
 * Paints the editor's controls over a copy of a background picture, without opening a window.
 * draw() walks the control list in PanelGeometry, has makeControl() build a short-lived JUCE
 * component for each entry, and paints that component at its layout position. A null component
 * means there is nothing to paint, and the loop moves on.
 */
#include "LayoutOverlay.h"

#include "PanelGeometry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace LayoutOverlay
{
namespace
{

// The top byte is the alpha: 0xff000000 is opaque black, 0x00000000 paints nothing.
juce::Colour colour(uint32_t argb)
{
    return juce::Colour(argb);
}

// A stand-in for the control in the panel's colours and fonts; null for the link, which draws
// nothing of its own over the footer's link text.
std::unique_ptr<juce::Component> makeControl(const Vn::TorvexControlLayout& c)
{
    namespace C = Vn::TorvexColours;
    using Vn::TorvexControlKind;
    switch (c.kind)
    {
    case TorvexControlKind::Button:
    {
        auto b = std::make_unique<juce::TextButton>(PanelGeometry::sampleText(c));
        b->setColour(juce::TextButton::buttonColourId, colour(C::Button));
        b->setColour(juce::TextButton::buttonOnColourId, colour(C::ButtonOn));
        b->setColour(juce::TextButton::textColourOffId, colour(C::Text));
        b->setColour(juce::TextButton::textColourOnId, colour(C::Text));
        return b;
    }
    case TorvexControlKind::PortSelector:
    case TorvexControlKind::Selector:
    {
        auto box = std::make_unique<juce::ComboBox>();
        box->setColour(juce::ComboBox::outlineColourId, colour(C::SelectorOutline));
        box->setColour(juce::ComboBox::textColourId, colour(C::Text));
        box->setColour(juce::ComboBox::backgroundColourId, colour(C::SelectorBackground));
        box->setColour(juce::ComboBox::buttonColourId, colour(C::SelectorButton));
        box->setColour(juce::ComboBox::arrowColourId, colour(C::SelectorArrow));
        // Item ids start at 1 because a JUCE combo box uses 0 for "nothing selected".
        box->addItem(PanelGeometry::sampleText(c), 1);
        box->setSelectedId(1, juce::dontSendNotification);
        return box;
    }
    case TorvexControlKind::Label:
    case TorvexControlKind::SmallLabel:
    {
        auto label = std::make_unique<juce::Label>("l", PanelGeometry::sampleText(c));
        label->setFont(juce::Font(juce::Font::getDefaultMonospacedFontName(),
                                  c.kind == TorvexControlKind::SmallLabel ? Vn::TorvexSmallFontSize
                                                                          : Vn::TorvexLabelFontSize,
                                  juce::Font::plain));
        label->setJustificationType(c.align == Vn::TorvexTextAlign::Right ? juce::Justification::centredRight
                                                                          : juce::Justification::centredLeft);
        label->setColour(juce::Label::textColourId, colour(C::Text));
        label->setColour(juce::Label::backgroundColourId, colour(C::LabelBackground));
        return label;
    }
    case TorvexControlKind::Link:
        return {};
    }
    return {};
}

} // namespace

juce::Image draw(const juce::Image& background)
{
    // Declared before the loop so that it outlives each control that points to it.
    juce::LookAndFeel_V2 look;
    // A juce::Image is a handle to shared pixels, so painting on a plain copy would change the
    // caller's picture.
    auto image = background.createCopy();
    juce::Graphics g(image);

    for (const auto& c : PanelGeometry::controls())
    {
        auto control = makeControl(c);
        if (control == nullptr)
            continue;
        const auto bounds = PanelGeometry::bounds(c);
        control->setLookAndFeel(&look);
        control->setBounds(bounds);
        // Origin and clip add up, so each control's changes are undone at the end of its pass.
        // Otherwise, after a control at (10, 20), one at (30, 40) would land at (40, 60).
        juce::Graphics::ScopedSaveState state(g);
        g.setOrigin(bounds.getPosition());
        g.reduceClipRegion(0, 0, bounds.getWidth(), bounds.getHeight());
        // Paints the child components too, such as the label that holds a combo box's text.
        control->paintEntireComponent(g, true);
        // Detached before the control is destroyed, so nothing still refers to the look when it
        // goes.
        control->setLookAndFeel(nullptr);
    }
    return image;
}

} // namespace LayoutOverlay
