#pragma once

#include "KString.h"
#include "TTimer.h"
#include "TorvexDumpModel.h"
#include "TorvexEditHistory.h"
#include "TorvexLayout.h"
#include "TorvexProgramCopy.h"
#include "TorvexTables.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Vn
{

class TIniFile;

// A question or message box the editor asks a front end to show.
struct TorvexQuestion
{
    enum class Buttons
    {
        YesNoCancel, // the save question
        YesNo,       // the send question
        Ok,          // an error message
    };
    Buttons buttons = Buttons::Ok;
    KString text;
};

enum class TorvexAnswer
{
    Yes,
    No,
    Cancel, // also Escape or closing the box
    Ok,
};

// A file chooser the editor asks a front end to show.
struct TorvexFileRequest
{
    KString title;
    KString prompt;
    KString patterns; // "*.syx"
    KString typeName;
    KString initialPath;
    bool save = false; // true: choose a file to write (the chooser asks before overwriting)
};

// What a front end does for the editor: show its questions and file choosers, redraw when the
// editor's state changed, and end the program when the editor cannot go on.
//
// An answer may be given at once (from inside ask, as a modal box does) or later (a web page's
// dialog); each callback is called exactly once. Callbacks for an editor that has been deleted
// meanwhile do nothing.
class TorvexFrontEnd
{
public:
    virtual ~TorvexFrontEnd() = default;
    virtual void ask(const TorvexQuestion& question, std::function<void(TorvexAnswer)> answer) = 0;
    // The chosen file's full path, "" when the user cancelled.
    virtual void chooseFile(const TorvexFileRequest& request, std::function<void(const KString&)> chosen) = 0;
    // Asked when a save's chooser has answered: true when the chooser has made the file under the
    // name it gave (a browser's save picker), so the save keeps that name as it is; false (a
    // desktop chooser) appends ".syx" to a name without it.
    virtual bool keepsChosenName() const { return false; }
    // The shown state changed (selectors, enabled states, title, send button); read it again.
    virtual void editorChanged() = 0;
    // The editor cannot go on (the built-in template was refused): end the program.
    virtual void quitRequested() = 0;
};

// Sends a dump to the device and calls done with 1 when it went out, 0 when it did not. May call
// done at once or later.
using TorvexDumpSender = std::function<void(const uint8_t* data, int length, std::function<void(int sent)> done)>;

// The editor: everything a user does to a settings dump, without a user interface. It owns the
// document (TorvexDumpModel), the current program, the undo history and the program clipboard, and
// answers for every selector of the window (TorvexSelectorId) what it lists, what it shows and
// whether it can be used. A front end draws that, passes the user's choices in, and answers the
// questions the document flows ask through its TorvexFrontEnd.
//
// Selectors list value-table rows as items whose id is the row's value + 1; id 0 means nothing
// is shown. A stored value that no row of its selector holds (a foreign dump) shows nothing and
// stays in the dump until the user picks a row, so whatever row a selector shows is the stored
// value, and every row the user picks is a change. The step selectors all list the same rows:
// the "Different Settings" effects, or the pedal values of the base setting (none, and the steps
// unusable, for a base setting no row holds); the base-setting and duration selectors show
// nothing for the types that have none.
//
// The send state: "SEND" and usable when a port is chosen; "(waiting for device)" and not usable
// for the device's store time after a send, counted by a timer from CreateTimer.
//
// Not thread-safe: one thread (the message thread) uses it, and the timer ticks there.
class TorvexEditor final : private TTimerListener
{
public:
    TorvexEditor(TorvexFrontEnd& frontEnd, TorvexDumpSender sender);
    ~TorvexEditor();

    TorvexEditor(const TorvexEditor&) = delete;
    TorvexEditor& operator=(const TorvexEditor&) = delete;

    // ---- the selectors

    struct Items
    {
        const TorvexTableEntry* rows = nullptr;
        int count = 0;
    };
    // The rows selector lists (empty for the step selectors before the first dump).
    Items items(int selector) const;
    // The id shown (value + 1), 0 for nothing.
    int shownId(int selector) const;
    // The value shown, -1 for nothing.
    int shownValue(int selector) const { return shownId(selector) - 1; }
    // The text shown: the item's, or the selector's text for nothing ("[not applicable]", "[n/a]", "").
    KString shownText(int selector) const;
    bool isEnabled(int selector) const;
    // The user chose id (value + 1) in selector; an id the selector does not list is ignored.
    void choose(int selector, int id);

    // The current program, 1..19, or TorvexDumpModel::NoProgram before the first dump.
    int currentProgram() const;
    // Shows program (1..19) as the user's choice in the program selector would; nothing for
    // another number or the program already shown.
    void selectProgram(int program);

    // ---- title and dirty flag

    // "Torvex MIDI 5 - v2.0", then " - " and the current file's name, then " *" when dirty. It is
    // brought up to date when the settings are read, a file is loaded or saved and the dirty flag
    // flips, not at every change of the current file: after a start with a remembered file that
    // is not a dump, the title still names that file while no file is current.
    const KString& titleText() const { return title; }
    bool isDirty() const { return model.isDirty() != 0; }

    // ---- programs: copy, paste, reset

    void copyProgram();
    bool hasCopiedProgram() const { return copied.valid != 0; }
    // Pastes the copy over the current program; changes and records nothing when it equals it.
    void pasteProgram();
    // Gives the current program the built-in template's settings (error box if it is refused).
    void resetProgram();

    // The program selector's context menu: "Copy program", "Paste over program N" (usable once a
    // program was copied) and "Reset program to the default template's"; none usable without a
    // current program.
    enum ProgramMenuItem
    {
        CopyProgramItem = 1,
        PasteProgramItem,
        ResetProgramItem,
    };
    struct MenuItem
    {
        int id;
        KString text;
        bool enabled;
        bool ticked = false; // shown with a tick (the current choice)
    };
    std::vector<MenuItem> programMenu() const;
    // Runs a menu item; 0 (the menu closed without a choice) does nothing.
    void programMenuItemChosen(int id);

    // ---- undo and redo

    // Restore the data before the last edit / after the last undone edit, show the program it was
    // made in, and set the dirty flag exactly when the data differs from what was last loaded or
    // saved. Nothing without such a step.
    void undo();
    void redo();
    bool canUndo() const { return history.canUndo() != 0; }
    bool canRedo() const { return history.canRedo() != 0; }
    const TorvexEditHistory& getHistory() const { return history; }

    // ---- sending

    // Whether a MIDI output port is chosen (the port selector shows one, not "(none)").
    void setPortChosen(bool chosen);
    bool isPortChosen() const { return portChosen; }
    bool isWaiting() const { return waiting; }
    // From the dump handed to the sender until the sender reports (once its last byte has left).
    bool isSending() const { return sending; }
    // While the send question is open, until it is answered.
    bool isAskingToSend() const { return askingToSend; }
    // A port chosen, no send question open, no send under way and not waiting for the device.
    bool canSend() const { return portChosen && !askingToSend && !sending && !waiting; }
    // "SEND", or "(waiting for device)" while sending and waiting.
    KString sendButtonText() const;
    // The SEND button's tooltip: what it does, or why it cannot be used (waiting for the device,
    // no port chosen).
    KString sendButtonTooltip() const;
    // The send question, then the dump to the sender, an error box when it was not sent, else the
    // wait for the device, counted from the sender's report. Nothing unless canSend; a Yes that
    // comes while a send is leaving or the device is storing one sends nothing.
    void send();

    // The send speed, in percent of the MIDI wire speed (MidiSendSpeedNormal unless chosen): for
    // interfaces that drop the bytes of a dump sent at full speed. The front end's sender paces
    // the dump at it. Kept in the settings section as SendSpeedKey.
    static constexpr int SendSpeedNormal = 100;
    static constexpr int SendSpeedMin = 10;
    int sendSpeed() const { return speed; }
    // A whole percent from SendSpeedMin to SendSpeedNormal; anything else is ignored.
    void setSendSpeed(int percent);
    // The speed the settings file stores: its percent when that is a whole number from
    // SendSpeedMin to SendSpeedNormal, else SendSpeedNormal.
    static int storedSendSpeed(TIniFile& ini);
    // The SEND button's context menu: "Send speed: normal", "Send speed: half", "Send speed:
    // quarter", the current one ticked (none for another stored speed).
    enum SendMenuItem
    {
        SendSpeedNormalItem = 1,
        SendSpeedHalfItem,
        SendSpeedQuarterItem,
    };
    std::vector<MenuItem> sendMenu() const;
    // Chooses the item's speed; 0 (the menu closed without a choice) does nothing.
    void sendMenuItemChosen(int id);
    TTimer* getSendTimer() const { return sendTimer.get(); }
    // The front end is closing: the send timer goes and never fires.
    void close() { sendTimer.reset(); }

    // ---- the document flows
    // Each asks its questions through the front end; `then` (where given) is called once the
    // flow has ended, with whether the caller may go on.

    // The open button: the save question, the chooser, the file.
    void open(std::function<void()> then = {});
    // The save button: the chooser (".syx" appended when missing, compared with case, unless the
    // front end's chooser keeps its name), the file.
    void save(std::function<void()> then = {});
    // A file offered by a drop or a later start of the program: a folder is refused before any
    // question, then the save question, then the file.
    void openOffered(const KString& path, std::function<void()> then = {});
    // Only the first file counts.
    void filesDropped(const std::vector<KString>& paths);
    // A new document (the web page's New button): the save question, then the built-in template
    // with no file current.
    void newDocument(std::function<void()> then = {});
    // The save question when there are unsaved changes: Yes saves, and the caller goes on only
    // once the changes are written (a cancelled chooser or a failed save stops it, as Cancel
    // does, and the changes stay); No goes on without saving; Cancel stops. mayGoOn(false) when
    // stopped.
    void askToSave(std::function<void(bool mayGoOn)> mayGoOn);
    // Quitting: the save question; the program may end only when it said go on.
    void quit(std::function<void(bool mayQuit)> mayQuit) { askToSave(std::move(mayQuit)); }
    // The start: the file named on the command line (a folder or a refused file gives its message
    // and the default template), else the remembered file (a refused one is forgotten silently;
    // a missing one stays current), else the built-in template. When even that is refused the
    // front end is asked to quit.
    void start(const KString& commandLineFile, std::function<void()> then = {});
    // A later start of the program handed its files over, with the working folder they are
    // meant in: opens the first.
    void handOver(const std::vector<KString>& files, const KString& workingFolder);

    // The file a command line's files name: the first that is not empty, taken exactly as
    // written (the options are gone already, a name may begin with "-" or hold quotes), made
    // absolute against workingFolder as the start that got it would open it; "" when there is
    // none.
    static KString fileFromArguments(const std::vector<KString>& files, const KString& workingFolder);

    // Loads path and shows it; throws Exception with the model's message, changing nothing.
    void load(const KString& path);
    // Writes path; throws Exception with the model's message.
    void saveTo(const KString& path);
    // Loads a dump from memory and shows it; throws, changing nothing, when it is refused.
    void loadFromMem(const uint8_t* src, int length);
    // Takes the settings of a dump (an imported text form) as one edit of the document: undone
    // in one step, the document changed, the current file kept. Throws, changing nothing, when
    // the dump is refused.
    void applyDump(const uint8_t* src, int length);

    // ---- stored settings (the section "Current": the last file, the documents folder and the
    // send speed)

    void readSettings(TIniFile& ini);
    void writeSettings(TIniFile& ini) const;
    const KString& getDocumentsFolder() const { return documentsFolder; }
    void setDocumentsFolder(const KString& folder) { documentsFolder = folder; }

    TorvexDumpModel& getModel() { return model; }
    const TorvexDumpModel& getModel() const { return model; }

    // Number of questions and choosers asked and not answered yet.
    int pendingQuestions() const { return pending; }

private:
    void OnTimer() override;

    // Shows the current program in its selectors.
    void displayProgram();
    void displayBaseSetting();
    void displayDuration();
    void displaySteps();
    void displayGlobalValues();
    // Selects value in selector; nothing when its list has no such row.
    void select(int selector, int value);
    bool lists(int selector, int value) const;
    // After a dump was taken: a new history, program 1 if none is shown, everything shown.
    void showLoadedDump();
    // After an undo or redo.
    void showRestoredState(int program);
    // Records the edit in the history and marks the document changed; false when nothing changed.
    bool recordEdit();
    void markChanged();
    KString composeTitle() const;
    void updateTitle();
    void changed();

    // The open flow's last steps for one path: load, error box. done(loaded).
    void openWithMessages(const KString& path, std::function<void(bool loaded)> done);
    // The save flow; done(saved): whether the dump was written.
    void saveThen(std::function<void(bool saved)> done);
    void showError(const KString& text, std::function<void()> then);
    void askFrontEnd(const TorvexQuestion& question, std::function<void(TorvexAnswer)> answer);
    void chooseFromFrontEnd(const TorvexFileRequest& request, std::function<void(const KString&)> chosen);
    void loadDefaultTemplate(std::function<void()> then);

    TorvexFrontEnd& frontEnd;
    TorvexDumpSender sender;
    TorvexDumpModel model;
    TorvexEditHistory history;
    TorvexProgramCopy copied;
    KString documentsFolder;
    KString title;

    // What the selectors show: a value each (-1 nothing), and the rows the step selectors list.
    int shown[SelCount];
    Items stepRows;
    // Which rows the step selectors were last filled with, and for which base setting.
    int stepListKind = TorvexDumpModel::StepListNone;
    int stepListBaseSetting = -1;

    bool portChosen = false;
    bool askingToSend = false;
    bool sending = false;
    bool waiting = false;
    int speed = SendSpeedNormal;
    std::unique_ptr<TTimer> sendTimer;
    int pending = 0;
    // Shared with every callback handed out, so a late answer can tell the editor is gone.
    std::shared_ptr<bool> alive;
};

} // namespace Vn
