// The editor core for the web page: TorvexEditor behind embind, with a front end whose questions,
// file choosers, sends and timers are answered by the page's JavaScript, later, through tokens.
//
// The page holds no dump logic: rows, shown texts, enabled states, the title, the questions and
// their buttons, the text form and the dump bytes all come from here. Files the user opens or
// saves pass through the module's in-memory file system, so the core's own file checks and
// messages apply; their paths are the bare file names (the working folder is the page's own).

#include "EH.h"
#include "Exception.h"
#include "FileUtils.h"
#include "MidiProtocol.h"
#include "TTimer.h"
#include "TorvexDumpModel.h"
#include "TorvexDumpText.h"
#include "TorvexEditor.h"
#include "TorvexLayout.h"
#include "TorvexTexts.h"

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using emscripten::val;

namespace
{

using namespace Vn;

// Where the files the user opens and saves pass through (the module's home folder has one).
const char* const WorkingFolder = "/home/web_user/documents";

// A timer the page drives: enabling asks the page for a tick after the interval (its own clock,
// so a test's fake clock drives it too); the page calls WebTimerHub::tick.
class WebTimer;

class WebTimerHub : public TTimerFactory
{
public:
    explicit WebTimerHub(val h) : host(std::move(h)) {}

    TTimer* NewTimer(TTimerListener* listener, const KString& name) override;

    void start(WebTimer* t, int ms);
    void stop(WebTimer* t);
    void forget(WebTimer* t);
    void tick(int id);

private:
    val host;
    std::map<int, WebTimer*> timers;
    std::map<WebTimer*, int> ids;
    int nextId = 1;
};

class WebTimer : public TTimer
{
public:
    WebTimer(WebTimerHub& h, TTimerListener* listener, const KString& name) : TTimer(listener, name), hub(h) {}
    ~WebTimer() override { hub.forget(this); }

    void SetEnabled(int on) override
    {
        on = on ? 1 : 0;
        if (enabled.load() == on)
            return;
        enabled.store(on);
        if (on)
            hub.start(this, GetInterval());
        else
            hub.stop(this);
    }

    // The page's tick: an interval timer asks for the next one before its listener runs (which
    // may disable or delete it).
    void fire()
    {
        if (!IsEnabled())
            return;
        hub.start(this, GetInterval());
        DeliverTick();
    }

private:
    WebTimerHub& hub;
};

TTimer* WebTimerHub::NewTimer(TTimerListener* listener, const KString& name)
{
    return new WebTimer(*this, listener, name);
}

void WebTimerHub::start(WebTimer* t, int ms)
{
    auto found = ids.find(t);
    if (found != ids.end())
    {
        host.call<void>("stopTimer", found->second);
        timers.erase(found->second);
    }
    const int id = nextId++;
    ids[t] = id;
    timers[id] = t;
    host.call<void>("startTimer", id, ms);
}

void WebTimerHub::stop(WebTimer* t)
{
    auto found = ids.find(t);
    if (found == ids.end())
        return;
    host.call<void>("stopTimer", found->second);
    timers.erase(found->second);
    ids.erase(found);
}

void WebTimerHub::forget(WebTimer* t)
{
    stop(t);
}

void WebTimerHub::tick(int id)
{
    auto found = timers.find(id);
    if (found == timers.end())
        return;
    WebTimer* t = found->second;
    timers.erase(found);
    ids.erase(t);
    t->fire();
}

val bytesToJs(const uint8_t* data, int length)
{
    val array = val::global("Uint8Array").new_(length);
    array.call<void>("set", val(emscripten::typed_memory_view(static_cast<size_t>(length), data)));
    return array;
}

const char* buttonsName(TorvexQuestion::Buttons buttons)
{
    switch (buttons)
    {
    case TorvexQuestion::Buttons::YesNoCancel:
        return "yesNoCancel";
    case TorvexQuestion::Buttons::YesNo:
        return "yesNo";
    case TorvexQuestion::Buttons::Ok:
        break;
    }
    return "ok";
}

// One editor and the page that shows it. host is the page's object with the methods ask,
// chooseFile, changed, quit, send, startTimer and stopTimer.
class WebSession final : public TorvexFrontEnd
{
public:
    explicit WebSession(val h) : host(h), timers(h)
    {
        // The module's C library starts with a mask that takes every permission from new files
        // (so a saved file could not be read back); the usual one of a login.
        umask(022);
        ForceDirectories(KString(WorkingFolder));
        if (chdir(WorkingFolder) != 0)
            EH_out(EH_Error, "cannot enter the page's working folder %s", WorkingFolder);
        previousFactory = SetTimerFactory(&timers);
        editor.emplace(*this,
                                                [this](const uint8_t* data, int length, std::function<void(int)> done)
                                                { sendToPage(data, length, std::move(done)); });
        editor->setDocumentsFolder(KString(WorkingFolder));
    }

    ~WebSession() override
    {
        editor.reset();
        SetTimerFactory(previousFactory);
    }

    // ---- start and document flows

    void start() { editor->start(KString()); }
    void open() { editor->open(); }
    void save() { editor->save(); }
    void newDocument() { editor->newDocument(); }
    // A file (or folder) the page put into the file system for a drop: the open flow without
    // chooser. The copy goes once the flow has ended, after its questions.
    void openOffered(const std::string& path)
    {
        const KString copy(path.c_str());
        editor->openOffered(copy, [copy] { FileDelete(copy); });
    }

    // ---- selectors

    int selectorCount() const { return SelCount; }

    // [{id, text}] of the rows the selector lists.
    val items(int selector) const
    {
        val list = val::array();
        const TorvexEditor::Items rows = editor->items(selector);
        for (int i = 0; i < rows.count; ++i)
        {
            val row = val::object();
            row.set("id", rows.rows[i].value + 1);
            row.set("text", std::string(rows.rows[i].text));
            list.call<void>("push", row);
        }
        return list;
    }

    // Which rows the selector lists: the same number as long as the rows are the same (0: none),
    // so the page rebuilds a list only when it changed.
    int rowsKey(int selector) const
    {
        const TorvexEditor::Items rows = editor->items(selector);
        return rows.count == 0 ? 0 : static_cast<int>(reinterpret_cast<uintptr_t>(rows.rows));
    }

    int shownId(int selector) const { return editor->shownId(selector); }
    std::string shownText(int selector) const { return editor->shownText(selector).c_str(); }
    bool isEnabled(int selector) const { return editor->isEnabled(selector); }
    void choose(int selector, int id) { editor->choose(selector, id); }
    int currentProgram() const { return editor->currentProgram(); }
    void selectProgram(int program) { editor->selectProgram(program); }

    // ---- title, history, programs

    std::string title() const { return editor->titleText().c_str(); }
    bool isDirty() const { return editor->isDirty(); }
    // The current file's name, "" when none (the download's name).
    std::string fileName() const
    {
        const KString& file = editor->getModel().getCurrentFile();
        return file.length() > 0 ? file.extractFileName().c_str() : "";
    }
    void undo() { editor->undo(); }
    void redo() { editor->redo(); }
    bool canUndo() const { return editor->canUndo(); }
    bool canRedo() const { return editor->canRedo(); }

    val programMenu() const
    {
        val list = val::array();
        for (const TorvexEditor::MenuItem& item : editor->programMenu())
        {
            val entry = val::object();
            entry.set("id", item.id);
            entry.set("text", std::string(item.text.c_str()));
            entry.set("enabled", item.enabled);
            list.call<void>("push", entry);
        }
        return list;
    }
    void programMenuItemChosen(int id) { editor->programMenuItemChosen(id); }

    // ---- sending

    void setPortChosen(bool chosen) { editor->setPortChosen(chosen); }
    bool isPortChosen() const { return editor->isPortChosen(); }
    bool canSend() const { return editor->canSend(); }
    bool isWaiting() const { return editor->isWaiting(); }
    std::string sendButtonText() const { return editor->sendButtonText().c_str(); }
    std::string sendButtonTooltip() const { return editor->sendButtonTooltip().c_str(); }
    void send() { editor->send(); }

    // ---- the dump and its text form

    val dump() const
    {
        uint8_t bytes[TorvexDumpModel::DumpSize];
        editor->getModel().saveToMem(bytes, TorvexDumpModel::DumpSize);
        return bytesToJs(bytes, TorvexDumpModel::DumpSize);
    }

    std::string text() const
    {
        uint8_t bytes[TorvexDumpModel::DumpSize];
        editor->getModel().saveToMem(bytes, TorvexDumpModel::DumpSize);
        return TorvexDumpText::writeText(bytes);
    }

    // Takes a text form as one edit; "" when taken, else the first mistake ("line N: ...").
    std::string importText(const std::string& text)
    {
        uint8_t bytes[TorvexDumpModel::DumpSize];
        try
        {
            TorvexDumpText::readText(text, bytes);
            editor->applyDump(bytes, TorvexDumpModel::DumpSize);
        }
        catch (const Exception& e)
        {
            return e.what();
        }
        return "";
    }

    // ---- the page's answers

    void answer(int token, const std::string& button)
    {
        auto found = questions.find(token);
        if (found == questions.end())
            return;
        std::function<void(TorvexAnswer)> done = std::move(found->second);
        questions.erase(found);
        TorvexAnswer a = TorvexAnswer::Cancel;
        if (button == "yes")
            a = TorvexAnswer::Yes;
        else if (button == "no")
            a = TorvexAnswer::No;
        else if (button == "ok")
            a = TorvexAnswer::Ok;
        done(a);
    }

    // The chooser's answer: a file name in the working folder ("" cancelled). For a save, the
    // name of the file the core wrote ("" when it wrote none), for the page to hand to the user.
    // keepName: the browser's save picker made the file under that name, so the core saves under
    // it as it is (else ".syx" is appended when missing, as for a download).
    std::string answerFile(int token, const std::string& name, bool keepName)
    {
        auto found = choosers.find(token);
        if (found == choosers.end())
            return "";
        std::function<void(const KString&)> done = std::move(found->second.first);
        const bool saving = found->second.second;
        choosers.erase(found);
        const std::string withExtension = name + TorvexTexts::FileExtension;
        if (saving && !name.empty())
        {
            // Left from an earlier save: only what this save writes counts.
            std::remove(name.c_str());
            std::remove(withExtension.c_str());
        }
        answerKeepsName = keepName;
        done(KString(name.c_str()));
        answerKeepsName = false;
        if (!saving || name.empty())
            return "";
        if (FileExists(KString(name.c_str())))
            return name;
        if (FileExists(KString(withExtension.c_str())))
            return withExtension;
        return "";
    }

    void sendDone(int token, bool sent)
    {
        auto found = sends.find(token);
        if (found == sends.end())
            return;
        std::function<void(int)> done = std::move(found->second);
        sends.erase(found);
        done(sent ? 1 : 0);
    }

    void timerTick(int id) { timers.tick(id); }

    int pendingQuestions() const { return editor->pendingQuestions(); }

private:
    void ask(const TorvexQuestion& question, std::function<void(TorvexAnswer)> done) override
    {
        const int token = nextToken++;
        questions[token] = std::move(done);
        host.call<void>("ask", token, std::string(buttonsName(question.buttons)),
                        std::string(question.text.c_str()));
    }

    void chooseFile(const TorvexFileRequest& request, std::function<void(const KString&)> done) override
    {
        const int token = nextToken++;
        choosers[token] = {std::move(done), request.save};
        val r = val::object();
        r.set("save", request.save);
        r.set("title", std::string(request.title.c_str()));
        r.set("prompt", std::string(request.prompt.c_str()));
        r.set("patterns", std::string(request.patterns.c_str()));
        r.set("typeName", std::string(request.typeName.c_str()));
        // The file the chooser starts on, "" when it starts in a folder.
        r.set("initialName", DirExists(request.initialPath) ? std::string()
                                                             : std::string(request.initialPath.extractFileName().c_str()));
        host.call<void>("chooseFile", token, r);
    }

    bool keepsChosenName() const override { return answerKeepsName; }
    void editorChanged() override { host.call<void>("changed"); }
    void quitRequested() override { host.call<void>("quit"); }

    void sendToPage(const uint8_t* data, int length, std::function<void(int)> done)
    {
        const int token = nextToken++;
        sends[token] = std::move(done);
        host.call<void>("send", token, bytesToJs(data, length));
    }

    val host;
    WebTimerHub timers;
    TTimerFactory* previousFactory = nullptr;
    std::optional<TorvexEditor> editor;
    int nextToken = 1;
    // Whether the chooser's answer being given keeps its name (answerFile).
    bool answerKeepsName = false;
    std::map<int, std::function<void(TorvexAnswer)>> questions;
    std::map<int, std::pair<std::function<void(const KString&)>, bool>> choosers;
    std::map<int, std::function<void(int)>> sends;
};

// Every text the page shows that the core owns, by name.
val texts()
{
    val t = val::object();
    t.set("appName", std::string(TorvexTexts::AppName));
    t.set("appVersion", std::string(TorvexTexts::AppVersion));
    t.set("portTitle", std::string(TorvexTexts::PortTitle));
    t.set("portTooltip", std::string(TorvexTexts::PortTooltip));
    t.set("openText", std::string(TorvexTexts::OpenText));
    t.set("openTooltip", std::string(TorvexTexts::OpenTooltip));
    t.set("saveText", std::string(TorvexTexts::SaveText));
    t.set("saveTooltip", std::string(TorvexTexts::SaveTooltip));
    t.set("sendText", std::string(TorvexTexts::SendText));
    t.set("sendTooltip", std::string(TorvexTexts::SendTooltip));
    t.set("waitingText", std::string(TorvexTexts::WaitingText));
    t.set("yes", std::string(TorvexTexts::YesButton));
    t.set("no", std::string(TorvexTexts::NoButton));
    t.set("cancel", std::string(TorvexTexts::CancelButton));
    t.set("ok", std::string(TorvexTexts::OkButton));
    t.set("fileExtension", std::string(TorvexTexts::FileExtension));
    t.set("fileTypeName", std::string(TorvexTexts::FileTypeName));
    t.set("footerTitle", std::string(TorvexTexts::FooterTitle));
    t.set("copyright", std::string(TorvexTexts::Copyright));
    t.set("linkText", std::string(TorvexTexts::LinkText));
    t.set("userGuideFile", std::string(TorvexTexts::UserGuideFile));
    t.set("sendQuestion", std::string(TorvexTexts::SendQuestion));
    t.set("saveQuestion", std::string(TorvexTexts::SaveQuestion));
    t.set("sendError", std::string(TorvexTexts::SendError));
    return t;
}

std::string layoutJson()
{
    return TorvexLayoutJson();
}

// The MIDI wire's time per byte, in nanoseconds: the page's sends are paced by it.
double wireNanosPerByte()
{
    return static_cast<double>(MidiWireNanosPerByte);
}

std::string workingFolder()
{
    return WorkingFolder;
}

int dumpSize()
{
    return TorvexDumpModel::DumpSize;
}

int storeTimeMs()
{
    return TorvexDumpModel::StoreTimeMs;
}

} // namespace

EMSCRIPTEN_BINDINGS(torvex_editor)
{
    emscripten::class_<WebSession>("Session")
        .constructor<val>()
        .function("start", &WebSession::start)
        .function("open", &WebSession::open)
        .function("save", &WebSession::save)
        .function("newDocument", &WebSession::newDocument)
        .function("openOffered", &WebSession::openOffered)
        .function("selectorCount", &WebSession::selectorCount)
        .function("items", &WebSession::items)
        .function("rowsKey", &WebSession::rowsKey)
        .function("shownId", &WebSession::shownId)
        .function("shownText", &WebSession::shownText)
        .function("isEnabled", &WebSession::isEnabled)
        .function("choose", &WebSession::choose)
        .function("currentProgram", &WebSession::currentProgram)
        .function("selectProgram", &WebSession::selectProgram)
        .function("title", &WebSession::title)
        .function("isDirty", &WebSession::isDirty)
        .function("fileName", &WebSession::fileName)
        .function("undo", &WebSession::undo)
        .function("redo", &WebSession::redo)
        .function("canUndo", &WebSession::canUndo)
        .function("canRedo", &WebSession::canRedo)
        .function("programMenu", &WebSession::programMenu)
        .function("programMenuItemChosen", &WebSession::programMenuItemChosen)
        .function("setPortChosen", &WebSession::setPortChosen)
        .function("isPortChosen", &WebSession::isPortChosen)
        .function("canSend", &WebSession::canSend)
        .function("isWaiting", &WebSession::isWaiting)
        .function("sendButtonText", &WebSession::sendButtonText)
        .function("sendButtonTooltip", &WebSession::sendButtonTooltip)
        .function("send", &WebSession::send)
        .function("dump", &WebSession::dump)
        .function("text", &WebSession::text)
        .function("importText", &WebSession::importText)
        .function("answer", &WebSession::answer)
        .function("answerFile", &WebSession::answerFile)
        .function("sendDone", &WebSession::sendDone)
        .function("timerTick", &WebSession::timerTick)
        .function("pendingQuestions", &WebSession::pendingQuestions);
    emscripten::function("texts", &texts);
    emscripten::function("layoutJson", &layoutJson);
    emscripten::function("wireNanosPerByte", &wireNanosPerByte);
    emscripten::function("workingFolder", &workingFolder);
    emscripten::function("dumpSize", &dumpSize);
    emscripten::function("storeTimeMs", &storeTimeMs);
}
