#include "LayoutOverlay.h"

#include "PanelGeometry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace LayoutOverlay
{
namespace
{

// The editor's control colours and label fonts (mirrored here: the picture tool does not link
// the editor).
const juce::Colour selectorBackground{153, 153, 153};
const juce::Colour selectorButton{191, 191, 191};
const juce::Colour buttonColour{191, 191, 191};

std::unique_ptr<juce::Component> makeControl(const PanelGeometry::Control& c)
{
    using PanelGeometry::Kind;
    switch (c.kind)
    {
    case Kind::button:
    {
        auto b = std::make_unique<juce::TextButton>(c.sampleText);
        b->setColour(juce::TextButton::buttonColourId, buttonColour);
        b->setColour(juce::TextButton::buttonOnColourId, selectorBackground);
        b->setColour(juce::TextButton::textColourOffId, juce::Colours::black);
        b->setColour(juce::TextButton::textColourOnId, juce::Colours::black);
        return b;
    }
    case Kind::selector:
    {
        auto box = std::make_unique<juce::ComboBox>();
        box->setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
        box->setColour(juce::ComboBox::textColourId, juce::Colours::black);
        box->setColour(juce::ComboBox::backgroundColourId, selectorBackground);
        box->setColour(juce::ComboBox::buttonColourId, selectorButton);
        box->setColour(juce::ComboBox::arrowColourId, selectorBackground);
        box->addItem(c.sampleText, 1);
        box->setSelectedId(1, juce::dontSendNotification);
        return box;
    }
    case Kind::label:
    case Kind::smallLabel:
    {
        auto label = std::make_unique<juce::Label>("l", c.sampleText);
        label->setFont(juce::Font(juce::Font::getDefaultMonospacedFontName(),
                                  c.kind == Kind::smallLabel ? 10.0f : 13.0f, juce::Font::plain));
        label->setJustificationType(c.justification);
        label->setColour(juce::Label::textColourId, juce::Colours::black);
        label->setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        return label;
    }
    }
    return {};
}

} // namespace

juce::Image draw(const juce::Image& background)
{
    juce::LookAndFeel_V2 look;
    auto image = background.createCopy();
    juce::Graphics g(image);

    for (const auto& c : PanelGeometry::controls())
    {
        auto control = makeControl(c);
        control->setLookAndFeel(&look);
        control->setBounds(c.bounds);
        juce::Graphics::ScopedSaveState state(g);
        g.setOrigin(c.bounds.getPosition());
        g.reduceClipRegion(0, 0, c.bounds.getWidth(), c.bounds.getHeight());
        control->paintEntireComponent(g, true);
        control->setLookAndFeel(nullptr);
    }
    return image;
}

} // namespace LayoutOverlay
