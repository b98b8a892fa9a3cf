// The documents say what the programs do: every command as the companion's --help gives it is in
// README's command table and the companion's manual page, the SEND button's speed menu in README,
// the editor's manual page and the user guide, and the variable that records what reaches the
// virtual port in the guide and both manual pages.

#include "TorvexTexts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#ifndef TORVEX_CLI_PATH
#error "TORVEX_CLI_PATH must name the built program"
#endif
#ifndef TORVEX_SOURCE_DIR
#error "TORVEX_SOURCE_DIR must name the source tree"
#endif

namespace
{

std::string output(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r"))
    {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// Runs of blanks and line ends as one blank, so a wrapped line reads as one.
std::string squeezed(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (blank && (out.empty() || out.back() == ' '))
            continue;
        out += blank ? ' ' : c;
    }
    return out;
}

std::string source(const std::string& file)
{
    std::ifstream in(std::string(TORVEX_SOURCE_DIR) + "/" + file);
    return squeezed(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// A manual page as man shows it, without highlighting, on lines long enough not to wrap.
std::string manualPage(const std::string& file)
{
    return squeezed(output("groff -man -Tascii -P-cbou -rLL=1000n '" + std::string(TORVEX_SOURCE_DIR) +
                           "/packaging/man/" + file + "' 2>/dev/null"));
}

// The synopsis of each command in the companion's --help: its lines under "Commands:" up to the
// two blanks before the description (a synopsis too long for that stands on a line of its own).
std::vector<std::string> commandSynopses()
{
    std::istringstream help(output("'" + std::string(TORVEX_CLI_PATH) + "' --help"));
    std::vector<std::string> synopses;
    std::string line;
    bool inCommands = false;
    while (std::getline(help, line))
    {
        if (line == "Commands:")
        {
            inCommands = true;
            continue;
        }
        if (!inCommands)
            continue;
        if (line.empty())
            break;
        if (line.compare(0, 2, "  ") != 0 || line[2] == ' ')
            continue; // a description continued
        const size_t end = line.find("  ", 2);
        synopses.push_back(line.substr(2, end == std::string::npos ? std::string::npos : end - 2));
    }
    return synopses;
}

} // namespace

TEST(CliDocuments, NameEveryCommandOptionMenuAndVariable)
{
    const std::string readme = source("README.md");
    const std::string guide = source("resources/user-guide.html");
    const std::string cliPage = manualPage("torvex-midi5-cli.1");
    const std::string editorPage = manualPage("torvex-midi5.1");
    ASSERT_NE(cliPage, "") << "groff is needed to read the manual pages";

    const std::vector<std::string> synopses = commandSynopses();
    ASSERT_GE(synopses.size(), 8u);
    for (const std::string& s : synopses)
    {
        SCOPED_TRACE(s);
        EXPECT_NE(readme.find("| `" + s + "` |"), std::string::npos) << "README's command table";
        EXPECT_NE(cliPage.find(" " + s + " "), std::string::npos) << "the companion's manual page";
    }

    for (const char* item : {TorvexTexts::SendSpeedNormalText, TorvexTexts::SendSpeedHalfText,
                             TorvexTexts::SendSpeedQuarterText})
    {
        SCOPED_TRACE(item);
        EXPECT_NE(readme.find(item), std::string::npos) << "README";
        EXPECT_NE(editorPage.find(item), std::string::npos) << "the editor's manual page";
    }
    // The guide names the menu's items after its first as "half" and "quarter".
    EXPECT_NE(guide.find(TorvexTexts::SendSpeedNormalText), std::string::npos);
    EXPECT_NE(cliPage.find("--speed PERCENT"), std::string::npos);

    for (const std::string* text : {&guide, &cliPage, &editorPage, &readme})
        EXPECT_NE(text->find("TORVEX_VIRTUAL_MIDI_RECORD"), std::string::npos);
}
