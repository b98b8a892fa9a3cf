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

#include "TIniFile.h"
#include "TorvexDumpText.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using namespace Vn;

// splitmix64: small, seedable, the same sequence everywhere.
struct Random
{
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed) {}
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(next() % n); }
};

int envInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != 0 ? std::atoi(v) : fallback;
}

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

struct Action
{
    Act kind;
    uint32_t a;
    uint32_t b;
};

std::string describe(const Action& action)
{
    std::ostringstream s;
    s << kActNames[static_cast<int>(action.kind)] << "(" << action.a << ", " << action.b << ")";
    return s.str();
}

std::vector<Action> makeActions(uint64_t seed, int count)
{
    // Weights: mostly editing, with every flow coming by regularly.
    static const std::pair<Act, int> weights[] = {
        {Act::Pick, 50}, {Act::Neighbour, 4}, {Act::Port, 4}, {Act::Open, 4}, {Act::Save, 4},
        {Act::Drop, 3},  {Act::HandOver, 2},  {Act::Send, 6}, {Act::SendKey, 2}, {Act::Tick, 3},
        {Act::Undo, 6},  {Act::Redo, 3},      {Act::Menu, 4}, {Act::Quit, 2},
    };
    int total = 0;
    for (const auto& w : weights)
        total += w.second;
    Random rng(seed);
    std::vector<Action> actions;
    for (int i = 0; i < count; ++i)
    {
        int r = static_cast<int>(rng.below(static_cast<uint32_t>(total)));
        Act kind = Act::Pick;
        for (const auto& w : weights)
        {
            if (r < w.second)
            {
                kind = w.first;
                break;
            }
            r -= w.second;
        }
        actions.push_back({kind, static_cast<uint32_t>(rng.next()), static_cast<uint32_t>(rng.next())});
    }
    return actions;
}

// The files a session's choosers, drops, hand-overs and starts offer.
const char* const kFileNames[] = {
    "first.syx",   // the default template at first; saves replace it
    "second.syx",  // made by the first save to it
    "Upper.SYX",   // a valid dump; saving to it writes Upper.SYX.syx (the extension test is exact)
    "foreign.syx", // valid markers, every other byte random: values the tables do not hold
    "older.syx",   // a dump of the older device (546 bytes)
    "garbage.syx", // random bytes
    "empty.syx",
    "missing.syx", // missing until a save makes it
    "folder.syx",  // a folder
    "no-extension",
};

// Answers every question with a button picked by the session's random numbers (sometimes
// Escape), and every chooser with one of the session's files (sometimes cancelled); some answers
// are held until the session releases them, after the call that asked has returned. Records what
// it was asked, for the failure report.
class SessionFrontEnd final : public TorvexFrontEnd
{
public:
    void reseed(uint64_t seed) { rng = Random(seed); }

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
        static const char* const names[] = {"Yes", "No", "Cancel", "Ok"};
        log.push_back(std::string("  answered ") + names[static_cast<int>(a)]);
        deliver([done, a] { done(a); });
    }

    void chooseFile(const TorvexFileRequest& request, std::function<void(const KString&)> done) override
    {
        log.push_back("chooser: " + std::string(request.title.c_str()));
        const uint32_t pick = rng.below(std::size(kFileNames) + 1);
        std::string path;
        if (pick == std::size(kFileNames))
            log.push_back("  cancelled");
        else
        {
            log.push_back(std::string("  chose ") + kFileNames[pick]);
            path = folder + "/" + kFileNames[pick];
        }
        deliver([done, path] { done(KString(path.c_str())); });
    }

    void editorChanged() override {}
    void quitRequested() override { ++quits; }

    void release()
    {
        while (!held.empty())
        {
            std::function<void()> next = std::move(held.front());
            held.pop_front();
            next();
        }
    }

    bool holds() const { return !held.empty(); }

    std::string folder;
    std::vector<std::string> log;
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

    Random rng{0};
    std::deque<std::function<void()>> held;
};

Bytes normalised(const Bytes& dump)
{
    TorvexDumpModel model;
    model.loadFromMem(dump.data(), static_cast<int>(dump.size()));
    Bytes out(TorvexDumpModel::DumpSize);
    model.saveToMem(out.data(), static_cast<int>(out.size()));
    return out;
}

bool lists(const TorvexEditor::Items& items, int value)
{
    for (int i = 0; i < items.count; ++i)
        if (items.rows[i].value == value)
            return true;
    return false;
}

// What one run found: the index of the failing action (-1: the set-up), and what went wrong.
struct Failure
{
    int action;
    std::string what;
};

// One session on a bench of its own, so a replay starts from exactly the same state.
class Session
{
public:
    explicit Session(uint64_t seed) : fileSeed(seed)
    {
        ui.folder = home.folder + "/files";
        makeFiles();
    }

    ~Session()
    {
        // The editor (and its timer) before the loop.
        editor.reset();
    }

    std::optional<Failure> run(const std::vector<Action>& actions)
    {
        startEditor({});
        if (auto what = check())
            return Failure{-1, *what};
        savedData = data();
        for (size_t i = 0; i < actions.size(); ++i)
        {
            ui.reseed(actions[i].a);
            const bool writes = mayWriteFiles(actions[i].kind);
            Snapshot before;
            if (writes)
                before = snapshotFiles();
            const bool taintedBefore = docTainted;
            const Act kind = actions[i].kind;
            const bool stepsBack = (kind == Act::Undo && editor->canUndo()) || (kind == Act::Redo && editor->canRedo());
            perform(actions[i]);
            // The late answers arrive, then whatever the flows do with them.
            answerLateOnes();
            if (quitAllowed)
                restart(actions[i].b);
            if (writes)
                followTaint(before, taintedBefore);
            if (auto what = check())
                return Failure{static_cast<int>(i), *what};
            // An undo or redo marks the document changed exactly when its data is not what was
            // last loaded or saved.
            if (stepsBack && editor->isDirty() != (data() != savedData))
                return Failure{static_cast<int>(i), editor->isDirty() ? "an undo or redo back to the saved data left the mark"
                                                                      : "an undo or redo away from the saved data cleared the mark"};
            if (!editor->isDirty())
                savedData = data();
            ++stats.actions;
        }
        return std::nullopt;
    }

    struct Stats
    {
        int actions = 0;
        int sends = 0;
        int filesWritten = 0;
        int restarts = 0;
        int undos = 0;
    };
    Stats stats;
    int errorBoxes() const { return ui.errorBoxes; }
    int lateAnswers() const { return ui.lateAnswers; }
    const std::vector<std::string>& dialogLog() const { return ui.log; }

private:
    using Snapshot = std::map<std::string, Bytes>;

    std::string file(const char* name) const { return ui.folder + "/" + name; }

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

    void makeFiles()
    {
        mkdir(ui.folder.c_str(), 0700);
        Random rng(fileSeed * 7919 + 17);
        writeBytes(file("first.syx"), defaultTemplate());
        Bytes upper = defaultTemplate();
        upper[blockStart(3) + 1] = 5; // program 3: "Different Settings"
        upper[blockStart(3) + 5] = 60;
        upper[685] = 45; // "slow Loop Portamento"
        writeBytes(file("Upper.SYX"), upper);
        Bytes foreign(TorvexDumpModel::DumpSize);
        for (uint8_t& b : foreign)
            b = static_cast<uint8_t>(rng.below(256));
        foreign.front() = 0xF0;
        foreign.back() = 0xF7;
        for (int p = 1; p <= 19; ++p)
            foreign[blockStart(p)] = static_cast<uint8_t>(p);
        writeBytes(file("foreign.syx"), foreign);
        fileTainted[file("foreign.syx")] = true;
        writeBytes(file("older.syx"), Bytes(546, 0x10));
        Bytes garbage(100 + rng.below(900));
        for (uint8_t& b : garbage)
            b = static_cast<uint8_t>(rng.below(256));
        writeBytes(file("garbage.syx"), garbage);
        writeBytes(file("empty.syx"), {});
        mkdir(file("folder.syx").c_str(), 0700);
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
        const std::string commandLineFile = named ? file(kFileNames[(b / 3) % std::size(kFileNames)]) : "";
        startEditor(commandLineFile);
    }

    void perform(const Action& action)
    {
        TorvexEditor& e = *editor;
        const char* someName = kFileNames[action.b % std::size(kFileNames)];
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
                e.handOver(KString(("\"" + file(someName) + "\"").c_str()), KString("/"));
            else
                e.handOver(KString((std::string("-x \"") + someName + "\"").c_str()), KString(ui.folder.c_str()));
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
                ++stats.undos;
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

    Snapshot snapshotFiles() const
    {
        // Every file of the folder: saves add ".syx" to names without it.
        Snapshot s;
        for (const auto& entry : std::filesystem::directory_iterator(ui.folder))
            s[entry.path().string()] = readBytes(entry.path().string());
        return s;
    }

    // Which documents may hold values the tables do not: those that came from the foreign file,
    // by loading it or a file saved from it, or by pasting a program copied from it. A clean
    // document equals its file (checked below), so it has that file's taint.
    void followTaint(const Snapshot& before, bool taintedBefore)
    {
        // Within one action a save comes before any load, so what it wrote is the document as
        // it was before the action.
        for (const auto& [path, bytes] : snapshotFiles())
        {
            auto was = before.find(path);
            if (was == before.end() || was->second != bytes)
            {
                fileTainted[path] = taintedBefore;
                ++stats.filesWritten;
            }
        }
        const TorvexDumpModel& m = editor->getModel();
        if (m.isDirty())
            return;
        const std::string current = m.getCurrentFile().c_str();
        docTainted = !current.empty() && fileTainted[current];
    }

    std::optional<std::string> check()
    {
        const TorvexEditor& e = *editor;
        const TorvexDumpModel& m = e.getModel();
        if (e.pendingQuestions() != 0)
            return "a question is still open after every answer came";
        if (ui.quits != 0)
            return "the editor asked to quit";
        Bytes dump(TorvexDumpModel::DumpSize);
        m.saveToMem(dump.data(), static_cast<int>(dump.size()));
        if (dump.front() != 0xF0 || dump.back() != 0xF7)
            return "the composed dump lost its markers";
        for (int prog = 1; prog <= 19; ++prog)
            if (dump[blockStart(prog)] != prog)
                return "program " + std::to_string(prog) + " is not in place";
        if (!docTainted)
        {
            for (const TorvexDumpText::Setting& s : TorvexDumpText::settingsOf(dump.data()))
                if (s.value.rfind("value ", 0) == 0)
                    return s.section + " " + s.name + " holds " + s.value + ", which no table row has";
        }

        // A clean document is what its file (or, without one, the default template) holds.
        const std::string current = m.getCurrentFile().c_str();
        if (!m.isDirty())
        {
            const Bytes source = current.empty() ? defaultTemplate() : readBytes(current);
            if (source.empty() && !current.empty())
            {
                // A remembered file that has gone stays the document's name over the template.
                if (normalised(defaultTemplate()) != dump)
                    return "the document is clean, its file \"" + current + "\" is gone, and it is no template";
            }
            else if (source.size() != 690u)
                return "the document is clean but its file \"" + current + "\" holds no dump";
            else if (normalised(source) != dump)
                return "the document is clean but differs from \"" + (current.empty() ? "the template" : current) +
                       "\"";
        }

        // The title: the file's name and the dirty mark.
        std::string title = std::string(TorvexTexts::AppName) + " - v" + TorvexTexts::AppVersion;
        if (!current.empty())
            title += " - " + current.substr(current.rfind('/') + 1);
        if (m.isDirty())
            title += " *";
        if (str(e.titleText()) != title)
            return "the title is \"" + str(e.titleText()) + "\", expected \"" + title + "\"";

        // Sending: possible exactly with a port chosen and no send waiting.
        const bool timerRunning = e.getSendTimer() != nullptr && e.getSendTimer()->IsEnabled();
        if (e.isWaiting() != timerRunning)
            return "waiting and the send timer disagree";
        if (e.isWaiting() && e.getSendTimer()->GetInterval() != TorvexDumpModel::StoreTimeMs)
            return "the wait is not the device's store time";
        if (e.isPortChosen() != portChosen)
            return "the editor lost the port choice";
        if (e.canSend() != (portChosen && !e.isWaiting()))
            return "sending is possible when it should not be, or the reverse";
        if (str(e.sendButtonText()) != (e.isWaiting() ? TorvexTexts::WaitingText : TorvexTexts::SendText))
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
        // A value no row has (from a foreign file) shows nothing, the first row or the previous
        // choice, by the editing rules; the document keeps the value meanwhile.
        auto shows = [&e](int selector, int value)
        { return e.shownValue(selector) == value || !lists(e.items(selector), value); };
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
            // The steps list the pedal values of the base setting shown; a stored base setting
            // that no row has is listed as the first row (which is shown unless the lists were
            // only re-selected, as for a program with the same kind and base setting).
            int row = -1;
            for (int i = 0; i < TorvexBaseSettingCount; ++i)
                if (TorvexBaseSettingTable[i].value == e.shownValue(SelBaseSetting))
                    row = i;
            if (e.shownId(SelBaseSetting) == 0 && !lists(e.items(SelBaseSetting), m.getBaseSetting(prog)))
                row = 0;
            if (row < 0 || e.items(SelStep1).rows != TorvexBaseSettingStepTable[row].table)
                return "the steps do not list the pedal values of the base setting shown" + which;
        }
        const int shownSteps = e.shownValue(SelStepCount);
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

    uint64_t fileSeed;
    TempHome home{homeBase()};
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
    std::map<std::string, bool> fileTainted;
    size_t sentChecked = 0;
    std::vector<int> savedData; // the data last loaded or saved
};

std::optional<Failure> replay(uint64_t seed, const std::vector<Action>& actions)
{
    Session session(seed);
    return session.run(actions);
}

// The shortest list found (by removing chunks, then single actions) that still fails.
std::vector<Action> shrink(uint64_t seed, std::vector<Action> actions, const Failure& failure)
{
    actions.resize(static_cast<size_t>(failure.action + 1));
    for (size_t chunk = actions.size() / 2; chunk >= 1; chunk /= 2)
    {
        for (size_t start = 0; start < actions.size();)
        {
            std::vector<Action> shorter = actions;
            shorter.erase(shorter.begin() + static_cast<long>(start),
                          shorter.begin() + static_cast<long>(std::min(actions.size(), start + chunk)));
            std::optional<Failure> f = replay(seed, shorter);
            if (f && f->action >= 0)
            {
                shorter.resize(static_cast<size_t>(f->action + 1));
                actions = shorter;
            }
            else
                start += chunk;
        }
    }
    return actions;
}

} // namespace

TEST(EditorRandomSessionTest, LongRandomSessionsKeepTheDocumentTheSelectorsAndTheFilesConsistent)
{
    const int seeds = envInt("TORVEX_CORE_SESSION_SEEDS", 4);
    const int count = envInt("TORVEX_CORE_SESSION_ACTIONS", 2500);
    const int firstSeed = envInt("TORVEX_CORE_SESSION_FIRST_SEED", 1);
    Session::Stats total;
    int errorBoxes = 0;
    int lateAnswers = 0;
    const auto started = std::chrono::steady_clock::now();
    for (int seed = firstSeed; seed < firstSeed + seeds; ++seed)
    {
        const std::vector<Action> actions = makeActions(static_cast<uint64_t>(seed), count);
        std::optional<Failure> failure;
        {
            Session session(static_cast<uint64_t>(seed));
            failure = session.run(actions);
            total.actions += session.stats.actions;
            total.sends += session.stats.sends;
            total.filesWritten += session.stats.filesWritten;
            total.restarts += session.stats.restarts;
            total.undos += session.stats.undos;
            errorBoxes += session.errorBoxes();
            lateAnswers += session.lateAnswers();
        }
        if (!failure)
            continue;
        std::ostringstream report;
        report << "seed " << seed << ", action " << failure->action << ": " << failure->what;
        if (failure->action >= 0)
        {
            const std::vector<Action> shortest = shrink(static_cast<uint64_t>(seed), actions, *failure);
            Session again(static_cast<uint64_t>(seed));
            const std::optional<Failure> f = again.run(shortest);
            report << "\nshortest list repeating it (" << shortest.size() << " actions):";
            for (const Action& a : shortest)
                report << "\n  " << describe(a);
            if (f)
                report << "\nwhich fails with: " << f->what;
            report << "\nquestions and choosers of that replay:";
            for (const std::string& line : again.dialogLog())
                report << "\n  " << line;
        }
        ADD_FAILURE() << report.str();
        break;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const int perSecond = seconds > 0 ? static_cast<int>(total.actions / seconds) : 0;
    ::testing::Test::RecordProperty("actions", total.actions);
    ::testing::Test::RecordProperty("actionsPerSecond", perSecond);
    std::printf("editor core random sessions: %d actions checked in %.2f s (%d actions/s); %d undone steps, %d dumps "
                "sent, %d files written, %d restarts, %d error boxes, %d late answers\n",
                total.actions, seconds, perSecond, total.undos, total.sends, total.filesWritten, total.restarts,
                errorBoxes, lateAnswers);
}
