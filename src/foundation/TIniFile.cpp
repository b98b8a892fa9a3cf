/*
 * Turns settings text into a map from section name to a list of lines, and back again. Loading
 * hands the file's bytes to ReadFromBuffer, which lets a TStringList split them and then deals the
 * lines out to sections. Reads look a section up without creating it and leave the key=value
 * parsing to its list; writes change the map in memory and reach the disk when WriteToFile is
 * called. The two functions at the end work apart from the map: they put a length in front of a
 * text so that it can be cut out of a joined string.
 */
#include "TIniFile.h"

#include "Exception.h"
#include "FileUtils.h"
#include "StringUtils.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace Vn
{

namespace
{

// The largest length that four hex digits can hold.
constexpr int kMaxEncodedLength = 0xFFFF;

int isHeader(const KString& line)
{
    // "[ab]" is the shortest header; "[a]" counts as an ordinary line. A header's name therefore
    // has at least two bytes.
    const int n = line.length();
    return n >= 4 && line[0] == '[' && line[n - 1] == ']';
}

// A value holding a line break would split its line in the file, and the second half would be
// read back as a line (even a section header) of its own. Such a value is stored as a quoted text
// with backslash escapes, which the key=value reader decodes to the same bytes. Other values are
// stored exactly as given.
KString storedValue(const KString& value)
{
    if (value.indexOf('\n') < 0 && value.indexOf('\r') < 0)
        return value;
    KString quoted;
    quoted.setCapacity(2 * value.length() + 2);
    quoted.append('"');
    const char* s = value.c_str();
    for (int i = 0; i < value.length(); ++i)
    {
        switch (s[i])
        {
        case '\n':
            quoted.append("\\n");
            break;
        case '\r':
            quoted.append("\\r");
            break;
        // Inside quotes these two need escapes as well: the reader ends the text at a bare quote
        // and drops a bare backslash. The bytes a"b, line feed, c are stored as "a\"b\nc".
        case '"':
            quoted.append("\\\"");
            break;
        case '\\':
            quoted.append("\\\\");
            break;
        default:
            quoted.append(s[i]);
            break;
        }
    }
    quoted.append('"');
    return quoted;
}

[[noreturn]] void throwIllegalFormat()
{
    throw Exception("illegal ini format");
}

} // namespace

TIniFile::TIniFile(const KString& name) : fileName(name) {}

const TStringList* TIniFile::findSection(const KString& section) const
{
    // Uses find, because sections[section] would insert an empty section that WriteToFile then
    // writes out as a header.
    auto it = sections.find(section);
    return it != sections.end() ? &it->second : nullptr;
}

int TIniFile::ReadFromFileNoException()
{
    int size = 0;
    void* data = getMemoryMappedFile(fileName, size, nullptr);
    if (data == nullptr)
    {
        sections.clear();
        return 0;
    }
    int ok = 1;
    // Catching the exception here lets control reach freeMemoryMappedFile on both paths, and
    // clearing the map avoids leaving half of the sections loaded.
    try
    {
        ReadFromBuffer(static_cast<const char*>(data), size);
    }
    catch (const std::bad_alloc&)
    {
        sections.clear();
        ok = 0;
    }
    freeMemoryMappedFile(data);
    return ok;
}

void TIniFile::ReadFromBuffer(const char* data, int n)
{
    TStringList lines;
    if (data != nullptr && n > 0 && std::memchr(data, 0, (size_t)n) != nullptr)
    {
        // The line splitter stops at a zero byte; here one only ends its line.
        std::string text(data, (size_t)n);
        // One byte replaces one byte, so n still fits the text. "a=1", zero, "x", line feed, "b=2"
        // gives the lines "a=1", "x" and "b=2".
        std::replace(text.begin(), text.end(), '\0', '\n');
        lines.SetText(text.data(), n);
    }
    else
    {
        lines.SetText(data, n);
    }
    sections.clear();
    KString currentName;
    TStringList* current = nullptr; // created on the first line that belongs to it
    const int count = lines.Count();
    for (int i = 0; i < count; ++i)
    {
        const KString line = lines.Get(i);
        if (isHeader(line))
        {
            currentName = line.substr(1, line.length() - 2);
            // The section is not created yet: a header followed at once by another header leaves
            // no entry, whereas a single empty line after it is enough to make one.
            current = nullptr;
            continue;
        }
        // An empty name can only mean that no header has been met so far.
        if (currentName.isEmpty())
            continue;
        // A name met before yields its existing list, which then continues. The pointer stays
        // valid while lines are added, as std::map does not move its elements.
        if (current == nullptr)
            current = &sections[currentName];
        current->Add(line, 0);
    }
}

int TIniFile::WriteToFile()
{
    try
    {
        const KString folder = ExtractFileDir(fileName);
        // The result is not needed: a folder that could not be made fails the write below.
        if (!folder.isEmpty())
            ForceDirectories(folder);

        int size = 0;
        for (const auto& entry : sections)
        {
            size += entry.first.length() + 4;
            const TStringList& lines = entry.second;
            for (int i = 0; i < lines.Count(); ++i)
                size += lines.Get(i).length() + 1;
        }
        KString image;
        image.setCapacity(size);
        for (const auto& entry : sections)
        {
            image.append('[');
            image.append(entry.first);
            image.append("]\n");
            const TStringList& lines = entry.second;
            for (int i = 0; i < lines.Count(); ++i)
            {
                const KString line = lines.Get(i);
                // The empty line written after each section is read back as one of its lines.
                // Without this skip, each load and save would add another.
                if (line.isEmpty())
                    continue;
                image.append(line);
                image.append('\n');
            }
            image.append('\n');
        }
        return WriteWholeFile(fileName, image.c_str(), image.length(), nullptr);
    }
    catch (const std::bad_alloc&)
    {
        return 0;
    }
}

int TIniFile::SectionExists(const KString& section) const
{
    return findSection(section) != nullptr ? 1 : 0;
}

TStringList& TIniFile::GetSection(const KString& section, bool* found)
{
    // Shared by all TIniFile objects; nothing here changes it.
    static TStringList emptySection;
    auto it = sections.find(section);
    if (found != nullptr)
        *found = it != sections.end();
    // For an existing section the reference leads into the map itself, so edits through it get
    // saved; it must not be used after EraseSection or a reload.
    return it != sections.end() ? it->second : emptySection;
}

KString TIniFile::ReadString(const KString& section, const KString& key, const KString& def)
{
    // Missing sections are answered here rather than by the shared empty list, whose parse cache
    // would otherwise be written by every TIniFile object.
    const TStringList* lines = findSection(section);
    // GetValue gives "" for a missing key too, so existence is tested first: a line "key=" yields
    // "" and not def.
    if (lines == nullptr || !lines->KeyExists(key))
        return def;
    return lines->GetValue(key);
}

int TIniFile::ReadInteger(const KString& section, const KString& key, int def)
{
    const KString value = ReadString(section, key, KString());
    if (value.isEmpty())
        return def;
    // atoi's reading (blanks, a sign, digits), saturated at the ends of the int range.
    const long long n = std::strtoll(value.c_str(), nullptr, 10);
    // "3000000000" becomes 2147483647. Text too long even for long long is already limited by
    // strtoll and then clamped here.
    return (int)std::clamp<long long>(n, INT_MIN, INT_MAX);
}

int TIniFile::ReadBool(const KString& section, const KString& key, int def)
{
    const KString value = ReadString(section, key, KString());
    if (value.isEmpty())
        return def;
    // Only the first byte counts: "yes", "true" and "10" give 1, while "on" and "01" give 0.
    switch (value[0])
    {
    case '1':
    case 'T':
    case 't':
    case 'y':
    case 'Y':
        return 1;
    default:
        return 0;
    }
}

int TIniFile::ValueExists(const KString& section, const KString& key)
{
    const TStringList* lines = findSection(section);
    return lines != nullptr ? lines->KeyExists(key) : 0;
}

void TIniFile::WriteString(const KString& section, const KString& key, const KString& value)
{
    sections[section].SetValue(key, storedValue(value));
}

void TIniFile::AppendString(const KString& section, const KString& key, const KString& value)
{
    // If the key has a line already, both stay, and lookups return the value of the later one.
    sections[section].Add(key + "=" + storedValue(value));
}

void TIniFile::WriteInteger(const KString& section, const KString& key, int value)
{
    WriteString(section, key, KString::fromInt(value));
}

void TIniFile::WriteBool(const KString& section, const KString& key, int value)
{
    WriteString(section, key, value != 0 ? KString("1") : KString("0"));
}

int TIniFile::DeleteKey(const KString& section, const KString& key)
{
    auto it = sections.find(section);
    return it != sections.end() ? it->second.DeleteKey(key) : 0;
}

void TIniFile::ReplaceLines(const KString& section, const std::vector<KString>& removed,
                            const TStringList& added)
{
    // Removal must come first: after the append, a key without an old line would lose its new one.
    auto it = sections.find(section);
    if (it != sections.end())
        it->second.DeleteKeys(removed);
    if (added.Count() > 0)
        sections[section].Add(added);
}

int TIniFile::EraseSection(const KString& section)
{
    return sections.erase(section) != 0 ? 1 : 0;
}

int TIniFile::ReadSectionEntries(const KString& section, TStringList& out)
{
    const TStringList* lines = findSection(section);
    if (lines == nullptr)
    {
        out.Clear();
        return 0;
    }
    out.Assign(*lines);
    return 1;
}

int TIniFile::ReadSectionKeys(const KString& section, TStringList& out)
{
    const int exists = ReadSectionEntries(section, out);
    // GetKey applies simpler rules than the value lookup, so out keeps one entry per line:
    // comments and empty lines stay, and a quoted key keeps its quotes.
    for (int i = 0; i < out.Count(); ++i)
        out.Set(i, out.GetKey(i));
    return exists;
}

void TIniFile::GetStrings(TStringList& out, const KString& except)
{
    auto included = [&except](const KString& name)
    { return except.isEmpty() || !name.equalsIgnoreCase(except); };
    int total = out.Count();
    for (const auto& entry : sections)
    {
        if (included(entry.first))
            total += entry.second.Count() + 1;
    }
    out.SetCapacity(total);
    for (const auto& entry : sections)
    {
        if (!included(entry.first))
            continue;
        out.Add("[" + entry.first + "]");
        out.Add(entry.second);
    }
}

void TIniFile::GetStrings(TStringList& out)
{
    GetStrings(out, KString());
}

KString EncodeStringForIniFile(const KString& text)
{
    const int n = text.length() < kMaxEncodedLength ? text.length() : kMaxEncodedLength;
    KString encoded = KString::toHex((unsigned int)n, 4);
    // "abc" becomes "0003abc".
    encoded.append(text.c_str(), n);
    return encoded;
}

int DecodeStringFromIniFile(const KString& data, int pos, KString& out)
{
    const int length = data.length();
    // Subtracting from length, rather than adding to pos, keeps a huge pos from overflowing; data
    // shorter than 4 bytes makes the limit negative and fails for every pos.
    if (pos < 0 || pos > length - 4)
        throwIllegalFormat();
    int n = 0;
    for (int i = 0; i < 4; ++i)
    {
        const int digit = HexToInt(data[pos + i]);
        if (digit < 0)
            throwIllegalFormat();
        n = n * 16 + digit;
    }
    if (n > length - (pos + 4))
        throwIllegalFormat();
    // Assigned after all checks, so out keeps its old text when an exception is thrown.
    out = data.substr(pos + 4, n);
    // Adding the result to pos leads to the next text: in "0003abc0002xy" the first call returns
    // 7, and the call at 7 returns 6, which reaches the end at 13.
    return n + 4;
}

} // namespace Vn
