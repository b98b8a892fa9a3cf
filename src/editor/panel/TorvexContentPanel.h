#pragma once

#include "ComboBoxMidi.h"
#include "KContentBase.h"
#include "KList.h"
#include "KString.h"
#include "TTimer.h"
#include "TorvexDumpModel.h"
#include "TorvexEditHistory.h"
#include "TorvexProgramCopy.h"
#include "TorvexTables.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The editor's window content: one fixed layout of buttons, selectors and labels over the
// background picture. The user picks the MIDI output port, opens, saves and sends a settings
// dump, and edits one program at a time plus the four device-wide settings.
//
// A thin client: the 690-byte image, the base settings, the current file and the dirty flag
// live in the model (TorvexDumpModel); the panel keeps what is on screen (the selectors, the
// current program, which list the step selectors show) and passes it to the model.
//
// The controls are children of the panel and owned by the owned-controls list (created in
// createComponents, deleted by the destructor in creation order, before the MIDI layer shuts
// down). Everything runs on the message thread; every question, error box and file chooser goes
// through the dialog seam (ModalDialogs.h).
//
// On top of that: an undo history of the document's data (TorvexEditHistory; every data change
// records one step, a load starts a new history), keyboard shortcuts that run the same flows as
// the buttons, a context menu on the program selector to copy, paste and reset whole programs,
// and screen-reader titles and a Tab order that follow the layout.
class TorvexContentPanel : public KContentBase,
                           public juce::Button::Listener,
                           public juce::ComboBox::Listener,
                           public juce::FileDragAndDropTarget,
                           public ComboBoxMidiListener,
                           public Vn::TTimerListener
{
public:
    TorvexContentPanel();
    ~TorvexContentPanel() override;

    // ---- life cycle (KContentBase)
    void createComponents() override;
    // Reads the settings file (window position, last file, documents folder, MIDI setup) and
    // sets the title. A .syx file named on the command line is remembered and opened by start.
    bool init(const juce::String& commandLine) override;
    // Refreshes and resumes the MIDI layer, then loads the file named on the command line, the
    // remembered file or the default template.
    void start(bool) override;
    // The save question; false when the user cancels.
    bool canQuit() override;
    // Stops the send timer and writes the settings file.
    void close() override;
    void enableButtons() override;
    // A later start of the program handed its command line over: asks the save question and
    // opens the file it names.
    void secondInstanceStarted(const juce::String& commandLine) override;

    // ---- drag and drop, controls
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    void buttonClicked(juce::Button* b) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void OnComboBoxMidiChange(ComboBoxMidi* box) override;
    // The send timer: the device has had its six seconds.
    void OnTimer() override;

    // ---- control factories and helpers
    juce::Label* createLabel(int x, int y, int width, int height, const juce::String& text, bool small,
                             const juce::Justification& justification);
    juce::TextButton* createButton(const juce::String& text, int x, int y, int width, int height,
                                   const juce::String& tooltip);
    juce::ComboBox* createComboBox(int x, int y, int width, int height, const Vn::TorvexTableEntry* table, int count,
                                   const juce::String& tooltip);
    // Refills box from table (item id = value + 1) and selects value; see the .cpp for the rules.
    static void fillComboBox(juce::ComboBox* box, const Vn::TorvexTableEntry* table, int count, bool keepPrevious,
                             bool selectFirstIfNone, int value, bool dontNotify);
    static void applyComboBoxDesign(juce::ComboBox* box);
    static void enableComboBox(juce::ComboBox* box, bool enabled);
    // Selects value (id value + 1); false and nothing selected when no item has it.
    static bool setComboBoxValue(juce::ComboBox* box, int value, bool dontNotify);
    // The selected value (id - 1); -1 when nothing is selected or for a null box.
    static int getComboBoxValue(juce::ComboBox* box);

    // ---- showing the document
    void displayProgramComponents();
    void displaySteps();
    void displayBaseSetting(int program);
    void displayTempo();
    void displayGlobalValues();

    // ---- the document
    void updateTitle();
    void change(bool alsoEnableButtons);
    void unchange(bool alsoEnableButtons);
    // The file-open and file-save flows of the buttons.
    void load();
    void save();
    // Load or save one file; throw Vn::Exception with the model's message.
    void load(const juce::String& path);
    void save(const juce::String& path);
    // Loads a dump from memory and shows it; throws when it is refused.
    void loadFromMem(const uint8_t* src, int length);
    bool saveQuestion();
    void loadSettings();
    void saveSettings();

    // ---- sending
    void send();

    // ---- undo and redo
    // Restore the document before the last edit / after the last undone edit, show the program
    // it was made in, and set the dirty flag: clear exactly when the restored data is the data
    // last loaded or saved. Nothing without such a step.
    void undo();
    void redo();
    const Vn::TorvexEditHistory& getHistory() const { return history; }

    // ---- keyboard
    // The shortcuts (Ctrl+Z, Ctrl+Shift+Z, Ctrl+Y, Ctrl+O, Ctrl+S, Ctrl+Q, Ctrl+Return,
    // Ctrl+Page Up/Down, Shift+F10 on the program selector). Keys the focused control does not
    // use arrive here; the window forwards the keys it gets while no control has the focus.
    bool keyPressed(const juce::KeyPress& key) override;
    // The menu key on the focused program selector opens its context menu.
    bool keyStateChanged(bool isKeyDown) override;

    // ---- the program selector's context menu
    enum ProgramMenuItem
    {
        CopyProgramItem = 1,
        PasteProgramItem,
        ResetProgramItem,
    };
    // The menu for the current program: "Copy program", "Paste over program N" (enabled once a
    // program was copied) and "Reset program to the default template's"; all disabled without a
    // current program.
    juce::PopupMenu createProgramMenu();
    // Opens the menu at the program selector (right click, Shift+F10); the choice runs
    // programMenuItemChosen.
    void showProgramMenu();
    // Runs a menu item; 0 (the menu closed without a choice) does nothing.
    void programMenuItemChosen(int item);
    bool hasCopiedProgram() const { return copiedProgram.valid != 0; }

    // ---- state for tests and the window
    Vn::TorvexDumpModel& getModel() { return model; }
    int getCurrentProgram() const;
    juce::String getTitleText() const;
    bool isWaiting() const { return waiting; }
    const Vn::KString& getSettingsFilePath() const { return settingsPath; }
    const Vn::KString& getDocumentsFolder() const { return documentsFolder; }
    Vn::TTimer* getSendTimer() const { return sendTimer; }

    juce::HyperlinkButton* linkButton = nullptr;
    juce::TextButton* fileOpenButton = nullptr;
    juce::TextButton* fileSaveButton = nullptr;
    juce::TextButton* sendButton = nullptr;
    juce::ComboBox* programBox = nullptr;
    juce::ComboBox* programTypeBox = nullptr;
    juce::ComboBox* stepCountBox = nullptr;
    juce::ComboBox* baseSettingBox = nullptr;
    juce::ComboBox* durationBox = nullptr;
    juce::ComboBox* stepBoxes[16] = {};
    juce::ComboBox* midiChannelBox = nullptr;
    juce::ComboBox* outputTypeBox = nullptr;
    juce::ComboBox* loopPortamentoRateBox = nullptr;
    juce::ComboBox* stepPortamentoRateBox = nullptr;
    Vn::KList<juce::Component*> ownedControls;
    ComboBoxMidi* midiPortBox = nullptr;

private:
    // The file a start or a second start was given, if its argument names one.
    static juce::String fileFromCommandLine(const juce::String& commandLine);
    // The open flow's last steps for one path: the model's checks, the error box, the display.
    // true when the file was loaded.
    bool openWithMessages(const juce::String& path);
    // A file offered by a drop or by a later start of the program: a folder is refused before any
    // question, then the save question, then the open flow.
    void openOffered(const juce::String& path);
    // Shows a dump the model has just taken: the device-wide selectors, the first program when
    // none is chosen, the current program and the enabled states.
    void showLoadedDump();
    // Records the edit just made in the history; true when it changed the data.
    bool recordEdit();
    // Shows the data an undo or redo restored, in program (when 1..19), and sets the dirty flag.
    void showRestoredState(int program);
    // Selects program (1..19) in the program selector as the user's choice would.
    void selectProgram(int program);
    // Gives the controls their screen-reader titles and the Tab order of the layout.
    void setUpAccess();

    int stepListKind = Vn::TorvexDumpModel::StepListNone;
    int stepListBaseSetting = -1;
    Vn::TorvexDumpModel model;
    Vn::KString settingsPath;
    Vn::KString documentsFolder;
    bool waiting = false;
    Vn::TTimer* sendTimer = nullptr;
    juce::String commandLineFile;
    std::unique_ptr<juce::LookAndFeel> lookAndFeel;
    std::unique_ptr<juce::TooltipWindow> tooltips;
    Vn::TorvexEditHistory history;
    Vn::TorvexProgramCopy copiedProgram;
    // Opens the context menu on a right click on the program selector.
    std::unique_ptr<juce::MouseListener> programMenuTrigger;
    // Passes the window's keys to keyPressed while no control has the focus.
    std::unique_ptr<juce::KeyListener> windowKeys;
    juce::Component::SafePointer<juce::Component> windowWithKeys;
};

// Creates the editor's panel for the main window.
KContentBase* CreateContentPanel();
