#pragma once

#include "KString.h"
#include "TStringList.h"

#include <map>
#include <vector>

namespace Vn
{

// A settings file of sections and key=value lines, held in memory and written back whole: the
// program's settings file, the language file and the MIDI setup sections all go through it.
//
// Reading: a line that starts with "[" and ends with "]" and has at least 4 bytes is a header
// naming a section (no trimming); lines before the first header are dropped; every other line
// belongs, unchanged, to the current section. A header naming an existing section continues it.
// Section names and keys are case-sensitive; values are looked up by TStringList's key=value rules.
//
// Writing: sections in byte order of their names, each as "[name]", its non-empty lines and one
// empty line, with "\n" line ends; values are written exactly as stored.
//
// Values are stored exactly as given, except that a value holding a line break is stored quoted
// with backslash escapes (\n, \r, \", \\), which reads back as the same bytes: left bare, the
// break would split the line and could inject lines or sections into the file.
//
// Not synchronized.
class TIniFile
{
public:
    using SectionMap = std::map<KString, TStringList>;

    // Stores the name; no file access.
    explicit TIniFile(const KString& fileName);
    virtual ~TIniFile() = default;

    const KString& GetFileName() const { return fileName; }
    void SetFileName(const KString& name) { fileName = name; }

    // Loads the file and rebuilds all sections. 1 on success; 0 when the file cannot be read, and
    // then no section is left. Never throws.
    int ReadFromFileNoException();
    // Rebuilds all sections from the bytes of a file held in memory (n < 0: up to a zero byte).
    // With n >= 0 a zero byte ends its line as a line break does: a damaged byte costs at most
    // the rest of its line, not every setting behind it.
    void ReadFromBuffer(const char* data, int n);
    // Creates the file's folder when needed and replaces the file by the sections. The old file
    // is replaced only once the new content is completely written and flushed, so a failure never
    // leaves a truncated file. 1 on success; 0 when anything failed (the old file is then intact).
    int WriteToFile();

    int SectionExists(const KString& section) const;
    // The section's lines, or a shared empty list that must not be changed; found (may be null)
    // receives whether the section exists.
    TStringList& GetSection(const KString& section, bool* found = nullptr);

    KString ReadString(const KString& section, const KString& key, const KString& def);
    // atoi of the value ('abc' gives 0, '12abc' 12); an empty or missing value gives def. Digits
    // beyond the int range give the nearest int (INT_MAX or INT_MIN) instead of atoi's undefined
    // result.
    int ReadInteger(const KString& section, const KString& key, int def);
    // Empty or missing gives def; else 1 when the value starts with 1, T, t, y or Y.
    int ReadBool(const KString& section, const KString& key, int def);
    int ValueExists(const KString& section, const KString& key);

    // Creates the section when missing; the first line of the key is removed and key=value is
    // appended at the end of the section (the value quoted when it holds a line break).
    void WriteString(const KString& section, const KString& key, const KString& value);
    // Appends key=value at the end of the section (created when missing), stored as WriteString
    // stores it, without looking for an earlier line of the key: for building a list whose keys
    // are all new, where WriteString would read every line of the section again for each key.
    void AppendString(const KString& section, const KString& key, const KString& value);
    void WriteInteger(const KString& section, const KString& key, int value);
    void WriteBool(const KString& section, const KString& key, int value);
    // 1 when a line was removed; 0 for a missing section or key.
    int DeleteKey(const KString& section, const KString& key);
    // Rewrites a numbered list of keys at once: the first line of every key in removed is taken
    // out of the section in one pass, then the lines of added (key=value lines as WriteString
    // stores them, such as another TIniFile's section) are appended; the section is created only
    // when added has lines. With every key of added also in removed, the result is that of
    // DeleteKey and WriteString called key by key, in time linear in the section's size rather
    // than quadratic (a damaged settings file may hold thousands of stale keys).
    void ReplaceLines(const KString& section, const std::vector<KString>& removed, const TStringList& added);
    // 1 when the section existed.
    int EraseSection(const KString& section);

    // out becomes a copy of the section's lines (empty for a missing section); 1 when it exists.
    int ReadSectionEntries(const KString& section, TStringList& out);
    // As ReadSectionEntries, then every line replaced by its key.
    int ReadSectionKeys(const KString& section, TStringList& out);
    // Appends "[name]" and the lines of every section whose name does not equal except ignoring
    // case (all sections when except is empty), with no blank line between sections.
    void GetStrings(TStringList& out, const KString& except);
    void GetStrings(TStringList& out);
    SectionMap GetSections() const { return sections; }

private:
    // The section's lines, or null when it does not exist.
    const TStringList* findSection(const KString& section) const;

    KString fileName;
    SectionMap sections;
};

// Four upper-case hex digits giving the length in bytes, then the text; texts longer than 65535
// bytes are cut to 65535. Several encoded texts may be joined and read back one after the other.
KString EncodeStringForIniFile(const KString& text);
// Reads one encoded text starting at byte pos of data into out; returns the bytes consumed
// (length + 4). Throws Exception("illegal ini format") when data holds no complete encoded text
// at pos.
int DecodeStringFromIniFile(const KString& data, int pos, KString& out);

} // namespace Vn
