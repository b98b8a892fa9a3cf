// Random editing sessions on the editor core: a seeded generator drives a TorvexEditor with long
// sequences of user actions (every selector, the neighbour programs, open, save, drop, a later
// start handing over a file, send, the store time running out, undo and redo, the program menu,
// the port chosen and dropped, quitting with every answer and starting again, with or without a
// file on the command line), answering every question and chooser at random, some of them only
// after the call that asked has returned. After every action the invariants are checked. A
// failure names the seed and the shortest action list found that repeats it.
//
// Size: TORVEX_CORE_SESSION_SEEDS sessions (default 4) of TORVEX_CORE_SESSION_ACTIONS actions
// (default 2500), starting at TORVEX_CORE_SESSION_FIRST_SEED (default 1). The test prints the
// actions checked per second.

#include "EditorCoreTestSupport.h"
#include "EditorSessionFiles.h"

#include "TIniFile.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace
{

using namespace Vn;

enum class Act
{
    Pick,      // a: answers, b: which selector and item
    Neighbour, // b: the previous or the next program
    Port,      // b: a port chosen or not
    Open,      // a: answers
    Save,      // a: answers
    Drop,      // a: answers, b: which file
    HandOver,  // a: answers, b: which file, given by its full path or relative to the working folder
    Send,      // a: answers and whether the device takes it; only when sending is possible
    SendKey,   // a: as Send, whatever the state
    Tick,      // the device's store time is over
    Undo,
    Redo,
    Menu, // b: which item of the program menu (0: closed without a choice)
    Quit, // a: answers, b: when the program may end, whether the next start names a file
};

const char* const kActNames[] = {"Pick", "Neighbour", "Port", "Open", "Save", "Drop", "HandOver",
                                 "Send", "SendKey",   "Tick", "Undo", "Redo", "Menu", "Quit"};

using Action = SessionAction<Act>;

// Weights: mostly editing, with every flow coming by regularly.
const std::pair<Act, int> kWeights[] = {
    {Act::Pick, 50}, {Act::Neighbour, 4}, {Act::Port, 4}, {Act::Open, 4},    {Act::Save, 4},
    {Act::Drop, 3},  {Act::HandOver, 2},  {Act::Send, 6}, {Act::SendKey, 2}, {Act::Tick, 3},
    {Act::Undo, 6},  {Act::Redo, 3},      {Act::Menu, 4}, {Act::Quit, 2},
};

// Answers every question with a button picked by the session's random numbers (sometimes
// Escape), and every chooser with one of the session's files (sometimes cancelled); some answers
// are held until the session releases them, after the call that asked has returned. Records what
// it was asked, for the failure report.
class SessionFrontEnd final : public TorvexFrontEnd
{
public:
    void reseed(uint64_t seed) { rng = SessionRandom(seed); }

    void ask(const TorvexQuestion& question, std::function<void(TorvexAnswer)> done) override
    {
        log.push_back("question: " + std::string(question.text.c_str()));
        if (question.buttons == TorvexQuestion::Buttons::Ok)
            ++errorBoxes;
        std::vector<TorvexAnswer> buttons;
        switch (question.buttons)
        {
        case TorvexQuestion::Buttons::YesNoCancel:
            buttons = {TorvexAnswer::Yes, TorvexAnswer::No, TorvexAnswer::Cancel};
            break;
        case TorvexQuestion::Buttons::YesNo:
            buttons = {TorvexAnswer::Yes, TorvexAnswer::No, TorvexAnswer::Cancel}; // Cancel: Escape
            break;
        case TorvexQuestion::Buttons::Ok:
            buttons = {TorvexAnswer::Ok, TorvexAnswer::Cancel};
            break;
        }
        const TorvexAnswer a = buttons[rng.below(static_cast<uint32_t>(buttons.size()))];
        if (std::string(question.text.c_str()) == TorvexTexts::SaveQuestion)
            saveAnswers.push_back(a);
        static const char* const names[] = {"Yes", "No", "Cancel", "Ok"};
        log.push_back(std::string("  answered ") + names[static_cast<int>(a)]);
        deliver([done, a] { done(a); });
    }

    void chooseFile(const TorvexFileRequest& request, std::function<void(const KString&)> done) override
    {
        log.push_back("chooser: " + std::string(request.title.c_str()));
        const uint32_t pick = rng.below(SessionFiles::kCount + 1);
        std::string path;
        if (pick == SessionFiles::kCount)
            log.push_back("  cancelled");
        else
        {
            log.push_back(std::string("  chose ") + SessionFiles::kNames[pick]);
            path = folder + "/" + SessionFiles::kNames[pick];
        }
        deliver([done, path] { done(KString(path.c_str())); });
    }

    void editorChanged() override {}
    void quitRequested() override { ++quits; }

    void release() { runHeld(held); }

    bool holds() const { return !held.empty(); }

    std::string folder;
    std::vector<std::string> log;
    // The answers to the save question since the session last cleared them.
    std::vector<TorvexAnswer> saveAnswers;
    int errorBoxes = 0;
    int lateAnswers = 0;
    int quits = 0;

private:
    void deliver(std::function<void()> fn)
    {
        if (rng.below(3) == 0)
        {
            log.push_back("  (held)");
            ++lateAnswers;
            held.push_back(std::move(fn));
        }
        else
            fn();
    }

    SessionRandom rng{0};
    HeldCalls held;
};

bool lists(const TorvexEditor::Items& items, int value)
{
    for (int i = 0; i < items.count; ++i)
        if (items.rows[i].value == value)
            return true;
    return false;
}

// One session on a bench of its own, so a replay starts from exactly the same state.
class Session
{
public:
    explicit Session(uint64_t seed) : files(home.folder + "/files", seed) { ui.folder = files.folder; }

    ~Session()
    {
        // The editor (and its timer) before the loop.
        editor.reset();
    }

    std::optional<SessionFailure> run(const std::vector<Action>& actions)
    {
        startEditor({});
        if (auto what = check())
            return SessionFailure{-1, *what};
        savedData = data();
        for (size_t i = 0; i < actions.size(); ++i)
        {
            ui.reseed(actions[i].a);
            const bool writes = mayWriteFiles(actions[i].kind);
            SessionFiles::Snapshot before;
            if (writes)
                before = files.snapshot();
            const bool taintedBefore = docTainted;
            const Act kind = actions[i].kind;
            const bool stepsBack = (kind == Act::Undo && editor->canUndo()) || (kind == Act::Redo && editor->canRedo());
            const bool dirtyBefore = editor->isDirty();
            const std::vector<int> dataBefore = data();
            ui.saveAnswers.clear();
            perform(actions[i]);
            // The late answers arrive, then whatever the flows do with them.
            answerLateOnes();
            if (auto what = checkSaveQuestion(kind, dirtyBefore, dataBefore))
                return SessionFailure{static_cast<int>(i), *what};
            if (quitAllowed)
                restart(actions[i].b);
            if (writes)
                followTaint(before, taintedBefore);
            if (auto what = check())
                return SessionFailure{static_cast<int>(i), *what};
            // An undo or redo marks the document changed exactly when its data is not what was
            // last loaded or saved.
            if (stepsBack && editor->isDirty() != (data() != savedData))
                return SessionFailure{static_cast<int>(i),
                                      editor->isDirty()
                                          ? "an undo or redo back to the saved data left the mark"
                                          : "an undo or redo away from the saved data cleared the mark"};
            if (!editor->isDirty())
                savedData = data();
            ++stats.actions;
        }
        return std::nullopt;
    }

    // What the session did, with the error boxes it answered.
    SessionStats done() const
    {
        SessionStats s = stats;
        s.errorBoxes = ui.errorBoxes;
        return s;
    }
    int undos = 0;
    int lateAnswers() const { return ui.lateAnswers; }
    const std::vector<std::string>& dialogLog() const { return ui.log; }

private:
    std::string file(const char* name) const { return files.path(name); }

    SessionStats stats;

    // The document's data: the image without the bytes composing writes (the markers and the
    // program numbers), and the base settings.
    std::vector<int> data() const
    {
        const TorvexDumpModel& m = editor->getModel();
        std::vector<int> out;
        for (int i = 1; i < TorvexDumpModel::DumpSize - 1; ++i)
            if (i > 684 || (i - 1) % TorvexDumpModel::BlockSize != 0)
                out.push_back(m.getImage()[i]);
        for (int p = 1; p <= TorvexDumpModel::ProgramCount; ++p)
            out.push_back(m.getBaseSetting(p));
        return out;
    }

    static bool mayWriteFiles(Act kind)
    {
        return kind == Act::Open || kind == Act::Save || kind == Act::Drop || kind == Act::HandOver ||
               kind == Act::Quit;
    }

    // A start of the program: the settings the last run wrote, then the start flow.
    void startEditor(const std::string& commandLineFile)
    {
        editor = std::make_unique<TorvexEditor>(ui, sender.function());
        TIniFile ini(KString((home.folder + "/settings.kvps").c_str()));
        ini.ReadFromBuffer(settings.c_str(), static_cast<int>(settings.size()));
        editor->readSettings(ini);
        // The MIDI layer opens the remembered port again.
        editor->setPortChosen(portChosen);
        editor->start(KString(commandLineFile.c_str()));
        answerLateOnes();
    }

    // The held answers and send reports arrive (each may ask again, and be held again).
    void answerLateOnes()
    {
        while (ui.holds() || !sender.held.empty())
        {
            ui.release();
            sender.release();
        }
    }

    void restart(uint32_t b)
    {
        quitAllowed = false;
        TIniFile ini(KString((home.folder + "/settings.kvps").c_str()));
        editor->writeSettings(ini);
        settings = "[Current]\nFile=" + str(ini.ReadString("Current", "File", "")) +
                   "\nDocumentsDir=" + str(ini.ReadString("Current", "DocumentsDir", "")) + "\n";
        editor.reset();
        ++stats.restarts;
        copiedTainted = false;
        // Now and then the next start names a file on its command line.
        const bool named = b % 3 == 0;
        const std::string commandLineFile = named ? file(files.name(b / 3)) : "";
        startEditor(commandLineFile);
    }

    void perform(const Action& action)
    {
        TorvexEditor& e = *editor;
        const char* someName = files.name(action.b);
        switch (action.kind)
        {
        case Act::Pick:
        {
            const int selector = static_cast<int>(action.b % SelCount);
            const TorvexEditor::Items items = e.items(selector);
            if (!e.isEnabled(selector) || items.count == 0)
                break;
            e.choose(selector, items.rows[(action.b / SelCount) % static_cast<uint32_t>(items.count)].value + 1);
            break;
        }
        case Act::Neighbour:
            e.selectProgram(e.currentProgram() + (action.b % 2 == 0 ? -1 : 1));
            break;
        case Act::Port:
            portChosen = action.b % 3 != 0;
            e.setPortChosen(portChosen);
            break;
        case Act::Open:
            e.open();
            break;
        case Act::Save:
            e.save();
            break;
        case Act::Drop:
            e.filesDropped({KString(file(someName).c_str())});
            break;
        case Act::HandOver:
            if (action.b % 2 == 0)
                e.handOver({KString(file(someName).c_str())}, KString("/"));
            else
                e.handOver({KString(), KString(someName)}, KString(ui.folder.c_str()));
            break;
        case Act::Send:
        case Act::SendKey:
            if (action.kind == Act::Send && !e.canSend())
                break;
            sender.results = {action.a % 5 == 0 ? 0 : 1};
            sender.hold = action.a % 7 == 0;
            e.send();
            break;
        case Act::Tick:
            if (TTimer* t = e.getSendTimer(); t != nullptr && t->IsEnabled())
                dynamic_cast<TestLoopTimer&>(*t).timerCallback();
            break;
        case Act::Undo:
            if (e.canUndo())
                ++undos;
            e.undo();
            break;
        case Act::Redo:
            e.redo();
            break;
        case Act::Menu:
        {
            const int item = static_cast<int>(action.b % 4);
            for (const TorvexEditor::MenuItem& m : e.programMenu())
                if (m.id == item && !m.enabled)
                    return; // a disabled item cannot be chosen
            if (item == TorvexEditor::CopyProgramItem)
                copiedTainted = docTainted;
            if (item == TorvexEditor::PasteProgramItem)
                docTainted = docTainted || copiedTainted;
            e.programMenuItemChosen(item);
            break;
        }
        case Act::Quit:
            e.quit([this](bool mayQuit) { quitAllowed = mayQuit; });
            break;
        }
    }

    // Which documents may hold values the tables do not: those that came from the foreign file,
    // by loading it or a file saved from it, or by pasting a program copied from it. A clean
    // document equals its file (checked below), so it has that file's taint.
    void followTaint(const SessionFiles::Snapshot& before, bool taintedBefore)
    {
        stats.filesWritten += files.noteWrites(before, taintedBefore);
        const TorvexDumpModel& m = editor->getModel();
        if (!m.isDirty())
            docTainted = files.isTainted(m.getCurrentFile().c_str());
    }

    // The save question of a flow that would replace or end the document: asked exactly when
    // there are changes; the flow goes on after No, and after Yes only once the save wrote the
    // changes. Stopped (Cancel, or Yes with the chooser cancelled or the write refused), it leaves
    // the changes on screen and marked, and the program running.
    std::optional<std::string> checkSaveQuestion(Act kind, bool dirtyBefore, const std::vector<int>& dataBefore)
    {
        const std::vector<TorvexAnswer>& answers = ui.saveAnswers;
        const bool asks = kind == Act::Quit || kind == Act::Open || kind == Act::Drop || kind == Act::HandOver;
        if (!asks)
            return answers.empty() ? std::nullopt : std::optional<std::string>("a save question out of place");
        if (answers.size() > 1)
            return "more than one save question";
        if (answers.empty())
        {
            // A drop or hand-over of a folder is refused before the question.
            if (dirtyBefore && (kind == Act::Quit || kind == Act::Open))
                return "no save question over changes";
            if (kind == Act::Quit && !quitAllowed)
                return "quitting without changes was refused";
            return std::nullopt;
        }
        if (!dirtyBefore)
            return "a save question without changes";
        const TorvexAnswer a = answers.front();
        const bool saved = a == TorvexAnswer::Yes && !editor->isDirty() && data() == dataBefore;
        const bool goesOn = a == TorvexAnswer::No || (a == TorvexAnswer::Yes && !editor->isDirty());
        if (kind == Act::Quit && quitAllowed != goesOn)
            return goesOn ? "the program may not end after the save question said go on"
                          : "the program may end though the changes were neither saved nor given up";
        if (!goesOn && (!editor->isDirty() || data() != dataBefore))
            return "a stopped flow lost the changes";
        if (a == TorvexAnswer::Yes && goesOn && kind == Act::Quit && !saved)
            return "quitting after Yes did not save the changes";
        return std::nullopt;
    }

    std::optional<std::string> check()
    {
        const TorvexEditor& e = *editor;
        const TorvexDumpModel& m = e.getModel();
        if (e.pendingQuestions() != 0)
            return "a question is still open after every answer came";
        if (ui.quits != 0)
            return "the editor asked to quit";
        if (auto what = checkSessionDocument(m, docTainted, str(e.titleText())))
            return what;
        Bytes dump(TorvexDumpModel::DumpSize);
        m.saveToMem(dump.data(), static_cast<int>(dump.size()));

        // Sending: possible exactly with a port chosen and no send waiting.
        const bool timerRunning = e.getSendTimer() != nullptr && e.getSendTimer()->IsEnabled();
        if (e.isWaiting() != timerRunning)
            return "waiting and the send timer disagree";
        if (e.isWaiting() && e.getSendTimer()->GetInterval() != TorvexDumpModel::StoreTimeMs)
            return "the wait is not the device's store time";
        if (e.isPortChosen() != portChosen)
            return "the editor lost the port choice";
        if (e.isAskingToSend())
            return "the send question is still open after every answer came";
        if (e.canSend() != (portChosen && !e.isWaiting() && !e.isSending()))
            return "sending is possible when it should not be, or the reverse";
        if (str(e.sendButtonText()) !=
            (e.isWaiting() || e.isSending() ? TorvexTexts::WaitingText : TorvexTexts::SendText))
            return "the send button shows \"" + str(e.sendButtonText()) + "\"";
        // Every send carried the dump as it was at that moment (nothing edits it within an action).
        if (sender.sent.size() != sentChecked)
        {
            if (sender.sent.size() != sentChecked + 1 || sender.sent.back() != dump)
                return "a send carried something other than the dump";
            sentChecked = sender.sent.size();
            ++stats.sends;
        }

        return checkDisplay(e, m, dump);
    }

    // What the selectors show, list and allow is what the document holds.
    static std::optional<std::string> checkDisplay(const TorvexEditor& e, const TorvexDumpModel& m, const Bytes& dump)
    {
        // A value no row has (from a foreign file) shows nothing, and the document keeps it.
        auto shows = [&e](int selector, int value)
        { return lists(e.items(selector), value) ? e.shownValue(selector) == value : e.shownId(selector) == 0; };
        auto showsNothing = [&e](int selector) { return e.shownId(selector) == 0 && !e.isEnabled(selector); };

        const char* const globals[] = {"loop portamento", "step portamento", "output type", "MIDI channel"};
        const int globalSelectors[] = {SelLoopPortamentoRate, SelStepPortamentoRate, SelOutputType, SelMidiChannel};
        for (int i = 0; i < 4; ++i)
            if (!shows(globalSelectors[i], dump[685 + i]) || !e.isEnabled(globalSelectors[i]))
                return std::string("the ") + globals[i] + " selector does not show the document's value";
        const int prog = e.currentProgram();
        if (prog < 1 || prog > 19 || e.shownValue(SelProgram) != prog)
            return "no program is shown";
        const std::string which = " of program " + std::to_string(prog);
        const uint8_t* block = m.getImage() + blockStart(prog);
        const int type = block[TorvexDumpModel::ProgramTypeIndex];
        if (!shows(SelProgramType, type))
            return "the type selector does not show the type" + which;
        if (!shows(SelStepCount, block[TorvexDumpModel::StepCountIndex]))
            return "the step-count selector does not show the count" + which;
        const bool different = type == TorvexDumpModel::DifferentSettingsType;
        if (type == 0 || type == 2)
        {
            if (!shows(SelDuration, block[TorvexDumpModel::DurationIndex]) || !e.isEnabled(SelDuration))
                return "the duration selector does not show the duration" + which;
        }
        else if ((type == 1 || type == 3 || different) && (!showsNothing(SelDuration) || e.shownText(SelDuration) != "[n/a]"))
            return "the duration selector is not \"[n/a]\" for type " + std::to_string(type);
        if (different)
        {
            if (!showsNothing(SelBaseSetting) || e.shownText(SelBaseSetting) != "[not applicable]")
                return "the base-setting selector is not \"[not applicable]\"" + which;
            const TorvexEditor::Items rows = e.items(SelStep1);
            if (rows.rows != TorvexStepsDifferentSettingTable)
                return "the steps do not list the effects" + which;
        }
        else
        {
            if (!shows(SelBaseSetting, m.getBaseSetting(prog)) || !e.isEnabled(SelBaseSetting))
                return "the base-setting selector does not show the base setting" + which;
            // The steps list the pedal values of the stored base setting; nothing for one that
            // no row has.
            const int row = TorvexFindRow(TorvexBaseSettingTable, TorvexBaseSettingCount, m.getBaseSetting(prog));
            if (row < 0 ? e.items(SelStep1).count != 0 : e.items(SelStep1).rows != TorvexBaseSettingStepTable[row].table)
                return "the steps do not list the pedal values of the base setting" + which;
        }
        const int shownSteps = e.items(SelStep1).count > 0 ? e.shownValue(SelStepCount) : 0;
        for (int i = 0; i < 16; ++i)
        {
            const int sel = SelStep1 + i;
            if (e.items(sel).rows != e.items(SelStep1).rows || e.items(sel).count != e.items(SelStep1).count)
                return "step " + std::to_string(i + 1) + " lists other rows than step 1";
            if (e.isEnabled(sel) != (i < shownSteps))
                return "step " + std::to_string(i + 1) + "'s selector is " + (i < shownSteps ? "disabled" : "enabled");
            if (i < block[TorvexDumpModel::StepCountIndex] &&
                !shows(sel, dump[blockStart(prog) + (different ? 3 : 2) + 2 * i]))
                return "step " + std::to_string(i + 1) + "'s selector does not show the document's value";
        }
        return std::nullopt;
    }

    // A memory file system when there is one: saves are synced to the disk.
    static std::string homeBase()
    {
        std::error_code ec;
        return std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    }

    TempHome home{"torvex-core", homeBase()};
    SessionFiles files;
    TestMessageLoop loop;
    TestTimerFactoryScope timers{&loop};
    SessionFrontEnd ui;
    FakeSender sender;
    std::unique_ptr<TorvexEditor> editor;
    std::string settings; // the settings file's text between two runs
    bool portChosen = false;
    bool quitAllowed = false;
    bool docTainted = false;
    bool copiedTainted = false;
    size_t sentChecked = 0;
    std::vector<int> savedData; // the data last loaded or saved
};

SessionReplay replay(uint64_t seed, const std::vector<Action>& actions)
{
    Session session(seed);
    std::optional<SessionFailure> failure = session.run(actions);
    return {failure, session.dialogLog()};
}

} // namespace

TEST(EditorRandomSessionTest, LongRandomSessionsKeepTheDocumentTheSelectorsAndTheFilesConsistent)
{
    const int seeds = sessionEnvInt("TORVEX_CORE_SESSION_SEEDS", 4);
    const int count = sessionEnvInt("TORVEX_CORE_SESSION_ACTIONS", 2500);
    const int firstSeed = sessionEnvInt("TORVEX_CORE_SESSION_FIRST_SEED", 1);
    SessionStats total;
    int undos = 0;
    int lateAnswers = 0;
    const auto started = std::chrono::steady_clock::now();
    for (int seed = firstSeed; seed < firstSeed + seeds; ++seed)
    {
        const std::vector<Action> actions = makeSessionActions(static_cast<uint64_t>(seed), count, kWeights);
        std::optional<SessionFailure> failure;
        {
            Session session(static_cast<uint64_t>(seed));
            failure = session.run(actions);
            total += session.done();
            undos += session.undos;
            lateAnswers += session.lateAnswers();
        }
        if (!failure)
            continue;
        const SessionReplayer<Act> again = [seed](const std::vector<Action>& list)
        { return replay(static_cast<uint64_t>(seed), list); };
        ADD_FAILURE() << sessionFailureReport(static_cast<uint64_t>(seed), actions, *failure, kActNames,
                                              "questions and choosers", again);
        break;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const int perSecond = seconds > 0 ? static_cast<int>(total.actions / seconds) : 0;
    ::testing::Test::RecordProperty("actions", total.actions);
    ::testing::Test::RecordProperty("actionsPerSecond", perSecond);
    std::printf(
        "editor core random sessions: %d actions checked in %.2f s (%d actions/s); %d undone steps, %d dumps "
        "sent, %d files written, %d restarts, %d error boxes, %d late answers\n",
        total.actions, seconds, perSecond, undos, total.sends, total.filesWritten, total.restarts,
        total.errorBoxes, lateAnswers);
}
