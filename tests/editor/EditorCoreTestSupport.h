#pragma once

// The editor core's test bench: a TorvexEditor in a home folder of its own, its questions and
// file choosers answered by a script (at once, or held and answered later as a web page's dialog
// would), its dumps sent to a fake sender, and its send timer on a message loop the test pumps.

#include "TorvexEditor.h"

#include "EditorTestFiles.h"
#include "TestMessageLoop.h"
#include "TorvexDumpModel.h"
#include "TorvexTables.h"
#include "TorvexTexts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline std::string str(const Vn::KString& s)
{
    return s.c_str();
}

// Answers held back for later, given in the order they were held until none are left (an
// answer may ask again, and be held again).
using HeldCalls = std::deque<std::function<void()>>;
inline void runHeld(HeldCalls& held)
{
    while (!held.empty())
    {
        std::function<void()> next = std::move(held.front());
        held.pop_front();
        next();
    }
}

// The front end of a test: every question and chooser is recorded with its exact words and
// answered from a queue. With hold set, answers wait in `held` until release(), so a test can
// prove a flow goes on when the answer comes late. A question nobody scripted fails the test.
class ScriptedFrontEnd final : public Vn::TorvexFrontEnd
{
public:
    struct Asked
    {
        bool chooser = false;
        Vn::TorvexQuestion::Buttons buttons = Vn::TorvexQuestion::Buttons::Ok;
        std::string text; // a question's text; a chooser's title
        Vn::TorvexFileRequest request;
    };

    void answer(Vn::TorvexAnswer a) { answers.push_back(a); }
    void choose(const std::string& path) { chosen.push_back(path); }

    void ask(const Vn::TorvexQuestion& question, std::function<void(Vn::TorvexAnswer)> done) override
    {
        Asked a;
        a.buttons = question.buttons;
        a.text = question.text.c_str();
        asked.push_back(a);
        Vn::TorvexAnswer reply = Vn::TorvexAnswer::Cancel;
        if (answers.empty())
            ADD_FAILURE() << "unscripted question: " << a.text;
        else
        {
            reply = answers.front();
            answers.pop_front();
        }
        deliver([done, reply] { done(reply); });
    }

    void chooseFile(const Vn::TorvexFileRequest& request, std::function<void(const Vn::KString&)> done) override
    {
        Asked a;
        a.chooser = true;
        a.text = request.title.c_str();
        a.request = request;
        asked.push_back(a);
        std::string path;
        if (chosen.empty())
            ADD_FAILURE() << "unscripted chooser: " << a.text;
        else
        {
            path = chosen.front();
            chosen.pop_front();
        }
        deliver([done, path] { done(Vn::KString(path.c_str())); });
    }

    void editorChanged() override { ++changes; }
    void quitRequested() override { ++quits; }

    // Gives the held answers, in the order asked, until none are held.
    void release() { runHeld(held); }

    // The question texts and chooser titles asked, in order.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const Asked& a : asked)
            out.push_back(a.text);
        return out;
    }

    bool scriptUsedUp() const { return answers.empty() && chosen.empty(); }

    std::vector<Asked> asked;
    std::deque<Vn::TorvexAnswer> answers;
    std::deque<std::string> chosen;
    bool hold = false;
    HeldCalls held;
    int changes = 0;
    int quits = 0;

private:
    void deliver(std::function<void()> fn)
    {
        if (hold)
            held.push_back(std::move(fn));
        else
            fn();
    }
};

// The MIDI side of a send: records each dump and reports success or failure (from a queue,
// success when empty); with hold set the reports wait until release().
class FakeSender
{
public:
    Vn::TorvexDumpSender function()
    {
        return [this](const uint8_t* data, int length, std::function<void(int)> done)
        {
            sent.emplace_back(data, data + length);
            int ok = 1;
            if (!results.empty())
            {
                ok = results.front();
                results.pop_front();
            }
            if (hold)
                held.push_back([done, ok] { done(ok); });
            else
                done(ok);
        };
    }

    void release() { runHeld(held); }

    std::vector<Bytes> sent;
    std::deque<int> results;
    bool hold = false;
    HeldCalls held;
};

// One editor on the bench; the members go in the order that matters: the editor (and its send
// timer) first, then the timers' loop, then the home folder.
class EditorBench
{
public:
    EditorBench() = default;
    EditorBench(const EditorBench&) = delete;
    EditorBench& operator=(const EditorBench&) = delete;

    // A new editor (the previous one, if any, is deleted first).
    Vn::TorvexEditor& makeEditor()
    {
        editor.reset();
        editor = std::make_unique<Vn::TorvexEditor>(ui, sender.function());
        return *editor;
    }

    // A new editor started as the program starts it; `remembered` is the file the settings name.
    Vn::TorvexEditor& startEditor(const std::string& commandLineFile = {}, const std::string& remembered = {})
    {
        makeEditor();
        if (!remembered.empty())
            editor->getModel().setCurrentFile(Vn::KString(remembered.c_str()));
        bool done = false;
        editor->start(Vn::KString(commandLineFile.c_str()), [&done] { done = true; });
        EXPECT_TRUE(done || ui.hold) << "the start flow ended";
        return *editor;
    }

    std::string path(const std::string& name) const { return home.folder + "/" + name; }
    std::string documents() const { return home.folder + "/Documents"; }
    std::string documentsFolder() const { return home.folder + "/Documents/Torvex MIDI 5"; }

    // The dump a save would write now.
    Bytes composed() const
    {
        Bytes out(Vn::TorvexDumpModel::DumpSize);
        editor->getModel().saveToMem(out.data(), static_cast<int>(out.size()));
        return out;
    }

    std::string title() const { return str(editor->titleText()); }
    std::string currentFile() const { return str(editor->getModel().getCurrentFile()); }
    bool dirty() const { return editor->isDirty(); }
    std::string shown(int selector) const { return str(editor->shownText(selector)); }

    std::vector<std::string> itemTexts(int selector) const
    {
        std::vector<std::string> out;
        const Vn::TorvexEditor::Items items = editor->items(selector);
        for (int i = 0; i < items.count; ++i)
            out.push_back(items.rows[i].text);
        return out;
    }

    // The user picks the item showing text; fails the test when no item shows it.
    void pick(int selector, const std::string& text)
    {
        const Vn::TorvexEditor::Items items = editor->items(selector);
        for (int i = 0; i < items.count; ++i)
        {
            if (text == items.rows[i].text)
            {
                editor->choose(selector, items.rows[i].value + 1);
                return;
            }
        }
        ADD_FAILURE() << "selector " << selector << " lists no \"" << text << "\"";
    }

    // The user picks row `row` of a selector.
    void pickRow(int selector, int row)
    {
        const Vn::TorvexEditor::Items items = editor->items(selector);
        ASSERT_LT(row, items.count);
        editor->choose(selector, items.rows[row].value + 1);
    }

    // A user's edit: another MIDI channel.
    void edit()
    {
        pick(Vn::SelMidiChannel, shown(Vn::SelMidiChannel) == "7" ? "8" : "7");
        ASSERT_TRUE(dirty());
    }

    TempHome home{"torvex-core"};
    Vn::TestMessageLoop loop;
    Vn::TestTimerFactoryScope timers{&loop};
    ScriptedFrontEnd ui;
    FakeSender sender;
    std::unique_ptr<Vn::TorvexEditor> editor;
};

class EditorCoreTest : public ::testing::Test, public EditorBench
{
};

inline std::vector<std::string> tableTexts(const Vn::TorvexTableEntry* table, int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(table[i].text);
    return out;
}

inline std::vector<std::string> repeated(const std::string& text)
{
    return std::vector<std::string>(16, text);
}

inline std::vector<std::string> stepsShown(const EditorBench& bench)
{
    std::vector<std::string> out;
    for (int i = 0; i < 16; ++i)
        out.push_back(bench.shown(Vn::SelStep1 + i));
    return out;
}
