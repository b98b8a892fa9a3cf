#include "TorvexContentPanel.h"

#include "AppPaths.h"
#include "EH.h"
#include "Exception.h"
#include "FileDialog.h"
#include "FileUtils.h"
#include "JuceUtils.h"
#include "KWindow.h"
#include "MidiManager.h"
#include "OrvikSystem.h"
#include "TIniFile.h"
#include "TMidiAliasManager.h"
#include "TorvexControls.h"
#include "TorvexLook.h"
#include "TorvexTexts.h"
#include "UString.h"

#include <vector>

using Vn::JuceStringFrom;
using Vn::KString;
using Vn::StringFrom;
using Vn::TorvexDumpModel;

namespace
{

constexpr int kSendWaitMs = 6000;
constexpr int kStepRowTop = 212;
constexpr int kStepRowPitch = 19;

// Opens the program selector's context menu on a right click (the selector itself opens its list
// on a left click only).
class ProgramMenuTrigger : public juce::MouseListener
{
public:
    explicit ProgramMenuTrigger(TorvexContentPanel& p) : panel(p) {}

    void mouseDown(const juce::MouseEvent& e) override
    {
        if (e.mods.isPopupMenu())
            panel.showProgramMenu();
    }

private:
    TorvexContentPanel& panel;
};

// The window's keys while no control of the panel has the focus (at start, before the first
// click or Tab; a click on the background gives the focus to the first control, as JUCE does):
// the shortcuts, and Tab into the panel's first control (Shift+Tab: its last).
class WindowKeys : public juce::KeyListener
{
public:
    explicit WindowKeys(TorvexContentPanel& p) : panel(p) {}

    bool keyPressed(const juce::KeyPress& key, juce::Component*) override
    {
        // Keys from inside the panel have already been offered to it.
        if (panel.hasKeyboardFocus(true))
            return false;
        if (key.getKeyCode() == juce::KeyPress::tabKey && !key.getModifiers().isCtrlDown())
        {
            const std::unique_ptr<juce::ComponentTraverser> traverser = panel.createKeyboardFocusTraverser();
            std::vector<juce::Component*> all = traverser->getAllComponents(&panel);
            if (all.empty())
                return false;
            (key.getModifiers().isShiftDown() ? all.back() : all.front())->grabKeyboardFocus();
            return true;
        }
        return panel.keyPressed(key);
    }

private:
    TorvexContentPanel& panel;
};

juce::NotificationType notification(bool dontNotify)
{
    return dontNotify ? juce::dontSendNotification : juce::sendNotification;
}

juce::String formatText(const char* format, const juce::String& a, const juce::String& b)
{
    return JuceStringFrom(Vn::UString::FormatS2(KString(format), StringFrom(a), StringFrom(b)));
}

} // namespace

TorvexContentPanel::TorvexContentPanel()
    : settingsPath(AppPaths::getSettingsFilePath()),
      documentsFolder(Vn::getMyDocumentsDirectory() + "/" + TorvexTexts::DocumentsSubfolder)
{
    // Also creates the MIDI manager, which from now on reads and writes its settings sections.
    Vn::MidiManager::instance()->iniFileEnabled = 1;
    model.setResourceFolderFunc([] { return AppPaths::getResourceFolder(); });
}

TorvexContentPanel::~TorvexContentPanel()
{
    if (windowWithKeys != nullptr)
        windowWithKeys->removeKeyListener(windowKeys.get());
    delete sendTimer;
    sendTimer = nullptr;
    // The controls go first, in creation order: the port selector listens to the MIDI layer,
    // which the shutdown below deletes.
    for (int i = 0; i < ownedControls.count(); ++i)
        delete ownedControls.get(i);
    ownedControls.clear();
    tooltips.reset();
    setLookAndFeel(nullptr);
    Vn::OrvikSystem::shutdown();
}

// ---- control factories

juce::Label* TorvexContentPanel::createLabel(int x, int y, int width, int height, const juce::String& text,
                                             bool small, const juce::Justification& justification)
{
    auto* label = new juce::Label("l", text);
    ownedControls.add(label);
    label->setFont(TorvexLook::labelFont(small));
    label->setJustificationType(justification);
    label->setEditable(false, false);
    label->setColour(juce::Label::textColourId, TorvexLook::text);
    label->setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    // A press and drag on a label moves the window, as on the background.
    label->addMouseListener(this, false);
    label->setBounds(x, y, width, height);
    addAndMakeVisible(label);
    return label;
}

juce::TextButton* TorvexContentPanel::createButton(const juce::String& text, int x, int y, int width, int height,
                                                   const juce::String& tooltip)
{
    auto* button = new TorvexButton("", tooltip);
    ownedControls.add(button);
    button->setButtonText(text);
    button->setBounds(x, y, width, height);
    button->setColour(juce::TextButton::buttonColourId, TorvexLook::button);
    button->setColour(juce::TextButton::buttonOnColourId, TorvexLook::buttonOn);
    button->setColour(juce::TextButton::textColourOffId, TorvexLook::text);
    button->setColour(juce::TextButton::textColourOnId, TorvexLook::text);
    addAndMakeVisible(button);
    button->addListener(this);
    return button;
}

juce::ComboBox* TorvexContentPanel::createComboBox(int x, int y, int width, int height,
                                                   const Vn::TorvexTableEntry* table, int count,
                                                   const juce::String& tooltip)
{
    auto* box = new TorvexAccessibleSelector<juce::ComboBox>("");
    ownedControls.add(box);
    box->setTooltip(tooltip);
    box->setBounds(x, y, width, height);
    addAndMakeVisible(box);
    box->addListener(this);
    applyComboBoxDesign(box);
    fillComboBox(box, table, count, false, false, -1, false);
    return box;
}

void TorvexContentPanel::fillComboBox(juce::ComboBox* box, const Vn::TorvexTableEntry* table, int count,
                                      bool keepPrevious, bool selectFirstIfNone, int value, bool dontNotify)
{
    if (box == nullptr)
        return;
    const int previous = getComboBoxValue(box);
    box->clear(notification(dontNotify));
    if (count > 0 && table != nullptr)
        for (int i = 0; i < count; ++i)
            box->addItem(table[i].text, table[i].value + 1);
    if (box->getNumItems() == 0)
        return;
    setComboBoxValue(box, value, dontNotify);
    if (box->getSelectedId() == 0 && keepPrevious)
        setComboBoxValue(box, previous, dontNotify);
    if (box->getSelectedId() == 0 && selectFirstIfNone)
        box->setSelectedItemIndex(0, notification(dontNotify));
}

void TorvexContentPanel::applyComboBoxDesign(juce::ComboBox* box)
{
    if (box == nullptr)
        return;
    box->setColour(juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    box->setColour(juce::ComboBox::textColourId, TorvexLook::text);
    box->setColour(juce::ComboBox::backgroundColourId, TorvexLook::selectorBackground);
    box->setColour(juce::ComboBox::buttonColourId, TorvexLook::selectorButton);
    box->setColour(juce::ComboBox::arrowColourId, TorvexLook::selectorArrow);
}

void TorvexContentPanel::enableComboBox(juce::ComboBox* box, bool enabled)
{
    if (box == nullptr)
        return;
    box->setColour(juce::ComboBox::backgroundColourId,
                   enabled ? TorvexLook::selectorBackground : TorvexLook::selectorDisabledBackground);
    box->setEnabled(enabled);
}

bool TorvexContentPanel::setComboBoxValue(juce::ComboBox* box, int value, bool dontNotify)
{
    if (box == nullptr)
        return false;
    const int id = value + 1;
    if (id == 0 || box->indexOfItemId(id) < 0)
    {
        box->setSelectedId(0, notification(dontNotify));
        return false;
    }
    box->setSelectedId(id, notification(dontNotify));
    return true;
}

int TorvexContentPanel::getComboBoxValue(juce::ComboBox* box)
{
    return box == nullptr ? -1 : box->getSelectedId() - 1;
}

// ---- the controls

void TorvexContentPanel::createComponents()
{
    using namespace Vn;
    KContentBase::createComponents();
    if (KWindow* w = KWindow::getInstance())
        w->setUsingNativeTitleBar(true);
    lookAndFeel = std::make_unique<TorvexLook::LookAndFeel>();
    setLookAndFeel(lookAndFeel.get());
    tooltips = std::make_unique<juce::TooltipWindow>(this, 700);

    midiPortBox = new TorvexAccessibleSelector<ComboBoxMidi>(TorvexTexts::PortSelectorName, false);
    midiPortBox->setBounds(131, 18, 215, 19);
    midiPortBox->setTooltip(TorvexTexts::PortTooltip);
    midiPortBox->addMidiListener(this);
    applyComboBoxDesign(midiPortBox);
    addAndMakeVisible(midiPortBox);
    ownedControls.add(midiPortBox);

    fileOpenButton = createButton(TorvexTexts::OpenText, 34, 15, 81, 25, TorvexTexts::OpenTooltip);
    fileSaveButton = createButton(TorvexTexts::SaveText, 34, 50, 81, 25, TorvexTexts::SaveTooltip);
    sendButton = createButton(TorvexTexts::SendText, 131, 50, 215, 25, TorvexTexts::SendTooltip);

    const juce::Justification left = juce::Justification::centredLeft;
    const juce::Justification right = juce::Justification::centredRight;
    programBox = createComboBox(24, 109, 114, 15, TorvexProgramTable, TorvexProgramCount, "");
    programTypeBox = createComboBox(24, 131, 184, 15, TorvexProgramTypeTable, TorvexProgramTypeCount, "");
    stepCountBox = createComboBox(277, 131, 99, 15, TorvexStepCountTable, TorvexStepCountCount, "");
    baseSettingBox = createComboBox(128, 163, 254, 15, TorvexBaseSettingTable, TorvexBaseSettingCount, "");
    baseSettingBox->setTextWhenNothingSelected(TorvexTexts::NotApplicable);
    createLabel(24, 163, 128 - 29, 15, TorvexTexts::BaseSettingLabel, false, right);
    durationBox = createComboBox(128, 184, 60, 15, TorvexTempoTable, TorvexTempoCount, "");
    durationBox->setTextWhenNothingSelected(TorvexTexts::NotAvailable);
    createLabel(24, 184, 128 - 29, 15, TorvexTexts::DurationLabel, false, right);
    for (int i = 0; i < TorvexDumpModel::StepsPerProgram; ++i)
    {
        const int y = kStepRowTop + kStepRowPitch * i;
        stepBoxes[i] = createComboBox(105, y, 354, 15, nullptr, 0, "");
        createLabel(39, y, 105 - 44, 15, juce::String::formatted(TorvexTexts::StepLabelFormat, i + 1), false, left);
    }
    midiChannelBox = createComboBox(217, 535, 46, 15, TorvexMIDIChannelTable, TorvexMIDIChannelCount, "");
    createLabel(24, 535, 217 - 29, 15, TorvexTexts::MidiChannelLabel, false, left);
    outputTypeBox = createComboBox(119, 555, 144, 15, TorvexOutputTypeTable, TorvexOutputTypeCount, "");
    createLabel(24, 555, 119 - 29, 15, TorvexTexts::OutputTypeLabel, false, left);
    loopPortamentoRateBox =
        createComboBox(283, 535, 202, 15, TorvexPortamentoRateLoopTable, TorvexPortamentoRateLoopCount, "");
    stepPortamentoRateBox =
        createComboBox(283, 555, 202, 15, TorvexPortamentoRateStepTable, TorvexPortamentoRateStepCount, "");

    const int width = preferredWidth != 0 ? preferredWidth : 500;
    createLabel(7, 580, 250, 24, TorvexTexts::FooterTitle, true, left);
    juce::Label* linkText = createLabel(267, 580, 130, 24, TorvexTexts::LinkText, true, left);
    createLabel(280, 580, width - 287, 24, TorvexTexts::Copyright, true, right);

    const juce::File guide(JuceStringFrom(AppPaths::getResourceFolder()) + "/" + TorvexTexts::UserGuideFile);
    linkButton = createLinkButton(juce::URL(guide).toString(false));
    linkButton->setBounds(linkText->getBounds());
    linkButton->setTooltip(guide.getFullPathName());
    ownedControls.add(linkButton);

    setUpAccess();
}

bool TorvexContentPanel::isInterestedInFileDrag(const juce::StringArray&)
{
    return true;
}

void TorvexContentPanel::buttonClicked(juce::Button* b)
{
    if (b == fileSaveButton)
        save();
    else if (b == fileOpenButton)
        load();
    else if (b == sendButton)
        send();
}

// ---- showing the document

int TorvexContentPanel::getCurrentProgram() const
{
    const int p = getComboBoxValue(programBox);
    return p >= 1 ? p : TorvexDumpModel::NoProgram;
}

namespace
{

// Byte k of the current program's block; -1 without a current program.
int blockByte(const TorvexDumpModel& model, int program, int k)
{
    const int offset = model.getProgramTemplateIndex(program, program);
    return offset < 0 ? -1 : model.getImage()[offset + k];
}

bool typeHasNoDuration(int type)
{
    return type == 1 || type == 3 || type == TorvexDumpModel::DifferentSettingsType;
}

} // namespace

void TorvexContentPanel::displayBaseSetting(int program)
{
    const int p = program < 1 ? getCurrentProgram() : program;
    if (getComboBoxValue(programTypeBox) == TorvexDumpModel::DifferentSettingsType)
        setComboBoxValue(baseSettingBox, -1, true);
    else
        setComboBoxValue(baseSettingBox, model.getBaseSetting(p), true);
}

void TorvexContentPanel::displayTempo()
{
    const int p = getCurrentProgram();
    if (typeHasNoDuration(blockByte(model, p, TorvexDumpModel::ProgramTypeIndex)))
        setComboBoxValue(durationBox, -1, true);
    else
        setComboBoxValue(durationBox, blockByte(model, p, TorvexDumpModel::DurationIndex), true);
}

void TorvexContentPanel::displayGlobalValues()
{
    const uint8_t* image = model.getImage();
    setComboBoxValue(loopPortamentoRateBox, image[TorvexDumpModel::LoopPortamentoRateOffset], true);
    setComboBoxValue(stepPortamentoRateBox, image[TorvexDumpModel::StepPortamentoRateOffset], true);
    setComboBoxValue(outputTypeBox, image[TorvexDumpModel::OutputTypeOffset], true);
    setComboBoxValue(midiChannelBox, image[TorvexDumpModel::MidiChannelOffset], true);
}

void TorvexContentPanel::displayProgramComponents()
{
    const int p = getCurrentProgram();
    if (p == TorvexDumpModel::NoProgram)
    {
        enableButtons();
        return;
    }
    setComboBoxValue(programTypeBox, blockByte(model, p, TorvexDumpModel::ProgramTypeIndex), true);
    displayBaseSetting(0);
    setComboBoxValue(stepCountBox, blockByte(model, p, TorvexDumpModel::StepCountIndex), true);
    displayTempo();
    displaySteps();
}

void TorvexContentPanel::displaySteps()
{
    using namespace Vn;
    const int p = getCurrentProgram();
    if (p == TorvexDumpModel::NoProgram)
        return;
    const int kind = getComboBoxValue(programTypeBox) == TorvexDumpModel::DifferentSettingsType
                         ? TorvexDumpModel::StepListDifferentSettings
                         : TorvexDumpModel::StepListPedal;
    // A step pair is (pedal value, setting) at block bytes 2 + 2i and 3 + 2i.
    const int firstByte = kind == TorvexDumpModel::StepListDifferentSettings ? 3 : 2;
    const int base = model.getBaseSetting(p);
    if (kind == stepListKind && base == stepListBaseSetting)
    {
        for (int i = 0; i < TorvexDumpModel::StepsPerProgram; ++i)
            setComboBoxValue(stepBoxes[i], blockByte(model, p, firstByte + 2 * i), true);
        return;
    }
    stepListKind = kind;
    stepListBaseSetting = base;
    const TorvexTableEntry* table = nullptr;
    int count = 0;
    if (kind == TorvexDumpModel::StepListDifferentSettings)
    {
        table = TorvexStepsDifferentSettingTable;
        count = TorvexStepsDifferentSettingCount;
    }
    else
    {
        // The list follows what the base-setting selector shows, not the stored value.
        if (baseSettingBox->getSelectedId() == 0 && baseSettingBox->getNumItems() > 0)
            baseSettingBox->setSelectedItemIndex(0, juce::dontSendNotification);
        const int row = baseSettingBox->getSelectedItemIndex();
        if (row >= 0 && row < TorvexBaseSettingStepCount)
        {
            table = TorvexBaseSettingStepTable[row].table;
            count = TorvexBaseSettingStepTable[row].count;
        }
    }
    for (int i = 0; i < TorvexDumpModel::StepsPerProgram; ++i)
        fillComboBox(stepBoxes[i], table, count, true, true, blockByte(model, p, firstByte + 2 * i), true);
}

void TorvexContentPanel::enableButtons()
{
    if (sendButton != nullptr)
        sendButton->setEnabled(!waiting && midiPortBox != nullptr && midiPortBox->getSelectedItemIndex() > 0);
    enableComboBox(programBox, true);
    const bool hasProgram = getCurrentProgram() != TorvexDumpModel::NoProgram;
    enableComboBox(programTypeBox, hasProgram);
    enableComboBox(stepCountBox, hasProgram);
    const int type = getComboBoxValue(programTypeBox);
    enableComboBox(baseSettingBox, hasProgram && type != TorvexDumpModel::DifferentSettingsType);
    enableComboBox(durationBox, hasProgram && !typeHasNoDuration(type));
    const int steps = getComboBoxValue(stepCountBox);
    for (int i = 0; i < TorvexDumpModel::StepsPerProgram; ++i)
        enableComboBox(stepBoxes[i], hasProgram && steps > i);
    enableComboBox(midiChannelBox, true);
    enableComboBox(loopPortamentoRateBox, true);
    enableComboBox(stepPortamentoRateBox, true);
}

void TorvexContentPanel::comboBoxChanged(juce::ComboBox* box)
{
    const int p = getCurrentProgram();
    const int v = getComboBoxValue(box);
    bool marksChanged = true;
    if (box == programBox)
    {
        displayProgramComponents();
        marksChanged = false;
    }
    else if (box == programTypeBox)
    {
        if (v >= 0)
            model.applyProgramValue(TorvexDumpModel::ProgramTypeIndex, v, p);
        displayTempo();
        displayBaseSetting(0);
        displaySteps();
    }
    else if (box == baseSettingBox)
    {
        model.resetSteps(-1, p);
        model.applyBaseSetting(v, -1, p);
        displaySteps();
    }
    else if (box == stepCountBox)
    {
        if (v >= 0)
            model.applyProgramValue(TorvexDumpModel::StepCountIndex, v, p);
    }
    else if (box == durationBox)
    {
        if (v >= 0)
            model.applyProgramValue(TorvexDumpModel::DurationIndex, v, p);
    }
    else
    {
        int step = -1;
        for (int i = 0; i < TorvexDumpModel::StepsPerProgram; ++i)
            if (box == stepBoxes[i])
                step = i;
        if (step >= 0)
        {
            if (v >= 0)
                model.applyStep(step, v, -1, p, stepListKind);
        }
        else
        {
            model.applyGlobalValues(getComboBoxValue(loopPortamentoRateBox), getComboBoxValue(stepPortamentoRateBox),
                                    getComboBoxValue(outputTypeBox), getComboBoxValue(midiChannelBox));
        }
    }
    if (marksChanged)
    {
        recordEdit();
        change(false);
    }
    enableButtons();
}

void TorvexContentPanel::OnComboBoxMidiChange(ComboBoxMidi*)
{
    enableButtons();
}

// ---- the document

juce::String TorvexContentPanel::getTitleText() const
{
    juce::String title = juce::String(TorvexTexts::AppName) + " - v" + TorvexTexts::AppVersion;
    const KString& file = model.getCurrentFile();
    if (file.length() > 0)
        title << " - " << JuceStringFrom(file.extractFileName());
    if (model.isDirty())
        title << " *";
    return title;
}

void TorvexContentPanel::updateTitle()
{
    if (KWindow* w = KWindow::getInstance())
        w->setName(getTitleText());
}

void TorvexContentPanel::change(bool alsoEnableButtons)
{
    if (model.change())
    {
        if (alsoEnableButtons)
            enableButtons();
        updateTitle();
    }
}

void TorvexContentPanel::unchange(bool alsoEnableButtons)
{
    if (model.unchange())
    {
        if (alsoEnableButtons)
            enableButtons();
        updateTitle();
    }
}

void TorvexContentPanel::showLoadedDump()
{
    // Another document: nothing of the previous one can be undone into it.
    history.reset(model);
    displayGlobalValues();
    if (programBox->getSelectedId() == 0 && programBox->getNumItems() > 0)
        programBox->setSelectedItemIndex(0, juce::dontSendNotification);
    displayProgramComponents();
    enableButtons();
}

void TorvexContentPanel::loadFromMem(const uint8_t* src, int length)
{
    const bool wasDirty = model.isDirty() != 0;
    model.loadFromMem(src, length); // throws, changing nothing, when refused
    showLoadedDump();
    // The title follows only the cleared dirty flag: the file it names is the caller's business.
    // At start a remembered file that is no dump is forgotten under a title that still names it.
    if (wasDirty)
        updateTitle();
}

void TorvexContentPanel::load(const juce::String& path)
{
    // The model reads and checks the file and takes it whole or not at all.
    model.load(StringFrom(path));
    showLoadedDump();
    updateTitle();
}

void TorvexContentPanel::save(const juce::String& path)
{
    model.save(StringFrom(path));
    history.markSaved(model);
    enableButtons();
    updateTitle();
}

bool TorvexContentPanel::saveQuestion()
{
    if (!model.isDirty())
        return true;
    int cancelled = 0;
    const bool yes = JuceUtils::Confirm(TorvexTexts::SaveQuestion, &cancelled);
    if (cancelled != 0)
        return false;
    if (yes)
        save();
    return true;
}

bool TorvexContentPanel::canQuit()
{
    return saveQuestion();
}

bool TorvexContentPanel::openWithMessages(const juce::String& path)
{
    try
    {
        load(path);
        return true;
    }
    catch (const Vn::Exception& e)
    {
        JuceUtils::ErrorDlg(formatText(TorvexTexts::ErrorLoading, path, juce::String::fromUTF8(e.what())));
        return false;
    }
}

void TorvexContentPanel::load()
{
    if (!saveQuestion())
        return;
    KString start = model.getCurrentFile();
    if (start.length() == 0)
        start = Vn::DirExists(documentsFolder) ? documentsFolder : Vn::getMyDocumentsDirectory();
    const KString path = Vn::askUserForFileDialog(TorvexTexts::OpenTitle, TorvexTexts::OpenPrompt,
                                                  TorvexTexts::FilePattern, TorvexTexts::FileTypeName, start, 0);
    if (path.length() > 0 && Vn::FileExists(path))
        openWithMessages(JuceStringFrom(path));
}

void TorvexContentPanel::save()
{
    KString start = model.getCurrentFile();
    if (start.length() == 0)
    {
        start = documentsFolder;
        if (!Vn::DirExists(start))
            Vn::ForceDirectories(start);
    }
    KString chosen = Vn::askUserForFileDialog(TorvexTexts::SaveTitle, TorvexTexts::SavePrompt,
                                              TorvexTexts::FilePattern, TorvexTexts::FileTypeName, start, 1);
    if (chosen.length() == 0)
        return;
    juce::String path = JuceStringFrom(chosen);
    // Compared with case on purpose: "settings.SYX" becomes "settings.SYX.syx".
    if (!path.endsWith(TorvexTexts::FileExtension))
        path << TorvexTexts::FileExtension;
    try
    {
        save(path);
    }
    catch (const Vn::Exception& e)
    {
        JuceUtils::ErrorDlg(formatText(TorvexTexts::ErrorSaving, path, juce::String::fromUTF8(e.what())));
    }
}

void TorvexContentPanel::filesDropped(const juce::StringArray& files, int, int)
{
    if (files.isEmpty())
        return;
    openOffered(files[0]);
}

void TorvexContentPanel::openOffered(const juce::String& path)
{
    if (juce::File(path).isDirectory())
    {
        JuceUtils::ErrorDlg(TorvexTexts::ErrorFolder);
        return;
    }
    if (!saveQuestion())
        return;
    openWithMessages(path);
}

juce::String TorvexContentPanel::fileFromCommandLine(const juce::String& commandLine)
{
    juce::StringArray args = juce::StringArray::fromTokens(commandLine, true);
    for (juce::String arg : args)
    {
        arg = arg.unquoted();
        if (arg.isNotEmpty() && !arg.startsWithChar('-'))
            return juce::File::getCurrentWorkingDirectory().getChildFile(arg).getFullPathName();
    }
    return {};
}

bool TorvexContentPanel::init(const juce::String& commandLine)
{
    if (!KContentBase::init(commandLine))
        return false;
    commandLineFile = fileFromCommandLine(commandLine);
    loadSettings();
    updateTitle();
    return true;
}

void TorvexContentPanel::start(bool b)
{
    using namespace Vn;
    KContentBase::start(b);
    kassert(TorvexProgramCount == 19);
    kassert(TorvexStepCountCount == 15);
    kassert(TorvexDefaultTemplateSize == 690);
    MidiManager::instance()->RefreshDevList(0, 0, 1);
    MidiManager::instance()->SetSuspended(0);

    if (commandLineFile.isNotEmpty())
    {
        // A file named on the command line replaces the remembered one, with the open flow's
        // checks and messages; when it cannot be opened the default template is shown.
        if (juce::File(commandLineFile).isDirectory())
            JuceUtils::ErrorDlg(TorvexTexts::ErrorFolder);
        else if (openWithMessages(commandLineFile))
            return;
        model.setCurrentFile(KString());
        updateTitle();
    }
    else
    {
        const KString remembered = model.getCurrentFile();
        if (remembered.length() > 0 && FileExists(remembered))
        {
            try
            {
                load(JuceStringFrom(remembered));
                return;
            }
            catch (const Exception&)
            {
                // Forgotten without a message: the default template follows.
                model.setCurrentFile(KString());
            }
        }
        // A remembered file that has gone stays current: the title names it and the next save
        // starts on its path.
    }
    try
    {
        loadFromMem(TorvexDefaultTemplate, TorvexDefaultTemplateSize);
    }
    catch (const Exception& e)
    {
        JuceUtils::ErrorDlg(juce::String::fromUTF8(e.what()));
        juce::JUCEApplicationBase::quit();
    }
}

void TorvexContentPanel::secondInstanceStarted(const juce::String& commandLine)
{
    if (KWindow* w = KWindow::getInstance())
    {
        w->setMinimised(false);
        w->toFront(true);
    }
    const juce::String path = fileFromCommandLine(commandLine);
    if (path.isNotEmpty())
        openOffered(path);
}

void TorvexContentPanel::close()
{
    delete sendTimer;
    sendTimer = nullptr;
    KContentBase::close();
    saveSettings();
}

void TorvexContentPanel::loadSettings()
{
    // A run killed while writing the settings left its temporary file in the settings folder.
    Vn::RemoveLeftoverTempFiles(settingsPath);
    Vn::TIniFile ini(settingsPath);
    ini.ReadFromFileNoException();
    JuceUtils::loadWindowPosFromIni(this, ini, preferredWidth, preferredHeight);
    model.setCurrentFile(ini.ReadString(TorvexTexts::SettingsSection, "File", KString()));
    documentsFolder = ini.ReadString(TorvexTexts::SettingsSection, "DocumentsDir", documentsFolder);
    Vn::MidiManager::instance()->loadFromIniFile(ini);
    Vn::TMidiAliasManager::instance()->loadFromIniFile(ini);
}

void TorvexContentPanel::saveSettings()
{
    Vn::TIniFile ini(settingsPath);
    ini.ReadFromFileNoException();
    JuceUtils::saveWindowPosToIni(this, ini);
    ini.WriteString(TorvexTexts::SettingsSection, "File", model.getCurrentFile());
    ini.WriteString(TorvexTexts::SettingsSection, "DocumentsDir", documentsFolder);
    Vn::MidiManager::instance()->saveToIniFile(ini);
    Vn::TMidiAliasManager::instance()->saveToIniFile(ini);
    ini.WriteToFile(); // a failure is not reported: the program is ending
}

// ---- sending

void TorvexContentPanel::send()
{
    uint8_t buffer[TorvexDumpModel::DumpSize];
    model.saveToMem(buffer, TorvexDumpModel::DumpSize);
    if (!JuceUtils::Confirm(TorvexTexts::SendQuestion))
        return;
    if (Vn::MidiManager::instance()->SendMessageAllDevs(buffer, TorvexDumpModel::DumpSize) == 0)
    {
        JuceUtils::ErrorDlg(TorvexTexts::SendError);
        return;
    }
    if (sendTimer == nullptr)
        sendTimer = Vn::CreateTimer(this, KString());
    sendTimer->SetInterval(kSendWaitMs);
    sendTimer->SetEnabled(1);
    waiting = true;
    sendButton->setButtonText(TorvexTexts::WaitingText);
    enableButtons();
}

void TorvexContentPanel::OnTimer()
{
    if (sendTimer != nullptr)
    {
        // Once per send.
        sendTimer->SetEnabled(0);
        waiting = false;
        const juce::MessageManagerLock lock;
        enableButtons();
    }
    if (sendButton != nullptr)
    {
        const juce::MessageManagerLock lock;
        sendButton->setButtonText(TorvexTexts::SendText);
    }
}

// ---- undo and redo

bool TorvexContentPanel::recordEdit()
{
    return history.record(model, getCurrentProgram()) != 0;
}

void TorvexContentPanel::undo()
{
    const int program = history.undo(model);
    if (program >= 0)
        showRestoredState(program);
}

void TorvexContentPanel::redo()
{
    const int program = history.redo(model);
    if (program >= 0)
        showRestoredState(program);
}

void TorvexContentPanel::showRestoredState(int program)
{
    // The step that was undone or redone is shown where it was made.
    if (program >= 1 && program != getCurrentProgram())
        setComboBoxValue(programBox, program, true);
    displayGlobalValues();
    displayProgramComponents();
    enableButtons();
    if (history.isAtSavedState())
        unchange(false);
    else
        change(false);
}

void TorvexContentPanel::selectProgram(int program)
{
    if (program < 1 || program > TorvexDumpModel::ProgramCount || program == getCurrentProgram())
        return;
    // Synchronously, as a user's choice arrives: comboBoxChanged shows the program.
    programBox->setSelectedId(program + 1, juce::sendNotificationSync);
}

// ---- keyboard

bool TorvexContentPanel::keyPressed(const juce::KeyPress& key)
{
    const juce::ModifierKeys mods = key.getModifiers();
    const int code = key.getKeyCode();
    if (mods.isAltDown())
        return false;
    if (!mods.isCtrlDown())
    {
        if (mods.isShiftDown() && code == juce::KeyPress::F10Key && programBox != nullptr &&
            programBox->hasKeyboardFocus(true))
        {
            showProgramMenu();
            return true;
        }
        return false;
    }
    // Letters arrive in either case, depending on Shift.
    const juce::juce_wchar letter =
        code < 256 ? juce::CharacterFunctions::toLowerCase((juce::juce_wchar)code) : 0;
    if (letter == 'z')
    {
        if (mods.isShiftDown())
            redo();
        else
            undo();
        return true;
    }
    if (mods.isShiftDown())
        return false;
    if (letter == 'y')
        redo();
    else if (letter == 'o')
        load();
    else if (letter == 's')
        save();
    else if (letter == 'q')
    {
        // The window's close request: the save question, then the end of the program.
        if (KWindow* w = KWindow::getInstance())
            w->closeButtonPressed();
        else
            canQuit();
    }
    else if (code == juce::KeyPress::returnKey)
    {
        // Exactly when the button could be pressed: a port chosen and not waiting.
        if (sendButton != nullptr && sendButton->isEnabled() && !waiting)
            send();
    }
    else if (code == juce::KeyPress::pageUpKey)
        selectProgram(getCurrentProgram() - 1);
    else if (code == juce::KeyPress::pageDownKey)
        selectProgram(getCurrentProgram() + 1);
    else
        return false;
    return true;
}

bool TorvexContentPanel::keyStateChanged(bool isKeyDown)
{
    // JUCE reports the menu key (X11 keysym 0xFF67) only as a key going down, never as a key
    // press; its code follows JUCE's numbering of the keys outside Latin-1, as F1Key does.
    const int menuKey = (juce::KeyPress::F1Key & ~0xFF) | 0x67;
    if (isKeyDown && programBox != nullptr && programBox->hasKeyboardFocus(true) &&
        juce::KeyPress::isKeyCurrentlyDown(menuKey))
    {
        showProgramMenu();
        return true;
    }
    return false;
}

// ---- the program selector's context menu

juce::PopupMenu TorvexContentPanel::createProgramMenu()
{
    const int p = getCurrentProgram();
    const bool hasProgram = p != TorvexDumpModel::NoProgram;
    juce::PopupMenu menu;
    menu.addItem(CopyProgramItem, TorvexTexts::CopyProgramText, hasProgram);
    menu.addItem(PasteProgramItem, juce::String::formatted(TorvexTexts::PasteProgramFormat, p),
                 hasProgram && hasCopiedProgram());
    menu.addItem(ResetProgramItem, TorvexTexts::ResetProgramText, hasProgram);
    return menu;
}

void TorvexContentPanel::showProgramMenu()
{
    if (programBox == nullptr)
        return;
    juce::Component::SafePointer<TorvexContentPanel> safe(this);
    createProgramMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(programBox),
                                      [safe](int item)
                                      {
                                          if (safe != nullptr)
                                              safe->programMenuItemChosen(item);
                                      });
}

void TorvexContentPanel::programMenuItemChosen(int item)
{
    const int p = getCurrentProgram();
    if (p == TorvexDumpModel::NoProgram)
        return;
    switch (item)
    {
    case CopyProgramItem:
        copiedProgram = Vn::TorvexProgramCopy::of(model, p);
        return;
    case PasteProgramItem:
        copiedProgram.pasteOver(model, p);
        break;
    case ResetProgramItem:
        try
        {
            Vn::TorvexProgramCopy::ofDefaultTemplate(p).pasteOver(model, p);
        }
        catch (const Vn::Exception& e)
        {
            JuceUtils::ErrorDlg(juce::String::fromUTF8(e.what()));
            return;
        }
        break;
    default:
        return;
    }
    displayProgramComponents();
    // Unlike a selector, a paste that changes nothing leaves the document unchanged.
    if (recordEdit())
        change(false);
    enableButtons();
}

// ---- access

void TorvexContentPanel::setUpAccess()
{
    using namespace TorvexTexts;
    setFocusContainerType(juce::Component::FocusContainerType::keyboardFocusContainer);
    midiPortBox->setTitle(PortSelectorName);
    programBox->setTitle(ProgramTitle);
    programTypeBox->setTitle(ProgramTypeTitle);
    stepCountBox->setTitle(StepCountTitle);
    baseSettingBox->setTitle(BaseSettingTitle);
    durationBox->setTitle(DurationTitle);
    for (int i = 0; i < TorvexDumpModel::StepsPerProgram; ++i)
        stepBoxes[i]->setTitle(juce::String::formatted(StepTitleFormat, i + 1));
    midiChannelBox->setTitle(MidiChannelTitle);
    outputTypeBox->setTitle(OutputTypeTitle);
    loopPortamentoRateBox->setTitle(LoopPortamentoRateTitle);
    stepPortamentoRateBox->setTitle(StepPortamentoRateTitle);
    // The buttons are called by their text (JUCE's default), so SEND is announced as waiting
    // while it waits; the link's own text is blank.
    linkButton->setTitle(LinkText);

    // Tab follows the layout row by row, left to right.
    std::vector<juce::Component*> order = {fileOpenButton, midiPortBox,    fileSaveButton,
                                           sendButton,     programBox,     programTypeBox,
                                           stepCountBox,   baseSettingBox, durationBox};
    for (juce::ComboBox* step : stepBoxes)
        order.push_back(step);
    for (juce::Component* c : {(juce::Component*)midiChannelBox, (juce::Component*)loopPortamentoRateBox,
                               (juce::Component*)outputTypeBox, (juce::Component*)stepPortamentoRateBox,
                               (juce::Component*)linkButton})
        order.push_back(c);
    for (size_t i = 0; i < order.size(); ++i)
    {
        order[i]->setWantsKeyboardFocus(true);
        order[i]->setExplicitFocusOrder(static_cast<int>(i) + 1);
    }

    programMenuTrigger = std::make_unique<ProgramMenuTrigger>(*this);
    programBox->addMouseListener(programMenuTrigger.get(), true);
    if (KWindow* w = KWindow::getInstance())
    {
        windowKeys = std::make_unique<WindowKeys>(*this);
        w->addKeyListener(windowKeys.get());
        windowWithKeys = w;
    }
}
