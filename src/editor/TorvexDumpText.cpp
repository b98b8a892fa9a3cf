/*
 * Turns a settings dump into editable text and back. For writing, the dump goes through a scratch
 * model to get its normal form, becomes an ordered list of settings, and is printed with a header
 * wherever the section changes. For reading, lines are collected by section and each section is
 * turned into bytes once its last line is known, because a program's type and base setting decide
 * how its other lines are understood. Both directions take names and value tables from the same
 * helpers, so what one writes the other accepts. The bytes are built in a local buffer and reach
 * the caller after the last check.
 */
#include "TorvexDumpText.h"

#include "TorvexDumpModel.h"
#include "TorvexTables.h"
#include "TorvexTexts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace Vn
{

const char* const TorvexDumpText::DeviceSection = TorvexTexts::DumpTextDeviceSection;
const char* const TorvexDumpText::LoopPortamentoRateName = TorvexTexts::LoopPortamentoRateTitle;
const char* const TorvexDumpText::StepPortamentoRateName = TorvexTexts::StepPortamentoRateTitle;
const char* const TorvexDumpText::OutputTypeName = TorvexTexts::OutputTypeTitle;
const char* const TorvexDumpText::MidiChannelName = TorvexTexts::MidiChannelTitle;
const char* const TorvexDumpText::ProgramTypeName = TorvexTexts::ProgramTypeTitle;
const char* const TorvexDumpText::BaseSettingName = TorvexTexts::BaseSettingTitle;
const char* const TorvexDumpText::StepCountName = TorvexTexts::DumpTextStepCountName;
const char* const TorvexDumpText::DurationName = TorvexTexts::DurationTitle;

namespace
{

using Model = TorvexDumpModel;

// Kept in lower case with one blank at the end, because parseRaw compares it with folded text.
constexpr const char* kRawPrefix = "value ";

struct Table
{
    const TorvexTableEntry* rows;
    int count;
};

// Stands for "no row matches": valueText then writes "value N" and parseValue accepts nothing
// else.
const Table kNoTable{nullptr, 0};

// The device-wide settings in the order of the text, with their tables and dump offsets.
struct DeviceSetting
{
    const char* name;
    Table table;
    int offset;
};

const DeviceSetting* deviceSettings()
{
    // Built on the first call and shared after that; the order of the rows is the order in which
    // the settings are written.
    static const DeviceSetting settings[] = {
        {TorvexDumpText::LoopPortamentoRateName,
         {TorvexPortamentoRateLoopTable, TorvexPortamentoRateLoopCount},
         Model::LoopPortamentoRateOffset},
        {TorvexDumpText::StepPortamentoRateName,
         {TorvexPortamentoRateStepTable, TorvexPortamentoRateStepCount},
         Model::StepPortamentoRateOffset},
        {TorvexDumpText::OutputTypeName,
         {TorvexOutputTypeTable, TorvexOutputTypeCount},
         Model::OutputTypeOffset},
        {TorvexDumpText::MidiChannelName,
         {TorvexMIDIChannelTable, TorvexMIDIChannelCount},
         Model::MidiChannelOffset},
    };
    return settings;
}
// Must equal the number of rows in deviceSettings(), since the loops over that array have no other
// bound.
constexpr int kDeviceSettingCount = 4;

const Table kTypeTable{TorvexProgramTypeTable, TorvexProgramTypeCount};
const Table kBaseTable{TorvexBaseSettingTable, TorvexBaseSettingCount};
const Table kStepCountTable{TorvexStepCountTable, TorvexStepCountCount};
const Table kTempoTable{TorvexTempoTable, TorvexTempoCount};
const Table kDifferentTable{TorvexStepsDifferentSettingTable, TorvexStepsDifferentSettingCount};

// The pedal-value table of a base setting; no table for a value outside TorvexBaseSettingTable.
Table stepTableOf(int baseSetting)
{
    const int row = TorvexFindRow(TorvexBaseSettingTable, TorvexBaseSettingCount, baseSetting);
    // TorvexBaseSettingStepTable is indexed by the row in TorvexBaseSettingTable, not by the
    // setting's value, so both arrays must keep the same order. The second test covers a base
    // setting row that has no step table.
    if (row < 0 || row >= TorvexBaseSettingStepCount)
        return kNoTable;
    return {TorvexBaseSettingStepTable[row].table, TorvexBaseSettingStepTable[row].count};
}

// Steps are counted from 0 in the code and from 1 in the text: step 0 is written with the number
// 1.
std::string stepName(int step)
{
    char name[32];
    std::snprintf(name, sizeof name, TorvexTexts::StepTitleFormat, step + 1);
    return name;
}

// Used for writing, for recognising headers and in messages, so all three agree on the spelling.
std::string programSection(int program)
{
    return std::string(TorvexTexts::ProgramTitle) + " " + std::to_string(program);
}

// The reverse of parseValue. A value that no row holds, say 200, becomes "value 200", which
// parseRaw turns back into 200.
std::string valueText(const Table& table, int value)
{
    const int row = table.rows != nullptr ? TorvexFindRow(table.rows, table.count, value) : -1;
    if (row >= 0)
        return table.rows[row].text;
    return kRawPrefix + std::to_string(value);
}

// Lower case, blanks trimmed and runs of blanks made one space: how names and values compare.
std::string folded(const std::string& s)
{
    std::string out;
    bool blank = false;
    for (char ch : s)
    {
        // isspace and tolower are undefined for negative values, which a plain char can have for
        // bytes above 127.
        const auto c = (unsigned char)ch;
        if (std::isspace(c))
        {
            // A blank is only remembered here and written before the next visible character. So
            // blanks at the start (out still empty) and at the end leave nothing: "  Output   Type
            // " becomes "output type".
            blank = !out.empty();
            continue;
        }
        if (blank)
            out += ' ';
        blank = false;
        out += (char)std::tolower(c);
    }
    return out;
}

// Unlike folded, keeps case and inner blanks, so messages can quote the text as the user wrote it.
// A text of blanks gives an empty string.
std::string trimmed(const std::string& s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && std::isspace((unsigned char)s[b]))
        ++b;
    while (e > b && std::isspace((unsigned char)s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// "value N" with N = 0..255 and nothing else (folded text).
bool parseRaw(const std::string& f, int& out)
{
    const size_t n = std::strlen(kRawPrefix);
    // At most three digits are let through, so v cannot exceed 999 and cannot overflow; the test
    // against 255 comes after the loop. "value 7" and "value 007" both give 7, while "value 256"
    // and "value 0007" are refused.
    if (f.compare(0, n, kRawPrefix) != 0 || f.size() == n || f.size() > n + 3)
        return false;
    int v = 0;
    for (size_t i = n; i < f.size(); ++i)
    {
        if (!std::isdigit((unsigned char)f[i]))
            return false;
        v = v * 10 + (f[i] - '0');
    }
    if (v > 255)
        return false;
    // Written on success only; a refused text leaves the caller's value as it was.
    out = v;
    return true;
}

bool parseValue(const Table& table, const std::string& text, int& out)
{
    // Table rows are tried before the raw form, and the first matching row wins. An empty table
    // goes straight to parseRaw.
    const std::string f = folded(text);
    for (int i = 0; i < table.count; ++i)
        if (folded(table.rows[i].text) == f)
        {
            out = table.rows[i].value;
            return true;
        }
    return parseRaw(f, out);
}

size_t editDistance(const std::string& a, const std::string& b)
{
    // Levenshtein distance with two rows instead of the full matrix. Before round i, prev[j] is
    // the distance between the first i - 1 characters of a and the first j of b; at the start that
    // is j insertions.
    std::vector<size_t> prev(b.size() + 1);
    std::vector<size_t> cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        prev[j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
    {
        cur[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(prev, cur);
    }
    // The last swap put the finished row into prev. With an empty a no round runs, and the answer
    // is the length of b.
    return prev[b.size()];
}

// How far the folded text f is from candidate: the nearest of the whole candidate and each of its
// parts around "||" (a step's interval and its half steps), so "Octave Upp" finds "Octave || ..".
size_t textDistance(const std::string& candidate, const std::string& f)
{
    const std::string c = folded(candidate);
    // The whole candidate counts first, so a text that spells out both sides of "||" still gets
    // distance 0.
    size_t best = editDistance(c, f);
    size_t from = 0;
    for (size_t bar = c.find("||"); bar != std::string::npos; bar = c.find("||", from))
    {
        best = std::min(best, editDistance(trimmed(c.substr(from, bar - from)), f));
        // Skips both bars. For "a || b" the bar is at 2, the part before it trims to "a", and from
        // becomes 4, which leaves " b" for the step after the loop.
        from = bar + 2;
    }
    // from is above 0 once a "||" was found; the part behind the last one has no bar after it and
    // is compared here.
    if (from > 0)
        best = std::min(best, editDistance(trimmed(c.substr(from)), f));
    return best;
}

// A number written as the whole text ("0.5", "12"), for choosing among numeric rows.
bool asNumber(const std::string& s, double& out)
{
    // Needed because strtod stops at once on an empty text, where *end is already the terminator,
    // and the text would pass as the number 0.
    if (s.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end != nullptr && *end == '\0';
}

// The candidate closest to text: numerically when both are numbers, else by edit distance.
std::string closest(const std::vector<std::string>& candidates, const std::string& text)
{
    const std::string f = folded(text);
    double wanted = 0;
    const bool numeric = asNumber(f, wanted);
    std::string best;
    double bestScore = 0;
    for (const std::string& c : candidates)
    {
        double value = 0;
        double score;
        if (numeric && asNumber(c, value))
            score = std::abs(value - wanted);
        else
            score = 1000.0 + (double)textDistance(c, f);
        // An empty best means no candidate was taken yet. The comparison is strict, so the earlier
        // candidate wins a tie, and an empty list gives an empty text.
        if (best.empty() || score < bestScore)
        {
            best = c;
            bestScore = score;
        }
    }
    return best;
}

std::vector<std::string> textsOf(const Table& table)
{
    std::vector<std::string> texts;
    for (int i = 0; i < table.count; ++i)
        texts.push_back(table.rows[i].text);
    return texts;
}

std::string quotedList(const std::vector<std::string>& items)
{
    std::string out;
    for (size_t i = 0; i < items.size(); ++i)
        out += (i == 0 ? "\"" : ", \"") + items[i] + "\"";
    return out;
}

// Marked noreturn so that callers such as required need no return value after it.
[[noreturn]] void fail(int line, const std::string& setting, const std::string& what)
{
    std::string message = "line " + std::to_string(line) + ": ";
    if (!setting.empty())
        message += setting + ": ";
    throw TorvexDumpText::ParseError(line, setting, message + what);
}

// The note is used for a setting without a table and continues the sentence after "(N = 0..255)",
// so it has to bring its own punctuation.
[[noreturn]] void failValue(int line, const std::string& setting, const Table& table, const std::string& text,
                            const char* note = nullptr)
{
    std::string what = "\"" + text + "\" is not a value of this setting.";
    if (table.count > 0)
    {
        const std::vector<std::string> texts = textsOf(table);
        what += " Did you mean \"" + closest(texts, text) + "\"?\nAccepted: " + quotedList(texts) +
                ", or \"value N\" (N = 0..255) for a value the editor does not show.";
    }
    else
    {
        what += "\nAccepted: only \"value N\" (N = 0..255)";
        what += note != nullptr ? note : ".";
    }
    fail(line, setting, what);
}

// One "Name: value" line of a section, as read.
struct Entry
{
    int line;
    std::string name; // as written in the text
    std::string value;
};

struct Section
{
    // Line numbers start at 1, so 0 is free to mean "not read"; readText uses it to find both
    // repeated and missing sections.
    int line = 0;                         // of its header; 0 when the section has not been read
    std::map<std::string, Entry> entries; // by folded name
};

std::vector<std::string> programNames()
{
    // Holds the base setting for every program, even though a "Different Settings" program must
    // not have one: the type line may come later in the section, so resolveProgram makes that
    // decision.
    std::vector<std::string> names = {TorvexDumpText::ProgramTypeName, TorvexDumpText::BaseSettingName,
                                      TorvexDumpText::StepCountName, TorvexDumpText::DurationName};
    for (int s = 0; s < Model::StepsPerProgram; ++s)
        names.push_back(stepName(s));
    return names;
}

std::vector<std::string> deviceNames()
{
    std::vector<std::string> names;
    for (int i = 0; i < kDeviceSettingCount; ++i)
        names.push_back(deviceSettings()[i].name);
    return names;
}

std::vector<std::string> sectionNames()
{
    // The position in this list is the section's index everywhere: 0 for the device and p for
    // program p. readText relies on it to pair names with what it has read.
    std::vector<std::string> names = {TorvexDumpText::DeviceSection};
    for (int p = 1; p <= Model::ProgramCount; ++p)
        names.push_back(programSection(p));
    return names;
}

// A section header's index: 0 for the device, p for program p; -1 when unknown.
int sectionIndex(const std::string& name)
{
    const std::vector<std::string> names = sectionNames();
    // Compared folded, so "[program  3]" is found as index 3.
    const std::string f = folded(name);
    for (size_t i = 0; i < names.size(); ++i)
        if (folded(names[i]) == f)
            return (int)i;
    return -1;
}

const Entry& required(const Section& section, const std::string& sectionName, const std::string& name)
{
    auto it = section.entries.find(folded(name));
    // A missing setting has no line of its own, so the message points to the section's header. The
    // returned reference lives as long as the section's map.
    if (it == section.entries.end())
        fail(section.line, name, "missing in [" + sectionName + "]");
    return it->second;
}

int requiredValue(const Section& section, const std::string& sectionName, const std::string& name,
                  const Table& table, const char* note = nullptr)
{
    const Entry& e = required(section, sectionName, name);
    int v = 0;
    if (!parseValue(table, e.value, v))
        failValue(e.line, e.name, table, e.value, note);
    return v;
}

void resolveDevice(const Section& section, uint8_t* dump)
{
    for (int i = 0; i < kDeviceSettingCount; ++i)
    {
        const DeviceSetting& d = deviceSettings()[i];
        // Settings are looked up in table order, not text order, so with several mistakes the one
        // reported is the first in this order.
        dump[d.offset] = (uint8_t)requiredValue(section, TorvexDumpText::DeviceSection, d.name, d.table);
    }
}

void resolveProgram(const Section& section, int program, uint8_t* dump)
{
    const std::string name = programSection(program);
    // Byte 0 of the dump comes before the blocks, so program 1 starts at byte 1 and each further
    // program BlockSize bytes later.
    uint8_t* block = dump + Model::BlockSize * program - (Model::BlockSize - 1);
    block[0] = (uint8_t)program;
    // The type comes first because it decides whether a base setting is required or forbidden and
    // which words the steps accept.
    const int type = requiredValue(section, name, TorvexDumpText::ProgramTypeName, kTypeTable);
    block[Model::ProgramTypeIndex] = (uint8_t)type;
    block[Model::StepCountIndex] =
        (uint8_t)requiredValue(section, name, TorvexDumpText::StepCountName, kStepCountTable);
    block[Model::DurationIndex] =
        (uint8_t)requiredValue(section, name, TorvexDumpText::DurationName, kTempoTable);

    auto base = section.entries.find(folded(TorvexDumpText::BaseSettingName));
    if (type == Model::DifferentSettingsType)
    {
        if (base != section.entries.end())
            fail(base->second.line, base->second.name,
                 "a \"Different Settings\" program has no base setting: each step chooses its own effect. "
                 "Remove this line, or choose another program type.");
        for (int s = 0; s < Model::StepsPerProgram; ++s)
        {
            // A step is a pair of bytes, so step index 2 uses bytes 6 and 7. Here the first byte
            // is 0 and the second holds the effect's switch value.
            block[2 + 2 * s] = 0;
            block[3 + 2 * s] = (uint8_t)requiredValue(section, name, stepName(s), kDifferentTable);
        }
        return;
    }
    const int baseSetting = requiredValue(section, name, TorvexDumpText::BaseSettingName, kBaseTable);
    // The base setting must be known before the steps, whose words come from its table. For one
    // without a step table this is kNoTable, and the steps then accept "value N" alone.
    const Table steps = stepTableOf(baseSetting);
    for (int s = 0; s < Model::StepsPerProgram; ++s)
    {
        block[2 + 2 * s] = (uint8_t)requiredValue(section, name, stepName(s), steps,
                                                  ", since the base setting has no step table.");
        // The base setting is repeated in every pair; settingsOf reads it back from the first one,
        // block[3].
        block[3 + 2 * s] = (uint8_t)baseSetting;
    }
}

} // namespace

TorvexDumpText::ParseError::ParseError(int line_, const std::string& setting_, const std::string& message)
    : Exception(KString(message.c_str())), line(line_), setting(setting_)
{
}

std::vector<TorvexDumpText::Setting> TorvexDumpText::settingsOf(const uint8_t* dump)
{
    Model model;
    // Loading and saving through a model yields the normal form in d. The rest of the method reads
    // d and not dump, so it can depend on that form.
    model.loadFromMem(dump, Model::DumpSize);
    uint8_t d[Model::DumpSize];
    model.saveToMem(d, Model::DumpSize);

    std::vector<Setting> out;
    for (int i = 0; i < kDeviceSettingCount; ++i)
    {
        const DeviceSetting& s = deviceSettings()[i];
        out.push_back({DeviceSection, s.name, valueText(s.table, d[s.offset])});
    }
    for (int p = 1; p <= Model::ProgramCount; ++p)
    {
        const std::string section = programSection(p);
        const uint8_t* block = d + Model::BlockSize * p - (Model::BlockSize - 1);
        const int type = block[Model::ProgramTypeIndex];
        out.push_back({section, ProgramTypeName, valueText(kTypeTable, type)});
        const bool different = type == Model::DifferentSettingsType;
        // In the normal form every setting byte of a pedal program holds its base setting.
        const int baseSetting = block[3];
        if (!different)
            out.push_back({section, BaseSettingName, valueText(kBaseTable, baseSetting)});
        out.push_back({section, StepCountName, valueText(kStepCountTable, block[Model::StepCountIndex])});
        out.push_back({section, DurationName, valueText(kTempoTable, block[Model::DurationIndex])});
        const Table steps = different ? kDifferentTable : stepTableOf(baseSetting);
        // Effect switches are in the second byte of a pair and pedal values in the first: step
        // index 1 is block byte 5 for "Different Settings" and byte 4 otherwise.
        for (int s = 0; s < Model::StepsPerProgram; ++s)
            out.push_back({section, stepName(s), valueText(steps, block[(different ? 3 : 2) + 2 * s])});
    }
    return out;
}

std::string TorvexDumpText::writeText(const uint8_t* dump)
{
    std::string text = "# Torvex MIDI 5 settings: one setting a line, \"Name: value\".\n"
                       "# A value the editor does not show is written \"value N\".\n";
    std::string section;
    for (const Setting& s : settingsOf(dump))
    {
        // Works because settingsOf gives all settings of a section one after another. The first
        // setting differs from the empty start value and so gets its header too.
        if (s.section != section)
        {
            section = s.section;
            text += "\n[" + section + "]\n";
        }
        text += s.name + ": " + s.value + "\n";
    }
    return text;
}

void TorvexDumpText::readText(const std::string& text, uint8_t* dump)
{
    if (text.size() > static_cast<size_t>(MaxTextSize))
        throw Exception(TorvexTexts::DumpTextTooLarge);
    const std::vector<std::string> sections = sectionNames();
    std::vector<Section> read(sections.size());
    uint8_t d[Model::DumpSize] = {};
    // 0xF0 and 0xF7 are the MIDI start and end bytes of a system exclusive message; no setting in
    // the text stands for them.
    d[0] = 0xF0;
    d[Model::DumpSize - 1] = 0xF7;

    // Turns a finished section into bytes. The index -1, before the first header, does nothing.
    auto resolve = [&](int index)
    {
        if (index == 0)
            resolveDevice(read[0], d);
        else if (index > 0)
            resolveProgram(read[(size_t)index], index, d);
    };

    int current = -1;
    int lineNo = 0;
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t end = text.find('\n', pos);
        // The last line need not end with a line break; pos then moves past the end of the text
        // and the loop stops.
        if (end == std::string::npos)
            end = text.size();
        // Trimming also removes a carriage return, so files with Windows line ends are read the
        // same way.
        const std::string line = trimmed(text.substr(pos, end - pos));
        pos = end + 1;
        // Counted before blank and comment lines are skipped, so the numbers in messages match
        // those in a text editor.
        ++lineNo;
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[')
        {
            // A lone "[" fails here as well, since its last character is not "]". The substr below
            // can thus count on at least two characters.
            if (line.back() != ']')
                fail(lineNo, "", "a section header must end with \"]\".");
            const std::string name = trimmed(line.substr(1, line.size() - 2));
            const int index = sectionIndex(name);
            if (index < 0)
                fail(lineNo, "",
                     "unknown section [" + name + "]. Did you mean [" + closest(sections, name) +
                         "]? Sections: [Device] and [Program 1] .. [Program 19].");
            if (read[(size_t)index].line != 0)
                fail(lineNo, "",
                     "section [" + sections[(size_t)index] + "] appears a second time (first at line " +
                         std::to_string(read[(size_t)index].line) + ").");
            // The section before this header is complete now. Resolving it here reports its
            // mistakes before those of later lines, and lets sections come in any order.
            resolve(current);
            current = index;
            read[(size_t)index].line = lineNo;
            continue;
        }
        // Splits at the first colon, so a value may contain colons itself.
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            fail(lineNo, "", "expected \"Name: value\", a section header \"[...]\" or a comment \"# ...\".");
        const std::string name = trimmed(line.substr(0, colon));
        const std::string value = trimmed(line.substr(colon + 1));
        if (current < 0)
            fail(lineNo, name, "a setting before the first section; start with [Device] or [Program 1].");
        const std::vector<std::string> names = current == 0 ? deviceNames() : programNames();
        const std::string key = folded(name);
        const auto known =
            std::find_if(names.begin(), names.end(), [&](const std::string& n) { return folded(n) == key; });
        if (known == names.end())
            fail(lineNo, name,
                 "not a setting of [" + sections[(size_t)current] + "]. Did you mean \"" +
                     closest(names, name) + "\"? Settings: " + quotedList(names) + ".");
        Section& section = read[(size_t)current];
        auto previous = section.entries.find(key);
        if (previous != section.entries.end())
            fail(lineNo, *known,
                 "given a second time (first at line " + std::to_string(previous->second.line) + ").");
        // Stores the editor's spelling of the name, not the user's, for use in later messages.
        section.entries[key] = Entry{lineNo, *known, value};
    }
    // No header follows the last section, so it is resolved here.
    resolve(current);
    for (size_t i = 0; i < sections.size(); ++i)
        if (read[i].line == 0)
            fail(std::max(lineNo, 1), "", "section [" + sections[i] + "] is missing.");
    // The one place that writes to dump. Every mistake throws before this point, which keeps the
    // caller's bytes unchanged on failure.
    std::memcpy(dump, d, Model::DumpSize);
}

} // namespace Vn
