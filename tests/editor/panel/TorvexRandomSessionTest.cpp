// Random editing sessions: a seeded generator drives the real panel with long sequences of user
// actions (every selector, open, save, drop, a later start handing over a file, send, undo and
// redo, the program menu, quitting with every answer and starting again, the port appearing and
// vanishing), answering every box and chooser at random. After every action the invariants are
// checked. A failure names the seed and the shortest action list found that repeats it.
//
// Size: TORVEX_SESSION_SEEDS sessions (default 3) of TORVEX_SESSION_ACTIONS actions (default 400),
// starting at TORVEX_SESSION_FIRST_SEED (default 1). scripts/random-sessions.sh runs large sizes
// under the sanitizers.

#include "PanelTestSupport.h"

#include "TorvexDumpText.h"
#include "TorvexTexts.h"

#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <sys/stat.h>

namespace
{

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
        {Act::Pick, 50}, {Act::Port, 6}, {Act::Open, 4}, {Act::Save, 4}, {Act::Drop, 3},
        {Act::SecondStart, 2}, {Act::Send, 6}, {Act::SendKey, 2}, {Act::Tick, 3}, {Act::Undo, 6},
        {Act::Redo, 3}, {Act::Menu, 4}, {Act::Unplug, 2}, {Act::Plug, 2}, {Act::Quit, 2},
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

// The files a session's choosers, drops and later starts offer.
const char* const kFileNames[] = {
    "first.syx",   // the default template at first; saves replace it
    "second.syx",  // made by the first save to it
    "Upper.SYX",   // a valid dump; saving to it writes Upper.SYX.syx (the extension test is exact)
    "foreign.syx", // valid markers, every other byte random: values the tables do not hold
    "older.syx",   // a dump of the older device (546 bytes)
    "garbage.syx", // random bytes
    "empty.syx",
    "missing.syx", // never exists
    "folder.syx",  // a folder
    "no-extension",
};

// Answers every box with a button picked by the session's random numbers (sometimes Escape),
// and every chooser with one of the session's files (sometimes cancelled). Records what it was
// asked, for the failure report.
class SessionDialogs final : public ModalDialogs
{
public:
    SessionDialogs() : previous(setModalDialogs(this)) {}
    ~SessionDialogs() override { setModalDialogs(previous); }

    void reseed(uint64_t seed) { rng = Random(seed); }

    int showAlert(AlertBox& box) override
    {
        log.push_back("box \"" + box.title.toStdString() + "\": " + box.message.toStdString());
        if (box.title == "Error")
            ++errorBoxes;
        const uint32_t pick = rng.below(static_cast<uint32_t>(box.buttons.size()) + 1);
        if (pick == static_cast<uint32_t>(box.buttons.size()))
        {
            log.push_back("  answered Escape");
            return 0;
        }
        log.push_back("  answered " + box.buttons[static_cast<int>(pick)].toStdString());
        return box.results[static_cast<int>(pick)];
    }

    juce::String chooseFile(const FileRequest& request) override
    {
        log.push_back("chooser \"" + request.title.toStdString() + "\"");
        const uint32_t pick = rng.below(std::size(kFileNames) + 1);
        if (pick == std::size(kFileNames))
        {
            log.push_back("  cancelled");
            return {};
        }
        log.push_back(std::string("  chose ") + kFileNames[pick]);
        return juce::String(folder + "/" + kFileNames[pick]);
    }

    std::string folder;
    std::vector<std::string> log;
    int errorBoxes = 0;

private:
    Random rng{0};
    ModalDialogs* previous;
};

// The bytes of a regular file; nothing for a folder or a missing file.
Bytes fileBytes(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return readBytes(path);
}

Bytes normalised(const Bytes& dump)
{
    Vn::TorvexDumpModel model;
    model.loadFromMem(dump.data(), static_cast<int>(dump.size()));
    Bytes out(Vn::TorvexDumpModel::DumpSize);
    model.saveToMem(out.data(), static_cast<int>(out.size()));
    return out;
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
        bench.dialogs.folder = bench.path("files");
        makeFiles();
    }

    std::optional<Failure> run(const std::vector<Action>& actions)
    {
        if (!bench.startPanelChecked())
            return Failure{-1, "the panel's init refused to start"};
        if (auto what = check())
            return Failure{-1, *what};
        for (size_t i = 0; i < actions.size(); ++i)
        {
            bench.dialogs.reseed(actions[i].a);
            const Snapshot before = snapshotFiles();
            const bool taintedBefore = docTainted;
            perform(actions[i]);
            // What the program does between two user actions: deferred updates and timers.
            pumpMessages(1);
            bench.loop.runPending();
            followTaint(before, taintedBefore);
            if (auto what = check())
                return Failure{static_cast<int>(i), *what};
            ++stats.actions;
        }
        return std::nullopt;
    }

    // What the sessions did, for the report.
    struct Stats
    {
        int actions = 0;
        int sends = 0;
        int filesWritten = 0;
        int restarts = 0;
        int unplugs = 0;
        int errorBoxes = 0;
    };
    Stats stats;
    int errorBoxes() const { return bench.dialogs.errorBoxes; }
    const std::vector<std::string>& dialogLog() const { return bench.dialogs.log; }

private:
    using Snapshot = std::map<std::string, Bytes>;

    TorvexContentPanel& panel() { return *bench.panel; }
    std::string file(const char* name) const { return bench.path("files") + "/" + name; }

    void makeFiles()
    {
        mkdir(bench.path("files").c_str(), 0700);
        Random rng(fileSeed * 7919 + 17);
        writeBytes(file("first.syx"), defaultTemplate());
        Bytes upper = defaultTemplate();
        upper[blockStart(3) + 1] = 5; // program 3: "Different Settings"
        upper[blockStart(3) + 5] = 60;
        upper[685] = 45; // "slow Loop Portamento"
        writeBytes(file("Upper.SYX"), upper);
        Bytes foreign(Vn::TorvexDumpModel::DumpSize);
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
        const juce::String someFile = file(kFileNames[action.b % std::size(kFileNames)]);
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
            p.secondInstanceStarted("\"" + someFile + "\"");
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
                ++stats.unplugs;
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
            if (p.canQuit())
            {
                bench.closePanel();
                ++stats.restarts;
                copiedTainted = false;
                bench.startPanelChecked();
            }
            break;
        }
    }

    Snapshot snapshotFiles() const
    {
        // Every file of the folder: saves add ".syx" to names without it.
        Snapshot s;
        for (const char* name : kFileNames)
            s[file(name)] = fileBytes(file(name));
        for (const juce::File& f : juce::File(bench.path("files")).findChildFiles(juce::File::findFiles, false))
            s[f.getFullPathName().toStdString()] = fileBytes(f.getFullPathName().toStdString());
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
        const Vn::TorvexDumpModel& m = panel().getModel();
        if (m.isDirty())
            return;
        const std::string current = m.getCurrentFile().c_str();
        docTainted = !current.empty() && fileTainted[current];
    }

    std::optional<std::string> check()
    {
        TorvexContentPanel& p = panel();
        const Vn::TorvexDumpModel& m = p.getModel();
        const Bytes dump = composedDump(p);
        if (dump.size() != 690u || dump.front() != 0xF0 || dump.back() != 0xF7)
            return "the composed dump lost its markers";
        for (int prog = 1; prog <= 19; ++prog)
            if (dump[blockStart(prog)] != prog)
                return "program " + std::to_string(prog) + " is not in place";
        if (!docTainted)
        {
            for (const Vn::TorvexDumpText::Setting& s : Vn::TorvexDumpText::settingsOf(dump.data()))
                if (s.value.rfind("value ", 0) == 0)
                    return s.section + " " + s.name + " holds " + s.value + ", which no table row has";
        }

        // A clean document is what its file (or, without one, the default template) holds.
        const std::string current = m.getCurrentFile().c_str();
        if (!m.isDirty())
        {
            const Bytes source = current.empty() ? defaultTemplate() : fileBytes(current);
            if (source.size() != 690u)
                return "the document is clean but its file \"" + current + "\" holds no dump";
            if (normalised(source) != dump)
                return "the document is clean but differs from \"" + (current.empty() ? "the template" : current) + "\"";
        }

        // The title: the file's name and the dirty mark.
        std::string title = std::string(TorvexTexts::AppName) + " - v" + TorvexTexts::AppVersion;
        if (!current.empty())
            title += " - " + current.substr(current.rfind('/') + 1);
        if (m.isDirty())
            title += " *";
        if (bench.title() != title)
            return "the title is \"" + bench.title() + "\", expected \"" + title + "\"";

        // The send button: clickable exactly with a port chosen and no send waiting.
        const bool portChosen = p.midiPortBox()->getSelectedItemIndex() > 0;
        const bool timerRunning = p.getSendTimer() != nullptr && p.getSendTimer()->IsEnabled();
        if (p.isWaiting() != timerRunning)
            return "waiting and the send timer disagree";
        if (p.sendButton()->isEnabled() != (portChosen && !p.isWaiting()))
            return "the send button's state does not follow the port and the waiting";
        const juce::String sendText = p.isWaiting() ? TorvexTexts::WaitingText : TorvexTexts::SendText;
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
            // A value no item has (from a foreign file) shows nothing, the first row or the
            // previous choice, by the editing rules; the document keeps the value meanwhile.
            return valueOf(box) == value || box->indexOfItemId(value + 1) < 0;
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
            const bool enabled = i < valueOf(p.stepCountBox());
            if (p.stepBox(i)->isEnabled() != enabled)
                return "step " + std::to_string(i + 1) + "'s selector is " + (enabled ? "disabled" : "enabled");
            if (i < steps && !shows(p.stepBox(i), dump[blockStart(prog) + (different ? 3 : 2) + 2 * i]))
                return "step " + std::to_string(i + 1) + "'s selector does not show the document's value";
        }
        return std::nullopt;
    }

    uint64_t fileSeed;
    PanelBench<SessionDialogs> bench;
    bool plugged = true;
    bool docTainted = false;
    bool copiedTainted = false;
    std::map<std::string, bool> fileTainted;
    size_t sentChecked = 0;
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

TEST(RandomSessionTest, LongRandomSessionsKeepTheDocumentTheScreenAndTheFilesConsistent)
{
    const int seeds = envInt("TORVEX_SESSION_SEEDS", 3);
    const int count = envInt("TORVEX_SESSION_ACTIONS", 400);
    const int firstSeed = envInt("TORVEX_SESSION_FIRST_SEED", 1);
    Session::Stats total;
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
            total.unplugs += session.stats.unplugs;
            total.errorBoxes += session.errorBoxes();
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
            report << "\nboxes and choosers of that replay:";
            for (const std::string& line : again.dialogLog())
                report << "\n  " << line;
        }
        ADD_FAILURE() << report.str();
        break;
    }
    std::printf("random sessions: %d actions checked; %d dumps sent, %d files written, %d restarts, %d ports "
                "unplugged, %d error boxes answered\n",
                total.actions, total.sends, total.filesWritten, total.restarts, total.unplugs, total.errorBoxes);
}
