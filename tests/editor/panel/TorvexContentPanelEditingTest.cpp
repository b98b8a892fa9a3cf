// The selectors on screen: a user's pick in a selector reaches the editor core, and after every
// kind of change each selector shows the core's rows, choice, text, enabled state and colour.
// The editing rules themselves are checked on the core (TorvexEditorRulesTest).

#include "PanelTestSupport.h"

#include <string>

TEST_F(PanelTest, BeforeADumpTheSelectorsAndButtonsShowTheCoresState)
{
    makePanel();
    panel->createComponents();
    panel->enableButtons();
    expectSelectorsShowTheCore(*panel);
    EXPECT_TRUE(panel->programBox()->isEnabled());
    EXPECT_TRUE(panel->midiChannelBox()->isEnabled());
    EXPECT_FALSE(panel->programTypeBox()->isEnabled());
    EXPECT_FALSE(panel->stepBox(0)->isEnabled());
    EXPECT_TRUE(panel->fileOpenButton()->isEnabled());
    EXPECT_TRUE(panel->fileSaveButton()->isEnabled());
    EXPECT_FALSE(panel->sendButton()->isEnabled());
}

TEST_F(PanelTest, PicksReachTheCoreAndEverySelectorFollowsIt)
{
    startPanel();
    expectSelectorsShowTheCore(*panel);
    const Vn::TorvexEditor& core = panel->getEditor();
    const struct
    {
        const char* what;
        int selector;
        const char* text;
        bool edits; // false: only another program shown
    } picks[] = {
        {"program", Vn::SelProgram, "Program 7", false},
        {"a type with a duration", Vn::SelProgramType, "Loop Portamento", true},
        {"duration", Vn::SelDuration, "1.03", true},
        {"base setting: the step lists refilled", Vn::SelBaseSetting, "4th Up", true},
        {"step 2", Vn::SelStep1 + 1, "2nd || +2 half steps", true},
        {"step count: the later steps disabled", Vn::SelStepCount, "5 Steps", true},
        {"a type without a duration", Vn::SelProgramType, "Step Portamento", true},
        {"another program", Vn::SelProgram, "Program 19", false},
        {"Different Settings: effects listed, no base setting", Vn::SelProgramType, "Different Settings",
         true},
        {"effect of step 16", Vn::SelStep16, "2nd Up/3rd Up Harmony - ON", true},
        {"loop portamento rate", Vn::SelLoopPortamentoRate, "slow Loop Portamento", true},
        {"step portamento rate", Vn::SelStepPortamentoRate, "medium Step Portamento", true},
        {"output type", Vn::SelOutputType, "Whammy & Clock", true},
        {"MIDI channel", Vn::SelMidiChannel, "3", true},
        {"back to the first program edited", Vn::SelProgram, "Program 7", false},
    };
    for (const auto& p : picks)
    {
        SCOPED_TRACE(p.what);
        const Bytes before = composedDump(*panel);
        pick(panel->selector(p.selector), p.text);
        EXPECT_EQ(p.text, std::string(core.shownText(p.selector).c_str())) << "the core took the pick";
        EXPECT_EQ(p.edits, before != composedDump(*panel));
        expectSelectorsShowTheCore(*panel);
    }
    EXPECT_EQ("[n/a]", shown(panel->durationBox()));
    EXPECT_FALSE(panel->stepBox(5)->isEnabled());
}

TEST_F(PanelTest, ValuesNoRowHasShowAsNothingOnScreen)
{
    Bytes dump = defaultTemplate();
    dump[blockStart(1) + 2] = 1; // step 1: a pedal value in no list
    dump[685] = 200;             // no such loop portamento rate
    dump[688] = 99;              // no such MIDI channel
    startPanel();
    panel->loadFromMem(dump.data(), static_cast<int>(dump.size()));
    expectSelectorsShowTheCore(*panel);
    EXPECT_EQ(0, panel->stepBox(0)->getSelectedId());
    EXPECT_EQ(0, panel->loopPortamentoRateBox()->getSelectedId());
    EXPECT_EQ(0, panel->midiChannelBox()->getSelectedId());
    EXPECT_EQ("Unison", shown(panel->stepBox(1)));
}
