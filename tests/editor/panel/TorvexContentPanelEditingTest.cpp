// Editing one program at a time: what the selectors show, which of them apply to the shown
// program, and how each choice of the user changes the settings that a save or a send writes.

#include "PanelTestSupport.h"

#include <string>
#include <vector>

namespace
{

using Vn::TorvexDumpModel;

std::vector<std::string> texts(juce::ComboBox* box)
{
    std::vector<std::string> out;
    for (int i = 0; i < box->getNumItems(); ++i)
        out.push_back(box->getItemText(i).toStdString());
    return out;
}

std::vector<std::string> tableTexts(const Vn::TorvexTableEntry* table, int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(table[i].text);
    return out;
}

std::vector<std::string> stepsShown(TorvexContentPanel& panel)
{
    std::vector<std::string> out;
    for (juce::ComboBox* box : panel.stepBoxes())
        out.push_back(shown(box));
    return out;
}

std::vector<std::string> repeated(const std::string& text)
{
    return std::vector<std::string>(16, text);
}

} // namespace

TEST_F(PanelTest, BeforeADumpIsShownOnlyTheProgramAndDeviceWideSelectorsAreEnabled)
{
    makePanel();
    panel->createComponents();
    panel->enableButtons();
    EXPECT_TRUE(panel->programBox()->isEnabled());
    EXPECT_TRUE(panel->midiChannelBox()->isEnabled());
    EXPECT_TRUE(panel->outputTypeBox()->isEnabled());
    EXPECT_TRUE(panel->loopPortamentoRateBox()->isEnabled());
    EXPECT_TRUE(panel->stepPortamentoRateBox()->isEnabled());
    EXPECT_TRUE(panel->fileOpenButton()->isEnabled());
    EXPECT_TRUE(panel->fileSaveButton()->isEnabled());
    EXPECT_FALSE(panel->programTypeBox()->isEnabled());
    EXPECT_FALSE(panel->stepCountBox()->isEnabled());
    EXPECT_FALSE(panel->baseSettingBox()->isEnabled());
    EXPECT_FALSE(panel->durationBox()->isEnabled());
    for (juce::ComboBox* step : panel->stepBoxes())
        EXPECT_FALSE(step->isEnabled());
    EXPECT_FALSE(panel->sendButton()->isEnabled());
}

TEST_F(PanelTest, TheDefaultTemplateShowsProgramOneReadyToEdit)
{
    startPanel();
    EXPECT_EQ("Program 1", shown(panel->programBox()));
    EXPECT_EQ("Loop, No Portamento", shown(panel->programTypeBox()));
    EXPECT_EQ("16 Steps", shown(panel->stepCountBox()));
    EXPECT_EQ("Octave Up", shown(panel->baseSettingBox()));
    EXPECT_EQ("0.50", shown(panel->durationBox()));
    EXPECT_EQ(repeated("Unison"), stepsShown(*panel));
    EXPECT_EQ(tableTexts(Vn::TorvexStepsOctaveUpTable, Vn::TorvexStepsOctaveUpCount), texts(panel->stepBox(15)));
    EXPECT_EQ("fast Loop Portamento", shown(panel->loopPortamentoRateBox()));
    EXPECT_EQ("fast Step Portamento", shown(panel->stepPortamentoRateBox()));
    EXPECT_EQ("Whammy Only", shown(panel->outputTypeBox()));
    EXPECT_EQ("15", shown(panel->midiChannelBox()));

    for (juce::ComboBox* box : {panel->programBox(), panel->programTypeBox(), panel->stepCountBox(), panel->baseSettingBox(),
                                panel->durationBox(), panel->midiChannelBox(), panel->outputTypeBox(),
                                panel->loopPortamentoRateBox(), panel->stepPortamentoRateBox()})
        EXPECT_TRUE(box->isEnabled()) << box->getText();
    for (juce::ComboBox* step : panel->stepBoxes())
        EXPECT_TRUE(step->isEnabled());

    EXPECT_EQ("Torvex MIDI 5 - v2.0", title());
    EXPECT_FALSE(panel->getModel().isDirty());
    EXPECT_EQ(defaultTemplate(), composedDump(*panel));
}

TEST_F(PanelTest, TheProgramTypeDecidesWhichSelectorsApply)
{
    startPanel();
    const struct
    {
        const char* type;
        int value;
        bool baseSetting; // applies, else "[not applicable]"
        bool duration;    // applies, else "[n/a]"
    } cases[] = {
        {"Different Settings", 5, false, false}, {"Loop Portamento", 2, true, true},
        {"Step Portamento", 3, true, false},     {"Different Settings", 5, false, false},
        {"Step, No Portamento", 1, true, false}, {"Loop, No Portamento", 0, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        pick(panel->programTypeBox(), c.type);
        EXPECT_EQ(c.type, shown(panel->programTypeBox()));
        EXPECT_EQ(c.baseSetting, panel->baseSettingBox()->isEnabled());
        EXPECT_EQ(c.baseSetting ? "Octave Up" : "[not applicable]", shown(panel->baseSettingBox()));
        EXPECT_EQ(c.duration, panel->durationBox()->isEnabled());
        EXPECT_EQ(c.duration ? "0.50" : "[n/a]", shown(panel->durationBox()));
        EXPECT_EQ(c.baseSetting ? Vn::TorvexStepsOctaveUpCount : Vn::TorvexStepsDifferentSettingCount,
                  panel->stepBox(0)->getNumItems());
        for (juce::ComboBox* step : panel->stepBoxes())
            EXPECT_TRUE(step->isEnabled());
        EXPECT_EQ(c.value, composedDump(*panel)[blockStart(1) + 1]);
        EXPECT_EQ(37, composedDump(*panel)[blockStart(1) + 35]) << "the duration stays for every type";
    }
}

TEST_F(PanelTest, DifferentSettingsListsTheOnAndOffRowsForEveryStep)
{
    startPanel();
    pick(panel->programTypeBox(), "Different Settings");
    const std::vector<std::string> rows =
        tableTexts(Vn::TorvexStepsDifferentSettingTable, Vn::TorvexStepsDifferentSettingCount);
    ASSERT_EQ(42u, rows.size());
    for (juce::ComboBox* step : panel->stepBoxes())
    {
        EXPECT_EQ(rows, texts(step));
        EXPECT_EQ(Vn::TorvexStepsDifferentSettingTable[41].value + 1, step->getItemId(41));
    }
    // Loaded from pedal steps, every step starts as the base setting switched on.
    EXPECT_EQ(repeated("Octave Up - ON"), stepsShown(*panel));
}

TEST_F(PanelTest, TheStepCountEnablesThatManyStepSelectorsAndKeepsTheOthersValues)
{
    startPanel();
    pick(panel->stepBox(9), "Octave || +12 half steps");
    for (int n = 2; n <= 16; ++n)
    {
        SCOPED_TRACE(std::to_string(n) + " steps");
        pick(panel->stepCountBox(), std::to_string(n) + " Steps");
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(i < n, panel->stepBox(i)->isEnabled()) << "step " << i + 1;
        const Bytes dump = composedDump(*panel);
        EXPECT_EQ(n, dump[blockStart(1) + 34]);
        EXPECT_EQ(127, dump[blockStart(1) + 2 + 2 * 9]) << "step 10 keeps its value while hidden";
    }
}

TEST_F(PanelTest, OnlyChoicesThatEditMarkTheSettingsChanged)
{
    startPanel();
    pick(panel->programBox(), "Program 2");
    EXPECT_EQ("Program 2", shown(panel->programBox()));
    EXPECT_FALSE(panel->getModel().isDirty());
    EXPECT_EQ("Torvex MIDI 5 - v2.0", title());

    const struct
    {
        const char* what;
        juce::ComboBox* box;
        const char* text;
    } edits[] = {
        {"step", panel->stepBox(0), "5th || +7 half steps"},
        {"step count", panel->stepCountBox(), "8 Steps"},
        {"duration", panel->durationBox(), "1.03"},
        {"base setting", panel->baseSettingBox(), "4th Up"},
        {"program type", panel->programTypeBox(), "Step Portamento"},
        {"loop portamento rate", panel->loopPortamentoRateBox(), "slow Loop Portamento"},
        {"step portamento rate", panel->stepPortamentoRateBox(), "medium Step Portamento"},
        {"output type", panel->outputTypeBox(), "Whammy & Clock"},
        {"MIDI channel", panel->midiChannelBox(), "3"},
    };
    for (const auto& e : edits)
    {
        SCOPED_TRACE(e.what);
        // A fresh document each time.
        const Bytes dump = defaultTemplate();
        panel->loadFromMem(dump.data(), static_cast<int>(dump.size()));
        ASSERT_EQ("Torvex MIDI 5 - v2.0", title());
        pick(e.box, e.text);
        EXPECT_TRUE(panel->getModel().isDirty());
        EXPECT_EQ("Torvex MIDI 5 - v2.0 *", title());
    }
    pick(panel->programBox(), "Program 3");
    EXPECT_TRUE(panel->getModel().isDirty()) << "choosing a program does not undo the mark either";
}

TEST_F(PanelTest, AnotherBaseSettingResetsThePedalStepsAndRefillsTheLists)
{
    startPanel();
    pick(panel->stepBox(0), "2nd || +2 half steps");
    pick(panel->stepBox(5), "Octave || +12 half steps");

    pick(panel->baseSettingBox(), "2nd Up/3rd Up Harmony");
    EXPECT_EQ(tableTexts(Vn::TorvexSteps23HarmonyTable, Vn::TorvexSteps23HarmonyCount), texts(panel->stepBox(0)));
    EXPECT_EQ(repeated("2nd || +2 half steps"), stepsShown(*panel)) << "value 0, the list's first row";
    Bytes dump = composedDump(*panel);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(0, dump[blockStart(1) + 2 + 2 * i]) << "pedal of step " << i + 1;
        EXPECT_EQ(54, dump[blockStart(1) + 3 + 2 * i]) << "setting of step " << i + 1;
    }

    pick(panel->baseSettingBox(), "5th Up");
    EXPECT_EQ(tableTexts(Vn::TorvexSteps5UpTable, Vn::TorvexSteps5UpCount), texts(panel->stepBox(15)));
    EXPECT_EQ(repeated("Unison"), stepsShown(*panel));
    pick(panel->stepBox(2), "5th || +7 half steps");
    dump = composedDump(*panel);
    EXPECT_EQ(127, dump[blockStart(1) + 2 + 2 * 2]);
    EXPECT_EQ(44, dump[blockStart(1) + 3]);
    EXPECT_EQ(defaultTemplate()[blockStart(2) + 3], dump[blockStart(2) + 3]) << "other programs keep theirs";
}

// Programs 1 and 2 share kind and base setting, program 3 has another base setting, program 4
// is "Different Settings"; some stored pedal values are missing from their lists.
TEST_F(PanelTest, SwitchingProgramsReselectsOrRefillsTheStepLists)
{
    Bytes dump = defaultTemplate();
    dump[blockStart(1) + 2 + 2 * 1] = 11; // step 2: "Flat 2nd" with "Octave Up", missing with "5th Up"
    dump[blockStart(1) + 2 + 2 * 2] = 127;
    dump[blockStart(2) + 2] = 1; // step 1: in no list
    dump[blockStart(2) + 2 + 2 * 3] = 64;
    for (int i = 0; i < 16; ++i)
        dump[blockStart(3) + 3 + 2 * i] = 44; // "5th Up"
    dump[blockStart(3) + 2] = 35;
    dump[blockStart(3) + 2 + 2 * 1] = 5;
    dump[blockStart(3) + 2 + 2 * 2] = 5;
    dump[blockStart(4) + 1] = 5;
    for (int i = 0; i < 16; ++i)
        dump[blockStart(4) + 3 + 2 * i] = 74; // "Shallow Detune - OFF"
    startPanel();
    panel->loadFromMem(dump.data(), static_cast<int>(dump.size()));
    ASSERT_EQ("Program 1", shown(panel->programBox()));
    EXPECT_EQ("Flat 2nd || +1 half step", shown(panel->stepBox(1)));

    // Same kind and base setting: only re-selected; a value missing from the list shows nothing.
    pick(panel->programBox(), "Program 2");
    EXPECT_EQ(0, panel->stepBox(0)->getSelectedId());
    EXPECT_EQ("Unison", shown(panel->stepBox(1)));
    EXPECT_EQ("Flat 5th || +6 half steps", shown(panel->stepBox(3)));

    // Another base setting: refilled; a missing value shows the step's previous choice if the new
    // list has it, else the first row.
    pick(panel->programBox(), "Program 1");
    pick(panel->programBox(), "Program 3");
    EXPECT_EQ("5th Up", shown(panel->baseSettingBox()));
    EXPECT_EQ(tableTexts(Vn::TorvexSteps5UpTable, Vn::TorvexSteps5UpCount), texts(panel->stepBox(0)));
    EXPECT_EQ("2nd || +2 half steps", shown(panel->stepBox(0)));
    EXPECT_EQ("Unison", shown(panel->stepBox(1))) << "previous value 11 is not in the new list";
    EXPECT_EQ("5th || +7 half steps", shown(panel->stepBox(2))) << "previous value 127 is";

    // Another kind: the on/off list.
    pick(panel->programBox(), "Program 4");
    EXPECT_EQ("[not applicable]", shown(panel->baseSettingBox()));
    EXPECT_EQ(repeated("Shallow Detune - OFF"), stepsShown(*panel));

    EXPECT_FALSE(panel->getModel().isDirty());
    const Bytes composed = composedDump(*panel);
    EXPECT_EQ(1, composed[blockStart(2) + 2]) << "shown as nothing, stored as loaded";
    EXPECT_EQ(5, composed[blockStart(3) + 2 + 2 * 1]) << "shown as another row, stored as loaded";
    EXPECT_EQ(5, composed[blockStart(3) + 2 + 2 * 2]);
    EXPECT_EQ(dump, composed);
}

TEST_F(PanelTest, SwitchingTheTypeBackAndForthKeepsBothHalvesOfTheSteps)
{
    startPanel();
    pick(panel->stepBox(0), "2nd || +2 half steps");
    pick(panel->programTypeBox(), "Different Settings");
    pick(panel->stepBox(0), "Deep Detune - ON");
    Bytes dump = composedDump(*panel);
    EXPECT_EQ(0, dump[blockStart(1) + 2]) << "no pedal values in a Different Settings program";
    EXPECT_EQ(52, dump[blockStart(1) + 3]);

    pick(panel->programTypeBox(), "Loop Portamento");
    EXPECT_EQ("Octave Up", shown(panel->baseSettingBox()));
    EXPECT_EQ("2nd || +2 half steps", shown(panel->stepBox(0)));
    dump = composedDump(*panel);
    EXPECT_EQ(21, dump[blockStart(1) + 2]);
    EXPECT_EQ(43, dump[blockStart(1) + 3]) << "the base setting, not the step's effect";

    pick(panel->programTypeBox(), "Different Settings");
    EXPECT_EQ("Deep Detune - ON", shown(panel->stepBox(0)));
}

TEST_F(PanelTest, TheComposedDumpHoldsEveryChoiceOfTheUser)
{
    startPanel();
    pick(panel->programBox(), "Program 7");
    pick(panel->programTypeBox(), "Loop Portamento");
    pick(panel->durationBox(), "1.03");
    pick(panel->baseSettingBox(), "4th Up");
    pick(panel->stepBox(1), "2nd || +2 half steps");
    pick(panel->stepBox(4), "4th || +5 half steps");
    pick(panel->stepCountBox(), "5 Steps");
    pick(panel->programTypeBox(), "Step Portamento");

    pick(panel->programBox(), "Program 19");
    pick(panel->programTypeBox(), "Different Settings");
    pick(panel->stepBox(0), "Deep Detune - OFF");
    pick(panel->stepBox(15), "2nd Up/3rd Up Harmony - ON");

    pick(panel->loopPortamentoRateBox(), "slow Loop Portamento");
    pick(panel->stepPortamentoRateBox(), "medium Step Portamento");
    pick(panel->outputTypeBox(), "Whammy & Clock");
    pick(panel->midiChannelBox(), "3");

    Bytes expected = defaultTemplate();
    const int p7 = blockStart(7);
    expected[p7 + 1] = 3;
    expected[p7 + 35] = 57; // "1.03"
    expected[p7 + 34] = 5;
    for (int i = 0; i < 16; ++i)
        expected[p7 + 3 + 2 * i] = 45;
    expected[p7 + 2 + 2 * 1] = 50;
    expected[p7 + 2 + 2 * 4] = 127;
    const int p19 = blockStart(19);
    expected[p19 + 1] = 5;
    expected[p19 + 3] = 73;
    expected[p19 + 3 + 2 * 15] = 54;
    expected[685] = 45;
    expected[686] = 50;
    expected[687] = 5;
    expected[688] = 2;
    EXPECT_EQ(expected, composedDump(*panel));

    // Shown again as chosen.
    pick(panel->programBox(), "Program 7");
    EXPECT_EQ("Step Portamento", shown(panel->programTypeBox()));
    EXPECT_EQ("4th Up", shown(panel->baseSettingBox()));
    EXPECT_EQ("5 Steps", shown(panel->stepCountBox()));
    EXPECT_EQ("[n/a]", shown(panel->durationBox()));
    EXPECT_EQ("2nd || +2 half steps", shown(panel->stepBox(1)));
}
