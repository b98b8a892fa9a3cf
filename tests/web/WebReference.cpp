// The desktop side of the web page's tests: what the native editor core does, for the browser
// tests to compare the page with.
//
//   torvex_web_reference session SEED COUNT [EVERY]
//       A seeded random editing session of COUNT actions on the desktop's editor core, started
//       on the built-in template as the page starts. Prints JSON: the actions as the page's
//       controls name them ({"do":"pick","control":"step3","id":12}, {"do":"program","step":1},
//       {"do":"undo"}, {"do":"redo"}, {"do":"menu","item":2}) and the dump in hex after every
//       EVERY actions (default 50) and after the last.
//   torvex_web_reference open FILE
//       The messages the desktop's editor shows when FILE (as given, relative to the working
//       folder) is dropped on it, as a JSON list.

#include "RandomSessionSupport.h"

#include "TorvexDumpModel.h"
#include "TorvexEditor.h"
#include "TorvexLayout.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

using namespace Vn;

// Answers at once: OK for messages, No for the save question (nothing here asks one).
class ReferenceFrontEnd final : public TorvexFrontEnd
{
public:
    std::vector<std::string> messages;

    void ask(const TorvexQuestion& question, std::function<void(TorvexAnswer)> answer) override
    {
        messages.push_back(question.text.c_str());
        answer(question.buttons == TorvexQuestion::Buttons::Ok ? TorvexAnswer::Ok : TorvexAnswer::No);
    }
    void chooseFile(const TorvexFileRequest&, std::function<void(const KString&)> chosen) override { chosen(KString()); }
    void editorChanged() override {}
    void quitRequested() override {}
};

std::string jsonString(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s)
    {
        if (c == '"' || c == '\\')
            out += '\\', out += static_cast<char>(c);
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20)
        {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        }
        else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

std::string dumpHex(const TorvexEditor& editor)
{
    uint8_t bytes[TorvexDumpModel::DumpSize];
    editor.getModel().saveToMem(bytes, TorvexDumpModel::DumpSize);
    std::string out;
    char buffer[3];
    for (uint8_t b : bytes)
    {
        std::snprintf(buffer, sizeof buffer, "%02x", b);
        out += buffer;
    }
    return out;
}

enum class Act
{
    Pick,    // b: which usable selector, a: which of its rows
    Program, // b: the previous or the next program
    Undo,
    Redo,
    Menu, // b: which item of the program menu
};

const std::pair<Act, int> kWeights[] = {
    {Act::Pick, 70}, {Act::Program, 6}, {Act::Undo, 10}, {Act::Redo, 6}, {Act::Menu, 8},
};

int session(uint64_t seed, int count, int every)
{
    ReferenceFrontEnd frontEnd;
    TorvexEditor editor(frontEnd, {});
    editor.start(KString());
    std::string names[SelCount];
    for (const TorvexControlLayout& c : TorvexPanelLayout())
        if (c.selector != SelNone)
            names[c.selector] = c.name;

    std::string actions;
    std::string dumps;
    int done = 0;
    for (const SessionAction<Act>& a : makeSessionActions(seed, count, kWeights))
    {
        std::string json;
        switch (a.kind)
        {
        case Act::Pick:
        {
            // Only what a user can reach: usable selectors that list something.
            std::vector<int> usable;
            for (int s = 0; s < SelCount; ++s)
                if (editor.isEnabled(s) && editor.items(s).count > 0)
                    usable.push_back(s);
            const int s = usable[a.b % usable.size()];
            const TorvexEditor::Items rows = editor.items(s);
            const int id = rows.rows[a.a % static_cast<uint32_t>(rows.count)].value + 1;
            editor.choose(s, id);
            json = "{\"do\":\"pick\",\"control\":" + jsonString(names[s]) + ",\"id\":" + std::to_string(id) + "}";
            break;
        }
        case Act::Program:
        {
            const int step = a.b % 2 == 0 ? -1 : 1;
            editor.selectProgram(editor.currentProgram() + step);
            json = "{\"do\":\"program\",\"step\":" + std::to_string(step) + "}";
            break;
        }
        case Act::Undo:
            editor.undo();
            json = "{\"do\":\"undo\"}";
            break;
        case Act::Redo:
            editor.redo();
            json = "{\"do\":\"redo\"}";
            break;
        case Act::Menu:
        {
            // A paste only once something was copied: the page's menu has it disabled before.
            int item = static_cast<int>(a.b % 3) + 1;
            if (item == TorvexEditor::PasteProgramItem && !editor.hasCopiedProgram())
                item = TorvexEditor::CopyProgramItem;
            editor.programMenuItemChosen(item);
            json = "{\"do\":\"menu\",\"item\":" + std::to_string(item) + "}";
            break;
        }
        }
        actions += (actions.empty() ? "" : ",\n") + json;
        ++done;
        if (done % every == 0 || done == count)
            dumps += std::string(dumps.empty() ? "" : ",\n") + "{\"after\":" + std::to_string(done) +
                     ",\"dump\":\"" + dumpHex(editor) + "\"}";
    }
    std::printf("{\"seed\":%llu,\"actions\":[\n%s],\n\"dumps\":[\n%s]}\n", static_cast<unsigned long long>(seed),
                actions.c_str(), dumps.c_str());
    return 0;
}

int openMessages(const char* file)
{
    ReferenceFrontEnd frontEnd;
    TorvexEditor editor(frontEnd, {});
    editor.start(KString());
    editor.filesDropped({KString(file)});
    std::string out = "[";
    for (const std::string& m : frontEnd.messages)
        out += (out.size() > 1 ? "," : "") + jsonString(m);
    std::printf("%s]\n", out.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "session" && (argc == 4 || argc == 5))
        return session(std::strtoull(argv[2], nullptr, 10), std::atoi(argv[3]), argc == 5 ? std::atoi(argv[4]) : 50);
    if (command == "open" && argc == 3)
        return openMessages(argv[2]);
    std::fprintf(stderr, "usage: torvex_web_reference session SEED COUNT [EVERY] | open FILE\n");
    return 2;
}
