/*
 * Implements the commands that work on files alone: check, show, import, new and diff. Each run
 * function gets the parsed Invocation, has a CliSupport reader fill a local dump buffer (new takes
 * the built-in template instead), and then prints or writes the result. They keep no state between
 * calls and index operands without a check, relying on the operand counts in the Command entries
 * at the end. Failures to read or write go through fileFailure; results go to standard output,
 * whose errors are left to finishOutput.
 */
#include "CliSupport.h"
#include "Commands.h"

#include "TorvexDumpModel.h"
#include "TorvexDumpText.h"
#include "TorvexTables.h"
#include "TorvexTexts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace TorvexCli
{

using Vn::TorvexDumpModel;
using Vn::TorvexDumpText;

namespace
{

// The statuses listed here mirror runCheck and finishOutput and have to change with them.
constexpr const char* kCheckHelp =
    "Usage: torvex-midi5-cli check FILE...\n"
    "Checks each file as the editor does when it opens one: 690 bytes, the System Exclusive\n"
    "markers and the 19 program numbers. Prints \"FILE: valid\" or the editor's message on\n"
    "standard output; a file that cannot be read at all (missing, a folder) is reported on\n"
    "standard error. FILE \"-\" is standard input.\n"
    "Exit status: 0 all valid, 1 at least one invalid, 2 wrong usage, 3 a file cannot be read\n"
    "(or standard output cannot be written).\n";

constexpr const char* kShowHelp =
    "Usage: torvex-midi5-cli show FILE.syx\n"
    "Prints the dump in its text form: one setting a line, in the editor's words. FILE.syx \"-\"\n"
    "is standard input.\n"
    "Exit status: 0 printed, 2 wrong usage, 3 the file cannot be read or is not a valid dump, or\n"
    "standard output cannot be written.\n";

constexpr const char* kImportHelp =
    "Usage: torvex-midi5-cli import TEXT -o FILE.syx\n"
    "Reads a text form (as show prints it) and writes the 690-byte dump. A mistake is reported\n"
    "with its line, the setting and the accepted values; nothing is written then. The file is\n"
    "replaced only once it is complete. TEXT \"-\" is standard input, -o - standard output.\n"
    "Exit status: 0 written, 2 wrong usage, 3 the text was refused or the file cannot be written.\n";

constexpr const char* kNewHelp =
    "Usage: torvex-midi5-cli new -o FILE.syx\n"
    "Writes the editor's default template: every program \"Loop, No Portamento\" with 16 steps.\n"
    "-o - writes it to standard output.\n"
    "Exit status: 0 written, 2 wrong usage, 3 the file cannot be written.\n";

// The rule for telling a dump from a text form is that of readDumpOrText; the two have to stay in
// step.
constexpr const char* kDiffHelp =
    "Usage: torvex-midi5-cli diff A B\n"
    "Lists, setting by setting in the editor's words, what differs between two dumps or text\n"
    "forms (a file starting with 0xF0 or named *.syx is a dump, any other a text form). Bytes\n"
    "the editor does not keep (such as the pedal values of a \"Different Settings\" program) do\n"
    "not count. A or B \"-\" is standard input.\n"
    "Exit status: 0 equal, 1 different, 2 wrong usage, 3 a file cannot be read or is refused.\n";

int runCheck(const Invocation& args)
{
    // Holds the worst outcome so far and never falls, since the statuses rise with severity. An
    // invalid file, then a missing one, then a valid one give 1, 3, 3. One bad file does not stop
    // the rest from being checked.
    int status = ExitOk;
    for (const std::string& path : args.operands)
    {
        uint8_t dump[TorvexDumpModel::DumpSize];
        std::string message;
        switch (readDump(path, dump, message))
        {
        case ReadResult::Ok:
            std::printf("%s: valid\n", path.c_str());
            break;
        case ReadResult::Refused: // the verdict on the file, as "valid" is
            std::printf("%s\n", message.c_str());
            status = std::max(status, (int)ExitFound);
            break;
        case ReadResult::Unreadable: // no verdict: the file is not there to judge
            status = std::max(status, fileFailure(message));
            break;
        }
    }
    return status;
}

int runShow(const Invocation& args)
{
    uint8_t dump[TorvexDumpModel::DumpSize];
    std::string message;
    // Unlike check, a refused file and an unreadable one end the same way here: message on
    // standard error, status 3.
    if (readDump(args.operands[0], dump, message) != ReadResult::Ok)
        return fileFailure(message);
    std::fputs(TorvexDumpText::writeText(dump).c_str(), stdout);
    return ExitOk;
}

int runImport(const Invocation& args)
{
    uint8_t dump[TorvexDumpModel::DumpSize];
    std::string message;
    // The order of the || matters: writeDump runs only after the text was read without a mistake,
    // so a refused text leaves an existing output file as it is. message belongs to whichever step
    // failed.
    if (readText(args.operands[0], dump, message) != ReadResult::Ok || !writeDump(args.output, dump, message))
        return fileFailure(message);
    return ExitOk;
}

int runNew(const Invocation& args)
{
    std::string message;
    // The template takes the same way through the model as an imported dump, so "-" and replacing
    // an existing file work alike for both.
    if (!writeDump(args.output, Vn::TorvexDefaultTemplate, message))
        return fileFailure(message);
    return ExitOk;
}

int runDiff(const Invocation& args)
{
    uint8_t a[TorvexDumpModel::DumpSize];
    uint8_t b[TorvexDumpModel::DumpSize];
    std::string message;
    // B is not read when A fails, so message is about the first file that failed.
    if (readDumpOrText(args.operands[0], a, message) != ReadResult::Ok ||
        readDumpOrText(args.operands[1], b, message) != ReadResult::Ok)
        return fileFailure(message);
    // Equal bytes end here with status 0. Past this point the status is 1.
    if (std::memcmp(a, b, sizeof a) == 0)
        return ExitOk;

    // Both lists are in the text's fixed order; a setting only one side has (the base setting of
    // a program whose type changed to or from "Different Settings") shows as not applicable, the
    // right side's own ones after the others.
    const auto left = TorvexDumpText::settingsOf(a);
    const auto right = TorvexDumpText::settingsOf(b);
    // Keyed by section and name with a line break between them, so that section "ab" with name "c"
    // and section "a" with name "bc" stay two keys. All three places that build this key have to
    // do it the same way.
    std::map<std::string, std::string> rightValues;
    for (const auto& s : right)
        rightValues[s.section + "\n" + s.name] = s.value;
    // The keys the left side has, so that the last loop prints only what the right side has alone.
    std::map<std::string, bool> seen;
    auto print = [](const TorvexDumpText::Setting& s, const std::string& from, const std::string& to)
    { std::printf("%s, %s: %s -> %s\n", s.section.c_str(), s.name.c_str(), from.c_str(), to.c_str()); };
    for (const auto& s : left)
    {
        const std::string key = s.section + "\n" + s.name;
        seen[key] = true;
        auto it = rightValues.find(key);
        // Three cases: missing on the right prints the left value against NotApplicable; a
        // different value prints both, such as "16 -> 12"; an equal value prints nothing.
        if (it == rightValues.end())
            print(s, s.value, TorvexTexts::NotApplicable);
        else if (it->second != s.value)
            print(s, s.value, it->second);
    }
    // Walks the list and not the map, because the map is sorted by key and would lose the order of
    // the text form.
    for (const auto& s : right)
        if (!seen.count(s.section + "\n" + s.name))
            print(s, TorvexTexts::NotApplicable, s.value);
    return ExitFound;
}

} // namespace

// At least one operand and no upper limit, which the loop in runCheck handles; 0 means no options.
const Command CheckCommand = {"check", kCheckHelp, 0, 1, -1, "no file given", runCheck};
const Command ShowCommand = {"show", kShowHelp, 0, 1, 1, "give exactly one file", runShow};
const Command ImportCommand = {"import", kImportHelp, OptionOutput, 1, 1, "give exactly one text file",
                               runImport};
// Takes no operands, so it needs no operand message; the output file is its only input.
const Command NewCommand = {"new", kNewHelp, OptionOutput, 0, 0, nullptr, runNew};
// Exactly two operands, which is what makes operands[0] and operands[1] valid in runDiff.
const Command DiffCommand = {"diff", kDiffHelp, 0, 2, 2, "give exactly two files", runDiff};

} // namespace TorvexCli
