#pragma once

#include "ComboBoxMidi.h"
#include "IdleTooltips.h"
#include "KContentBase.h"
#include "TorvexControls.h"
#include "TorvexEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

class TorvexSession;

// The editor's window content: the controls of the window layout (TorvexLayout) over the
// background picture, drawing what the editor core (Vn::TorvexEditor) says and passing every user
// action to it. The panel holds no rule of its own: which rows a selector lists, what it shows,
// whether it can be used, the title, the send button's text and every question come from the core;
// the panel answers the core's questions with the program's modal boxes and file chooser (the
// dialog seam, ModalDialogs.h) and sends through the session's MIDI layer.
//
// The panel owns its controls and the core. The session (settings file, MIDI layer) outlives it.
// Everything runs on the message thread. Keys and the program selector's context menu are in
// TorvexPanelKeys.cpp.
class TorvexContentPanel : public KContentBase,
                           public juce::Button::Listener,
                           public juce::ComboBox::Listener,
                           public juce::FileDragAndDropTarget,
                           public ComboBoxMidiListener,
                           private Vn::TorvexFrontEnd
{
public:
    explicit TorvexContentPanel(TorvexSession& session);
    ~TorvexContentPanel() override;

    // ---- life cycle (KContentBase)
    void createComponents() override;
    // Reads the settings file (window position, last file, documents folder, MIDI setup) and
    // sets the title. A file named on the command line is remembered and opened by start.
    bool init(const juce::StringArray& files) override;
    // Starts the MIDI layer, then opens the file named on the command line, the remembered file
    // or the default template.
    void start(bool) override;
    // The save question; false when the user cancels.
    bool canQuit() override;
    // Stops the send timer and writes the settings file.
    void close() override;
    // Shows the core's state (and whether a port is chosen) in every control.
    void enableButtons() override;
    // A later start of the program handed its command line over: the window comes to the front
    // and the file it names is offered.
    void secondInstanceStarted(const juce::StringArray& files, const juce::String& workingFolder) override;

    // ---- drag and drop, controls
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    void buttonClicked(juce::Button* b) override;
    void comboBoxChanged(juce::ComboBox* box) override;
    void OnComboBoxMidiChange(ComboBoxMidi* box) override;

    // ---- keyboard (TorvexPanelKeys.cpp)
    // The shortcuts (Ctrl+Z, Ctrl+Shift+Z, Ctrl+Y, Ctrl+O, Ctrl+S, Ctrl+Q, Ctrl+Return,
    // Ctrl+Page Up/Down, Shift+F10 on the program selector). Keys the focused control does not
    // use arrive here; the window forwards the keys it gets while no control has the focus.
    bool keyPressed(const juce::KeyPress& key) override;
    // The menu key on the focused program selector opens its context menu.
    bool keyStateChanged(bool isKeyDown) override;

    // ---- the program selector's context menu (TorvexPanelKeys.cpp)
    juce::PopupMenu createProgramMenu();
    // Opens the menu at the program selector (right click, Shift+F10, the menu key); from the
    // keyboard with its first item that can be chosen highlighted.
    void showProgramMenu(bool fromKeyboard = false);
    void programMenuItemChosen(int item) { editor->programMenuItemChosen(item); }

    // ---- the SEND button's context menu, the send speed (TorvexPanelKeys.cpp)
    juce::PopupMenu createSendMenu();
    // Opens the menu at the SEND button (right click, Shift+F10), as showProgramMenu.
    void showSendMenu(bool fromKeyboard = false);
    void sendMenuItemChosen(int item) { editor->sendMenuItemChosen(item); }

    // ---- the core, and state for tests and the window
    Vn::TorvexEditor& getEditor() { return *editor; }
    Vn::TorvexDumpModel& getModel() { return editor->getModel(); }
    const Vn::TorvexEditHistory& getHistory() const { return editor->getHistory(); }
    int getCurrentProgram() const { return editor->currentProgram(); }
    juce::String getTitleText() const;
    bool isWaiting() const { return editor->isWaiting(); }
    Vn::TTimer* getSendTimer() const { return editor->getSendTimer(); }
    const Vn::KString& getDocumentsFolder() const { return editor->getDocumentsFolder(); }
    // Loads a dump from memory and shows it; throws when it is refused.
    void loadFromMem(const uint8_t* src, int length) { editor->loadFromMem(src, length); }

    // The controls (null before createComponents).
    juce::ComboBox* selector(int id) const { return selectors[static_cast<size_t>(id)].get(); }
    juce::ComboBox* programBox() const { return selector(Vn::SelProgram); }
    juce::ComboBox* programTypeBox() const { return selector(Vn::SelProgramType); }
    juce::ComboBox* stepCountBox() const { return selector(Vn::SelStepCount); }
    juce::ComboBox* baseSettingBox() const { return selector(Vn::SelBaseSetting); }
    juce::ComboBox* durationBox() const { return selector(Vn::SelDuration); }
    juce::ComboBox* stepBox(int step) const { return selector(Vn::SelStep1 + step); }
    std::array<juce::ComboBox*, Vn::TorvexDumpModel::StepsPerProgram> stepBoxes() const
    {
        std::array<juce::ComboBox*, Vn::TorvexDumpModel::StepsPerProgram> boxes{};
        for (int i = 0; i < Vn::TorvexDumpModel::StepsPerProgram; ++i)
            boxes[static_cast<size_t>(i)] = stepBox(i);
        return boxes;
    }
    juce::ComboBox* midiChannelBox() const { return selector(Vn::SelMidiChannel); }
    juce::ComboBox* outputTypeBox() const { return selector(Vn::SelOutputType); }
    juce::ComboBox* loopPortamentoRateBox() const { return selector(Vn::SelLoopPortamentoRate); }
    juce::ComboBox* stepPortamentoRateBox() const { return selector(Vn::SelStepPortamentoRate); }
    ComboBoxMidi* midiPortBox() const { return portSelector.get(); }
    juce::TextButton* fileOpenButton() const { return openButton.get(); }
    juce::TextButton* fileSaveButton() const { return saveButton.get(); }
    juce::TextButton* sendButton() const { return sendButtonControl.get(); }
    juce::HyperlinkButton* linkButton() const { return link.get(); }
    // Every control in the layout's order.
    const std::vector<juce::Component*>& getControls() const { return controls; }

private:
    // ---- Vn::TorvexFrontEnd: the core's questions as the program's modal boxes
    void ask(const Vn::TorvexQuestion& question, std::function<void(Vn::TorvexAnswer)> answer) override;
    void chooseFile(const Vn::TorvexFileRequest& request,
                    std::function<void(const Vn::KString&)> chosen) override;
    void editorChanged() override;
    void quitRequested() override;

    // Shows the core's state in every control.
    void refresh();
    void loadSettings();
    void saveSettings();
    // Gives the controls their screen-reader titles and the layout's Tab order.
    void setUpAccess();
    // The right click and the window's keys (TorvexPanelKeys.cpp).
    void setUpKeys();
    void removeKeys();

    TorvexSession& session;
    juce::String commandLineFile;
    // Declared before the controls, so it outlives them.
    std::unique_ptr<juce::LookAndFeel> lookAndFeel;
    std::unique_ptr<Vn::TorvexEditor> editor;

    std::unique_ptr<TorvexAccessibleSelector<ComboBoxMidi>> portSelector;
    std::unique_ptr<TorvexButton> openButton;
    std::unique_ptr<TorvexButton> saveButton;
    std::unique_ptr<TorvexButton> sendButtonControl;
    std::array<std::unique_ptr<TorvexAccessibleSelector<juce::ComboBox>>, Vn::SelCount> selectors;
    // The rows each selector was last filled with.
    std::array<Vn::TorvexEditor::Items, Vn::SelCount> filled;
    std::vector<std::unique_ptr<juce::Label>> labels;
    std::unique_ptr<juce::HyperlinkButton> link;
    std::vector<juce::Component*> controls;
    std::unique_ptr<IdleTooltips> tooltips;

    // Opens the context menu on a right click on the program selector.
    std::unique_ptr<juce::MouseListener> programMenuTrigger;
    // Opens the send speed menu on a right click on the SEND button.
    std::unique_ptr<juce::MouseListener> sendMenuTrigger;
    // Passes the window's keys to keyPressed while no control has the focus.
    std::unique_ptr<juce::KeyListener> windowKeys;
    juce::Component::SafePointer<juce::Component> windowWithKeys;
};

// Creates the editor's panel for the main window.
KContentBase* CreateContentPanel(TorvexSession& session);
