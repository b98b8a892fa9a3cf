// Random editing sessions: a seeded generator drives the real panel with long sequences of user
// actions (every selector, open, save, drop, a later start handing over a file, send, undo and
// redo, the program menu, quitting with every answer and starting again, the port appearing and
// vanishing), answering every box and chooser at random. After every action the invariants are
// checked. A failure names the seed and the shortest action list found that repeats it.
//
// Size: TORVEX_SESSION_SEEDS sessions (default 3) of TORVEX_SESSION_ACTIONS actions (default 400),
// starting at TORVEX_SESSION_FIRST_SEED (default 1). scripts/random-sessions.sh runs large sizes
// under the sanitizers.

#include "EditorSessionFiles.h"
#include "PanelTestSupport.h"

#include "TorvexTexts.h"

#include <chrono>
#include <cstdio>
#include <optional>

namespace
{

using Vn::SessionFailure;
using Vn::SessionRandom;

enum class Act
{
    Pick,        // a: which selector, b: which item
    Port,        // b: which item of the port selector
    Open,        // a: answers, b: unused (the chooser's answer comes from a)
    Save,        // a: answers
    Drop,        // a: answers, b: which file
    SecondStart, // a: answers, b: which file
    Send,        // a: answers; a click on the send button when it can be clicked
    SendKey,     // a: answers; Ctrl+Return, whatever the button's state
    Tick,        // the send timer's six seconds are over
    Undo,
    Redo,
    Menu, // b: which item of the program menu
    Unplug,
    Plug,
    Quit, // a: answers; when the question lets the program end: close, then start again
};

const char* const kActNames[] = {"Pick", "Port", "Open", "Save", "Drop", "SecondStart", "Send", "SendKey",
                                 "Tick", "Undo", "Redo", "Menu", "Unplug", "Plug", "Quit"};

using Action = Vn::SessionAction<Act>;

// Weights: mostly editing, with every flow coming by regularly.
const std::pair<Act, int> kWeights[] = {
    {Act::Pick, 50},       {Act::Port, 6}, {Act::Open, 4},    {Act::Save, 4}, {Act::Drop, 3},
    {Act::SecondStart, 2}, {Act::Send, 6}, {Act::SendKey, 2}, {Act::Tick, 3}, {Act::Undo, 6},
    {Act::Redo, 3},        {Act::Menu, 4}, {Act::Unplug, 2},  {Act::Plug, 2}, {Act::Quit, 2},
};

// Answers every box with a button picked by the session's random numbers (sometimes Escape),
// and every chooser with one of the session's files (sometimes cancelled). Records what it was
// asked, for the failure report.
class SessionDialogs final : public ModalDialogs
{
public:
    SessionDialogs() : previous(setModalDialogs(this)) {}
    ~SessionDialogs() override { setModalDialogs(previous); }

    void reseed(uint64_t seed) { rng = SessionRandom(seed); }

    int showAlert(AlertBox& box) override
    {
        log.push_back("box \"" + box.title.toStdString() + "\": " + box.message.toStdString());
        if (box.title == "Error")
            ++errorBoxes;
        const uint32_t pick = rng.below(static_cast<uint32_t>(box.buttons.size()) + 1);
        if (pick == static_cast<uint32_t>(box.buttons.size()))
        {
            log.push_back("  answered Escape");
            if (box.message == TorvexTexts::SaveQuestion)
                saveAnswers.push_back(TorvexTexts::CancelButton);
            return 0;
        }
        log.push_back("  answered " + box.buttons[static_cast<int>(pick)].toStdString());
        if (box.message == TorvexTexts::SaveQuestion)
            saveAnswers.push_back(box.buttons[static_cast<int>(pick)].toStdString());
        return box.results[static_cast<int>(pick)];
    }

    juce::String chooseFile(const FileRequest& request) override
    {
        log.push_back("chooser \"" + request.title.toStdString() + "\"");
        const uint32_t pick = rng.below(SessionFiles::kCount + 1);
        if (pick == SessionFiles::kCount)
        {
            log.push_back("  cancelled");
            return {};
        }
        log.push_back(std::string("  chose ") + SessionFiles::kNames[pick]);
        return juce::String(folder + "/" + SessionFiles::kNames[pick]);
    }

    std::string folder;
    std::vector<std::string> log;
    // The buttons that answered the save question ("Cancel" also for Escape), since last cleared.
    std::vector<std::string> saveAnswers;
    int errorBoxes = 0;

private:
    SessionRandom rng{0};
    ModalDialogs* previous;
};

// One session on a bench of its own, so a replay starts from exactly the same state.
class Session
{
public:
    explicit Session(uint64_t seed) : files(bench.path("files"), seed)
    {
        bench.dialogs.folder = files.folder;
    }

    std::optional<SessionFailure> run(const std::vector<Action>& actions)
    {
        if (!bench.startPanelChecked())
            return SessionFailure{-1, "the panel's init refused to start"};
        if (auto what = check())
            return SessionFailure{-1, *what};
        for (size_t i = 0; i < actions.size(); ++i)
        {
            bench.dialogs.reseed(actions[i].a);
            const SessionFiles::Snapshot before = files.snapshot();
            const bool taintedBefore = docTainted;
            perform(actions[i]);
            // What the program does between two user actions: deferred updates and timers.
            pumpMessages(1);
            bench.loop.runPending();
            followTaint(before, taintedBefore);
            if (quitFault)
                return SessionFailure{static_cast<int>(i), *quitFault};
            if (auto what = check())
                return SessionFailure{static_cast<int>(i), *what};
            ++stats.actions;
        }
        return std::nullopt;
    }

    // What the session did, with the error boxes it answered.
    Vn::SessionStats done() const
    {
        Vn::SessionStats s = stats;
        s.errorBoxes = bench.dialogs.errorBoxes;
        return s;
    }
    int unplugs = 0;
    const std::vector<std::string>& dialogLog() const { return bench.dialogs.log; }

private:
    TorvexContentPanel& panel() { return *bench.panel; }

    Vn::SessionStats stats;

    // The selectors a user can pick from, in a fixed order.
    std::vector<juce::ComboBox*> selectors()
    {
        TorvexContentPanel& p = panel();
        std::vector<juce::ComboBox*> out = {p.programBox(), p.programTypeBox(), p.stepCountBox(), p.baseSettingBox(),
                                            p.durationBox()};
        for (juce::ComboBox* b : p.stepBoxes())
            out.push_back(b);
        for (juce::ComboBox* b : {p.midiChannelBox(), p.outputTypeBox(), p.loopPortamentoRateBox(), p.stepPortamentoRateBox()})
            out.push_back(b);
        return out;
    }

    // What a click on an item does, for an enabled selector with items.
    static void pickItem(juce::ComboBox* box, uint32_t which)
    {
        if (box == nullptr || !box->isEnabled() || box->getNumItems() == 0)
            return;
        const int i = static_cast<int>(which % static_cast<uint32_t>(box->getNumItems()));
        box->setSelectedId(box->getItemId(i), juce::sendNotificationSync);
    }

    void hotPlugRefresh()
    {
        if (Vn::MidiManager::IsInstanceAllocated())
            Vn::MidiManager::instance()->RefreshDevList(Vn::MidiRefresh::Forced, Vn::MidiRefreshNotice::TellListeners);
        pumpMessages(1);
    }

    void perform(const Action& action)
    {
        TorvexContentPanel& p = panel();
        const juce::String someFile = files.path(files.name(action.b));
        switch (action.kind)
        {
        case Act::Pick:
        {
            const std::vector<juce::ComboBox*> boxes = selectors();
            pickItem(boxes[action.a % boxes.size()], action.b);
            break;
        }
        case Act::Port:
            pickItem(p.midiPortBox(), action.b);
            break;
        case Act::Open:
            p.buttonClicked(p.fileOpenButton());
            break;
        case Act::Save:
            p.buttonClicked(p.fileSaveButton());
            break;
        case Act::Drop:
            if (p.isInterestedInFileDrag(juce::StringArray(someFile)))
                p.filesDropped(juce::StringArray(someFile), 10, 10);
            break;
        case Act::SecondStart:
            p.secondInstanceStarted(juce::StringArray(someFile), "/");
            break;
        case Act::Send:
            if (p.sendButton()->isEnabled())
                p.buttonClicked(p.sendButton());
            break;
        case Act::SendKey:
            p.keyPressed(juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 0));
            break;
        case Act::Tick:
            if (Vn::TTimer* t = p.getSendTimer(); t != nullptr && t->IsEnabled())
                dynamic_cast<Vn::TestLoopTimer&>(*t).timerCallback();
            break;
        case Act::Undo:
            p.getEditor().undo();
            break;
        case Act::Redo:
            p.getEditor().redo();
            break;
        case Act::Menu:
        {
            const int item = 1 + static_cast<int>(action.b % 3);
            if (p.getCurrentProgram() == Vn::TorvexDumpModel::NoProgram)
                break; // the menu's items are disabled
            if (item == Vn::TorvexEditor::PasteProgramItem && !p.getEditor().hasCopiedProgram())
                break;
            if (item == Vn::TorvexEditor::CopyProgramItem)
                copiedTainted = docTainted;
            if (item == Vn::TorvexEditor::PasteProgramItem)
                docTainted = docTainted || copiedTainted;
            p.programMenuItemChosen(item);
            break;
        }
        case Act::Unplug:
            if (plugged)
            {
                bench.service().RemoveEndpoint(bench.port);
                plugged = false;
                ++unplugs;
                hotPlugRefresh();
            }
            break;
        case Act::Plug:
            if (!plugged)
            {
                Vn::VirtualMidiService::EndpointInfo info;
                info.name = bench.kPortName;
                bench.port = bench.service().AddDestination(info);
                plugged = true;
                hotPlugRefresh();
            }
            break;
        case Act::Quit:
        {
            // The program may end without a question, after No, or after Yes once the changes
            // are saved; a stopped quit keeps the changes on screen and marked.
            const bool dirtyBefore = p.getModel().isDirty() != 0;
            const Bytes before = composedDump(p);
            bench.dialogs.saveAnswers.clear();
            const bool mayQuit = p.canQuit();
            const std::vector<std::string>& answers = bench.dialogs.saveAnswers;
            const bool saved = !answers.empty() && answers.front() == TorvexTexts::YesButton && !p.getModel().isDirty();
            const bool goesOn = !dirtyBefore || (answers.size() == 1 && (answers.front() == TorvexTexts::NoButton || saved));
            if (answers.size() != (dirtyBefore ? 1u : 0u))
                quitFault = "the save question was not asked exactly when there were changes";
            else if (mayQuit != goesOn)
                quitFault = goesOn ? "quitting was refused after the save question said go on"
                                   : "the program may end though the changes were neither saved nor given up";
            else if (!mayQuit && (!p.getModel().isDirty() || composedDump(p) != before))
                quitFault = "a refused quit lost the changes";
            if (mayQuit)
            {
                bench.closePanel();
                ++stats.restarts;
                copiedTainted = false;
                bench.startPanelChecked();
            }
            break;
        }
        }
    }

    // Which documents may hold values the tables do not: those that came from the foreign file,
    // by loading it or a file saved from it, or by pasting a program copied from it. A clean
    // document equals its file (checked below), so it has that file's taint.
    void followTaint(const SessionFiles::Snapshot& before, bool taintedBefore)
    {
        stats.filesWritten += files.noteWrites(before, taintedBefore);
        const Vn::TorvexDumpModel& m = panel().getModel();
        if (!m.isDirty())
            docTainted = files.isTainted(m.getCurrentFile().c_str());
    }

    std::optional<std::string> check()
    {
        TorvexContentPanel& p = panel();
        const Vn::TorvexDumpModel& m = p.getModel();
        if (auto what = checkSessionDocument(m, docTainted, bench.title()))
            return what;
        const Bytes dump = composedDump(p);

        // The send button: clickable exactly with a port chosen and no send leaving or waiting.
        const bool portChosen = p.midiPortBox()->getSelectedItemIndex() > 0;
        const bool timerRunning = p.getSendTimer() != nullptr && p.getSendTimer()->IsEnabled();
        const bool busy = p.isWaiting() || p.getEditor().isSending();
        if (p.isWaiting() != timerRunning)
            return "waiting and the send timer disagree";
        if (p.sendButton()->isEnabled() != (portChosen && !busy))
            return "the send button's state does not follow the port, the send leaving and the waiting";
        const juce::String sendText = busy ? TorvexTexts::WaitingText : TorvexTexts::SendText;
        if (p.sendButton()->getButtonText() != sendText)
            return "the send button shows \"" + p.sendButton()->getButtonText().toStdString() + "\"";
        // The selector shows the port that is open.
        if (plugged)
        {
            const bool shown = p.midiPortBox()->getText().contains(bench.kPortName);
            const bool open = bench.service().ConnectionCount(bench.port) > 0;
            if (shown != open)
                return std::string("the port selector ") + (shown ? "shows" : "does not show") + " the port, which is " +
                       (open ? "open" : "closed");
        }
        // Every send carried the dump as it was at that moment.
        const Bytes sent = bench.sentBytes();
        if (sent.size() != sentChecked)
        {
            if (sent.size() != sentChecked + 690u || !std::equal(dump.begin(), dump.end(), sent.begin() + sentChecked))
                return "a send carried something other than the dump";
            sentChecked = sent.size();
            ++stats.sends;
        }

        return checkDisplay(p, m, dump);
    }

    // What the selectors show is what the document holds.
    std::optional<std::string> checkDisplay(TorvexContentPanel& p, const Vn::TorvexDumpModel& m, const Bytes& dump)
    {
        auto shows = [](juce::ComboBox* box, int value) -> bool
        {
            // A value no item has (from a foreign file) shows nothing; the document keeps it.
            return box->indexOfItemId(value + 1) >= 0 ? valueOf(box) == value : box->getSelectedId() == 0;
        };

        const char* const globals[] = {"loop portamento", "step portamento", "output type", "MIDI channel"};
        juce::ComboBox* const globalBoxes[] = {p.loopPortamentoRateBox(), p.stepPortamentoRateBox(), p.outputTypeBox(),
                                               p.midiChannelBox()};
        for (int i = 0; i < 4; ++i)
            if (!shows(globalBoxes[i], dump[685 + i]))
                return std::string("the ") + globals[i] + " selector does not show the document's value";
        const int prog = p.getCurrentProgram();
        if (prog == Vn::TorvexDumpModel::NoProgram)
            return std::nullopt;
        const uint8_t* block = m.getImage() + blockStart(prog);
        const int type = block[Vn::TorvexDumpModel::ProgramTypeIndex];
        if (!shows(p.programTypeBox(), type))
            return "the type selector does not show program " + std::to_string(prog) + "'s type";
        if (!shows(p.stepCountBox(), block[Vn::TorvexDumpModel::StepCountIndex]))
            return "the step-count selector does not show program " + std::to_string(prog) + "'s count";
        const bool hasDuration = type == 0 || type == 2;
        if (hasDuration && !shows(p.durationBox(), block[Vn::TorvexDumpModel::DurationIndex]))
            return "the duration selector does not show program " + std::to_string(prog) + "'s duration";
        const bool different = type == Vn::TorvexDumpModel::DifferentSettingsType;
        if (!different && !shows(p.baseSettingBox(), m.getBaseSetting(prog)))
            return "the base-setting selector does not show program " + std::to_string(prog) + "'s";
        const int steps = block[Vn::TorvexDumpModel::StepCountIndex];
        for (int i = 0; i < 16; ++i)
        {
            // A step with no rows (an unknown base setting) cannot be used.
            const bool enabled = i < valueOf(p.stepCountBox()) && p.stepBox(i)->getNumItems() > 0;
            if (p.stepBox(i)->isEnabled() != enabled)
                return "step " + std::to_string(i + 1) + "'s selector is " + (enabled ? "disabled" : "enabled");
            if (i < steps && !shows(p.stepBox(i), dump[blockStart(prog) + (different ? 3 : 2) + 2 * i]))
                return "step " + std::to_string(i + 1) + "'s selector does not show the document's value";
        }
        return std::nullopt;
    }

    PanelBench<SessionDialogs> bench;
    SessionFiles files;
    bool plugged = true;
    std::optional<std::string> quitFault;
    bool docTainted = false;
    bool copiedTainted = false;
    size_t sentChecked = 0;
};

Vn::SessionReplay replay(uint64_t seed, const std::vector<Action>& actions)
{
    Session session(seed);
    std::optional<SessionFailure> failure = session.run(actions);
    return {failure, session.dialogLog()};
}

} // namespace

TEST(RandomSessionTest, LongRandomSessionsKeepTheDocumentTheScreenAndTheFilesConsistent)
{
    const int seeds = Vn::sessionEnvInt("TORVEX_SESSION_SEEDS", 3);
    const int count = Vn::sessionEnvInt("TORVEX_SESSION_ACTIONS", 400);
    const int firstSeed = Vn::sessionEnvInt("TORVEX_SESSION_FIRST_SEED", 1);
    Vn::SessionStats total;
    int unplugs = 0;
    const auto started = std::chrono::steady_clock::now();
    for (int seed = firstSeed; seed < firstSeed + seeds; ++seed)
    {
        const std::vector<Action> actions =
            Vn::makeSessionActions(static_cast<uint64_t>(seed), count, kWeights);
        std::optional<SessionFailure> failure;
        {
            Session session(static_cast<uint64_t>(seed));
            failure = session.run(actions);
            total += session.done();
            unplugs += session.unplugs;
        }
        if (!failure)
            continue;
        const Vn::SessionReplayer<Act> again = [seed](const std::vector<Action>& list)
        { return replay(static_cast<uint64_t>(seed), list); };
        ADD_FAILURE() << Vn::sessionFailureReport(static_cast<uint64_t>(seed), actions, *failure, kActNames,
                                                  "boxes and choosers", again);
        break;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double perSecond = seconds > 0 ? total.actions / seconds : 0.0;
    std::printf(
        "random sessions: %d actions checked in %.2f s (%.0f actions/s); %d dumps sent, %d files written, "
        "%d restarts, %d ports unplugged, %d error boxes answered\n",
        total.actions, seconds, perSecond, total.sends, total.filesWritten, total.restarts, unplugs,
        total.errorBoxes);
    RecordProperty("actionsPerSecond", static_cast<int>(perSecond));
}
