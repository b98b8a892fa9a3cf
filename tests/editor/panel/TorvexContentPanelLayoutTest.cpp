// The panel's controls: what is created, in which order, where, with which texts, fonts and
// colours; the value tables in the selectors, and the core's state shown in them.

#include "PanelTestSupport.h"

#include "TorvexLook.h"
#include "TorvexTexts.h"

#include <string>
#include <vector>

namespace
{

using Vn::TorvexTableEntry;

// Compares the panel's controls with a written table of kinds, bounds, texts and looks, row by row
// in creation order. expectedLayout() builds the table from the panel's own pointers, so the panel
// must have created its components first, and expectControl() checks one row by its kind. Further
// tests compare the selectors with the core's value tables and check that refilling them notifies
// nobody. The last ones follow a selector's look: when its text label is rebuilt, and which
// colours it has while enabled or disabled.
const juce::Colour kGrey{153, 153, 153};
const juce::Colour kLightGrey{191, 191, 191};

// One control of the layout, in creation order.
struct Control
{
    // Chooses the branch of expectControl(), and with it which of the other fields are looked at.
    enum Kind
    {
        PortSelector,
        Button,
        Selector,
        Label,
        Link
    };
    Kind kind;
    juce::Component* expected; // the panel's field for it; null for labels
    // Given as x, y, width and height, relative to the panel.
    juce::Rectangle<int> bounds;
    std::string text;    // button and label text; a selector's text when nothing is selected
    std::string tooltip; // buttons and the port selector
    // True means a font height of 10, otherwise 13.
    bool small = false;  // labels
    juce::Justification justification = juce::Justification::centredLeft; // labels
};

std::vector<Control> expectedLayout(TorvexContentPanel& p, int width)
{
    const juce::Justification left = juce::Justification::centredLeft;
    const juce::Justification right = juce::Justification::centredRight;
    // Order matters, as rows are matched by index. A selector comes before the label that names
    // it, even where the label stands to its left.
    std::vector<Control> c = {
        {Control::PortSelector, p.midiPortBox(), {131, 18, 215, 19}, "", "select the MIDI port to which your device is connected"},
        {Control::Button, p.fileOpenButton(), {34, 15, 81, 25}, "file OPEN", "load setting from file"},
        {Control::Button, p.fileSaveButton(), {34, 50, 81, 25}, "file SAVE", "save setting to file"},
        {Control::Button, p.sendButton(), {131, 50, 215, 25}, "SEND", "send the settings to the device"},
        {Control::Selector, p.programBox(), {24, 109, 114, 15}, "", ""},
        {Control::Selector, p.programTypeBox(), {24, 131, 184, 15}, "", ""},
        {Control::Selector, p.stepCountBox(), {277, 131, 99, 15}, "", ""},
        {Control::Selector, p.baseSettingBox(), {128, 163, 254, 15}, "[not applicable]", ""},
        {Control::Label, nullptr, {24, 163, 99, 15}, "Base Setting:", "", false, right},
        {Control::Selector, p.durationBox(), {128, 184, 60, 15}, "[n/a]", ""},
        {Control::Label, nullptr, {24, 184, 99, 15}, "Duration (sec):", "", false, right},
    };
    for (int n = 1; n <= 16; ++n)
    {
        // The rows are 19 pixels apart and 15 high: step 1 lies at y 212 and step 16 at 212 + 19 *
        // 15 = 497, ending at 512, above the row at 535.
        const int y = 212 + 19 * (n - 1);
        c.push_back({Control::Selector, p.stepBox(n - 1), {105, y, 354, 15}, "", ""});
        c.push_back({Control::Label, nullptr, {39, y, 61, 15}, "Step " + std::to_string(n) + ":", "", false, left});
    }
    const std::vector<Control> tail = {
        {Control::Selector, p.midiChannelBox(), {217, 535, 46, 15}, "", ""},
        {Control::Label, nullptr, {24, 535, 188, 15}, "Whammy MIDI Base Channel:", "", false, left},
        {Control::Selector, p.outputTypeBox(), {119, 555, 144, 15}, "", ""},
        {Control::Label, nullptr, {24, 555, 90, 15}, "Output Type:", "", false, left},
        {Control::Selector, p.loopPortamentoRateBox(), {283, 535, 202, 15}, "", ""},
        {Control::Selector, p.stepPortamentoRateBox(), {283, 555, 202, 15}, "", ""},
        {Control::Label, nullptr, {7, 580, 250, 24}, "Torvex MIDI 5 - Programming Utility - v2.0", "", true, left},
        {Control::Label, nullptr, {267, 580, 130, 24}, TorvexTexts::LinkText, "", true, left},
        {Control::Label, nullptr, {280, 580, width - 287, 24}, TorvexTexts::Copyright, "", true, right},
        {Control::Link, p.linkButton(), {267, 580, 130, 24}, "", ""},
    };
    c.insert(c.end(), tail.begin(), tail.end());
    return c;
}

// Checks what holds for every control first, then what belongs to the row's kind. A fatal check
// inside returns from this function only, so the caller goes on with the next control.
void expectControl(TorvexContentPanel& panel, juce::Component* actual, const Control& row)
{
    EXPECT_EQ(row.bounds, actual->getBounds());
    EXPECT_EQ(&panel, actual->getParentComponent());
    EXPECT_TRUE(actual->isVisible());
    switch (row.kind)
    {
        case Control::PortSelector:
        {
            // The cast tests the class as well as giving access to it: a plain selector in the
            // port's place yields null.
            auto* box = dynamic_cast<ComboBoxMidi*>(actual);
            ASSERT_NE(nullptr, box);
            EXPECT_EQ(row.tooltip, box->getTooltip().toStdString());
            break;
        }
        case Control::Button:
        {
            auto* button = dynamic_cast<juce::TextButton*>(actual);
            ASSERT_NE(nullptr, button);
            EXPECT_EQ(row.text, button->getButtonText().toStdString());
            // SEND's tooltip says why it cannot be used: no port is chosen yet.
            EXPECT_EQ(button == panel.sendButton() ? TorvexTexts::SendTooltipNoPort : row.tooltip,
                      button->getTooltip().toStdString());
            EXPECT_EQ(kLightGrey, button->findColour(juce::TextButton::buttonColourId));
            EXPECT_EQ(kGrey, button->findColour(juce::TextButton::buttonOnColourId));
            EXPECT_EQ(juce::Colours::black, button->findColour(juce::TextButton::textColourOffId));
            EXPECT_EQ(juce::Colours::black, button->findColour(juce::TextButton::textColourOnId));
            break;
        }
        case Control::Selector:
        {
            auto* box = dynamic_cast<juce::ComboBox*>(actual);
            ASSERT_NE(nullptr, box);
            // The reverse of the port selector's check: an ordinary selector must not be of the
            // MIDI class.
            EXPECT_EQ(nullptr, dynamic_cast<ComboBoxMidi*>(actual));
            EXPECT_EQ("", box->getTooltip().toStdString());
            // An empty text in the row means that no placeholder is checked; only the base setting
            // and the duration have one in the table.
            if (!row.text.empty())
            {
                EXPECT_EQ(row.text, box->getTextWhenNothingSelected().toStdString());
            }
            break;
        }
        case Control::Label:
        {
            auto* label = dynamic_cast<juce::Label*>(actual);
            ASSERT_NE(nullptr, label);
            // All labels carry the same name, so a label can be told apart only by its text or
            // place.
            EXPECT_EQ("l", label->getName().toStdString());
            EXPECT_EQ(row.text, label->getText().toStdString());
            const juce::Font font = label->getFont();
            EXPECT_EQ(juce::Font::getDefaultMonospacedFontName(), font.getTypefaceName());
            EXPECT_FLOAT_EQ(row.small ? 10.0f : 13.0f, font.getHeight());
            EXPECT_FALSE(font.isBold() || font.isItalic() || font.isUnderlined());
            EXPECT_EQ(row.justification, label->getJustificationType());
            EXPECT_FALSE(label->isEditableOnSingleClick());
            EXPECT_FALSE(label->isEditableOnDoubleClick());
            EXPECT_EQ(juce::Colours::black, label->findColour(juce::Label::textColourId));
            // With no fill of its own, a label lets what the panel paints behind it show through.
            EXPECT_EQ(juce::Colours::transparentBlack, label->findColour(juce::Label::backgroundColourId));
            break;
        }
        case Control::Link:
            EXPECT_NE(nullptr, dynamic_cast<juce::HyperlinkButton*>(actual));
            break;
    }
}

// Counts the notifications a selector sends. One object can listen to many selectors, since only
// the total matters.
class CountingListener final : public juce::ComboBox::Listener
{
public:
    void comboBoxChanged(juce::ComboBox*) override { ++calls; }
    int calls = 0;
};

// Runs every message posted so far: a notification sent asynchronously before it has run after.
void runPostedMessages()
{
    bool ran = false;
    // Messages run in the order in which they were posted, so once this one has run, those posted
    // before it have too.
    juce::MessageManager::callAsync([&ran] { ran = true; });
    ASSERT_TRUE(pumpUntil([&] { return ran; }, 5000));
}

} // namespace

// The program's picture is 500 x 610; without one the panel keeps 365 x 255 (below).
TEST_F(PanelTest, EveryControlIsCreatedInOrderAtItsPlaceWithItsTextsAndLooks)
{
    // makePanel() is used here instead of startPanel(), so that the preferred size can be set
    // before the controls are created.
    makePanel();
    panel->setPreferredBounds(500, 610);
    panel->createComponents();

    const std::vector<Control> layout = expectedLayout(*panel, 500);
    // Equal lengths are required before the loop, which uses one index for both lists.
    ASSERT_EQ(layout.size(), static_cast<size_t>(panel->getControls().size()));
    for (size_t i = 0; i < layout.size(); ++i)
    {
        SCOPED_TRACE("control " + std::to_string(i) + " (" + layout[i].text + ")");
        juce::Component* actual = panel->getControls()[i];
        // Labels have no field in the panel, so their rows hold null and are known only by place
        // and content.
        if (layout[i].expected != nullptr)
        {
            EXPECT_EQ(layout[i].expected, actual);
        }
        expectControl(*panel, actual, layout[i]);
    }
}

TEST_F(PanelTest, WithoutABackgroundPictureThePanelKeepsItsSmallSize)
{
    makePanel();
    panel->createComponents();
    EXPECT_FALSE(panel->hasBackground());
    EXPECT_EQ(365, panel->getPreferredWidth());
    EXPECT_EQ(255, panel->getPreferredHeight());
    // The copyright label is sized from the preferred width.
    juce::Component* copyright = panel->getControls()[panel->getControls().size() - 2];
    // The label shrinks to 365 - 287 = 78 pixels and ends at 358, again 7 before the right edge.
    // Its place at y 580 does not change, although the panel is only 255 high.
    EXPECT_EQ(juce::Rectangle<int>(280, 580, 365 - 287, 24), copyright->getBounds());
}

TEST_F(PanelTest, SelectorsListTheirTableWithIdsOfValuePlusOne)
{
    makePanel();
    panel->createComponents();
    using namespace Vn;
    // Each row ties a selector to the core's table and its length, so a selector given another
    // table's entries fails by text, id or count.
    const struct
    {
        const char* name;
        juce::ComboBox* box;
        const TorvexTableEntry* table;
        int count;
    } selectors[] = {
        {"program", panel->programBox(), TorvexProgramTable, TorvexProgramCount},
        {"program type", panel->programTypeBox(), TorvexProgramTypeTable, TorvexProgramTypeCount},
        {"step count", panel->stepCountBox(), TorvexStepCountTable, TorvexStepCountCount},
        {"base setting", panel->baseSettingBox(), TorvexBaseSettingTable, TorvexBaseSettingCount},
        {"duration", panel->durationBox(), TorvexTempoTable, TorvexTempoCount},
        {"MIDI channel", panel->midiChannelBox(), TorvexMIDIChannelTable, TorvexMIDIChannelCount},
        {"output type", panel->outputTypeBox(), TorvexOutputTypeTable, TorvexOutputTypeCount},
        {"loop portamento rate", panel->loopPortamentoRateBox(), TorvexPortamentoRateLoopTable,
         TorvexPortamentoRateLoopCount},
        {"step portamento rate", panel->stepPortamentoRateBox(), TorvexPortamentoRateStepTable,
         TorvexPortamentoRateStepCount},
    };
    for (const auto& s : selectors)
    {
        SCOPED_TRACE(s.name);
        // A wrong count ends the test before the loop asks for rows that do not exist.
        ASSERT_EQ(s.count, s.box->getNumItems());
        for (int k = 0; k < s.count; ++k)
        {
            // JUCE uses id 0 for no selection, so a table value of 0 has to become id 1. The value
            // is read from the row and not taken from k, which lets values differ from the row
            // number.
            EXPECT_EQ(s.table[k].value + 1, s.box->getItemId(k)) << "row " << k;
            EXPECT_EQ(std::string(s.table[k].text), s.box->getItemText(k).toStdString()) << "row " << k;
        }
        EXPECT_EQ(0, s.box->getSelectedId()) << "nothing is selected before a dump is shown";
    }
    for (juce::ComboBox* step : panel->stepBoxes())
        EXPECT_EQ(0, step->getNumItems()) << "the step lists are filled when a program is shown";
}

TEST_F(PanelTest, SelectorsShowTheCoresRowsAndChoicesWithoutNotifying)
{
    startPanel();
    CountingListener listener;
    // The same listener is put on all step selectors and on the base setting, but not on the
    // program type, whose change is the user's own.
    for (juce::ComboBox* step : panel->stepBoxes())
        step->addListener(&listener);
    panel->baseSettingBox()->addListener(&listener);

    // "Different Settings": the step selectors are refilled with the effects, the base setting
    // shows nothing; none of it reaches the listeners as a user's choice would.
    pick(panel->programTypeBox(), "Different Settings");
    // A combo box can notify asynchronously. Reading the count without running the posted messages
    // could miss such a call and pass wrongly.
    runPostedMessages();
    EXPECT_EQ(0, listener.calls);
    expectSelectorsShowTheCore(*panel);
    EXPECT_EQ("[not applicable]", shown(panel->baseSettingBox()));
    EXPECT_EQ("[n/a]", shown(panel->durationBox()));

    // The listener is a local object and the panel outlives it, so it must be taken off before the
    // test returns.
    for (juce::ComboBox* step : panel->stepBoxes())
        step->removeListener(&listener);
    panel->baseSettingBox()->removeListener(&listener);
}

namespace
{

// A look that names the text labels it builds for selectors.
struct NamingLook : juce::LookAndFeel_V2
{
    explicit NamingLook(juce::String n) : name(std::move(n)) {}
    juce::Label* createComboBoxTextBox(juce::ComboBox& box) override
    {
        // The base class still builds the label; only the name is added, so that a test can see
        // which look made it.
        juce::Label* label = juce::LookAndFeel_V2::createComboBoxTextBox(box);
        label->setName(name);
        return label;
    }
    juce::String name;
};

// Relies on JUCE keeping a combo box's text in a child label. Returns the first such child, or
// null if there is none.
juce::Label* textLabelOf(juce::ComboBox& box)
{
    for (juce::Component* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

} // namespace

TEST(TorvexSelectorLabel, BuiltAnewWhenItsLookChangesAndOnlyThen)
{
    // Declared before the components, so the looks are destroyed after them.
    NamingLook a("a"), b("b");
    juce::Component window, panel, other;
    panel.setLookAndFeel(&a);
    other.setLookAndFeel(&b);
    TorvexAccessibleSelector<juce::ComboBox> box("");
    box.addItem("One", 1);
    box.setSelectedId(1, juce::dontSendNotification);

    // The selector has no look of its own and takes the one of its parent, here a.
    panel.addChildComponent(box);
    // The pointer is kept, because the name alone could not tell an untouched label from one built
    // again by the same look.
    juce::Label* built = textLabelOf(box);
    ASSERT_NE(nullptr, built);
    EXPECT_EQ(juce::String("a"), built->getName());
    // The panel placed in a window: the selector's parents changed, its look did not.
    window.addChildComponent(panel);
    EXPECT_EQ(built, textLabelOf(box));
    // Under another look it is built by that look, and still shows the choice.
    other.addChildComponent(box);
    ASSERT_NE(nullptr, textLabelOf(box));
    EXPECT_EQ(juce::String("b"), textLabelOf(box)->getName());
    // A rebuilt label starts without the old one's content, so the chosen text has to be carried
    // over.
    EXPECT_EQ(juce::String("One"), box.getText());
    // The look of a parent changed: JUCE tells the selector directly.
    other.setLookAndFeel(&a);
    EXPECT_EQ(juce::String("a"), textLabelOf(box)->getName());

    // Parents and looks are released by hand before the locals go away: a look must not be
    // destroyed while a component still refers to it.
    other.removeChildComponent(&box);
    window.removeChildComponent(&panel);
    panel.setLookAndFeel(nullptr);
    other.setLookAndFeel(nullptr);
}

TEST_F(PanelTest, SelectorColoursShowWhetherTheSelectorCanBeUsed)
{
    // The colours come from the panel's look, and a selector has none of its own while enabled.
    TorvexLook::LookAndFeel look;
    juce::ComboBox box;
    box.setLookAndFeel(&look);
    // An enabled selector stores no colour of its own, so the grey found below can only come from
    // the look.
    EXPECT_FALSE(box.isColourSpecified(juce::ComboBox::backgroundColourId));
    EXPECT_EQ(juce::Colours::transparentBlack, box.findColour(juce::ComboBox::outlineColourId));
    EXPECT_EQ(juce::Colours::black, box.findColour(juce::ComboBox::textColourId));
    EXPECT_EQ(kGrey, box.findColour(juce::ComboBox::backgroundColourId));
    EXPECT_EQ(kLightGrey, box.findColour(juce::ComboBox::buttonColourId));
    EXPECT_EQ(kGrey, box.findColour(juce::ComboBox::arrowColourId));

    // Disabling changes the background as well as the enabled state, so it shows without the user
    // trying the selector.
    TorvexLook::enableSelector(box, false);
    EXPECT_FALSE(box.isEnabled());
    EXPECT_EQ(kLightGrey, box.findColour(juce::ComboBox::backgroundColourId));
    TorvexLook::enableSelector(box, true);
    EXPECT_TRUE(box.isEnabled());
    EXPECT_EQ(kGrey, box.findColour(juce::ComboBox::backgroundColourId));
    // Enabling must remove the selector's own colour, not store grey in it. A stored grey would
    // pass the check above but hide the look's colour from then on.
    EXPECT_FALSE(box.isColourSpecified(juce::ComboBox::backgroundColourId));
    box.setLookAndFeel(nullptr);

    // The panel's own selectors, by the editing rules: with two steps the third step is off.
    startPanel();
    EXPECT_EQ(kGrey, panel->midiPortBox()->findColour(juce::ComboBox::backgroundColourId));
    // stepBox() counts from 0, so with two steps index 1 is the last usable selector and index 2
    // the first one switched off.
    pick(panel->stepCountBox(), "2 Steps");
    EXPECT_TRUE(panel->stepBox(1)->isEnabled());
    EXPECT_EQ(kGrey, panel->stepBox(1)->findColour(juce::ComboBox::backgroundColourId));
    EXPECT_FALSE(panel->stepBox(2)->isEnabled());
    EXPECT_EQ(kLightGrey, panel->stepBox(2)->findColour(juce::ComboBox::backgroundColourId));
}
