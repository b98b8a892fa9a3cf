#pragma once

#include "KString.h"

#include <cstddef>
#include <map>
#include <vector>

namespace Vn
{

// One line of a TStringList: its text and a 32-bit tag (0 unless the adding code gives one).
struct TStringListElement
{
    KString text;
    int tag = 0;
};

// An ordered list of text lines, each with a tag, that can also be read as key=value pairs: the
// sections of settings files, device name lists and text files. Line indices count from 0.
//
// The key=value view is a map parsed from the lines on demand: every change of the lines empties
// it, and GetValue / KeyExists parse the lines again when they find it empty. GetValue gives the
// last definition of a key, while SetValue and DeleteKey act on the first line defining it.
//
// Not synchronized; not even const lookups may run on two threads at once, since they may parse.
class TStringList
{
public:
    TStringList() = default;
    explicit TStringList(const KString& text) { SetText(text); }
    // A copy takes the lines and tags (as Assign); the separator of the copy is "\n".
    TStringList(const TStringList& other) { Add(other); }
    TStringList& operator=(const TStringList& other)
    {
        Assign(other);
        return *this;
    }
    virtual ~TStringList() = default;

    // ---- lines
    void Add(const KString& text, int tag = 0)
    {
        lines.push_back(TStringListElement{text, tag});
        values.clear();
    }
    int Count() const { return (int)lines.size(); }
    // Text and tag of a line; "" and 0 for an index outside 0..Count() - 1.
    KString Get(int index) const { return isValidIndex(index) ? lines[(size_t)index].text : KString(); }
    int GetTag(int index) const { return isValidIndex(index) ? lines[(size_t)index].tag : 0; }
    // Replaces the text of a line and keeps its tag; nothing for an invalid index.
    void Set(int index, const KString& text)
    {
        if (!isValidIndex(index))
            return;
        lines[(size_t)index].text = text;
        values.clear();
    }
    void Clear()
    {
        lines.clear();
        values.clear();
    }

    // Appends copies of all lines of other with their tags; other may be this list.
    void Add(const TStringList& other);
    // Clear, then Add(other); the separator is not copied. Assigning a list to itself changes nothing.
    void Assign(const TStringList& other);
    // Appends s unless a line with the same whole text exists; 1 when appended, else 0.
    int AddIfNotExists(const KString& s, int ignoreCase);
    // Index of the first line whose whole text equals s, or -1.
    int IndexOf(const KString& s) const;
    int IndexOfIgnoreCase(const KString& s) const;
    // Sorts the lines in KString's case-sensitive byte order; tags move with their lines. The
    // order of equal texts is not defined.
    void Sort();
    // Reserves room for n lines when fewer lines exist.
    void SetCapacity(int n);
    int GetCapacity() const { return (int)lines.capacity(); }

    // ---- text
    // Replaces all lines by the lines of the text. A line ends at LF, CR or CR LF (the break is not
    // part of it); trailing bytes without a break form a last line, but a text ending in a break
    // has no empty last line. The pointer form reads at most n bytes and never past a zero byte
    // (n < 0: up to the zero); a null pointer gives an empty list.
    void SetText(const char* data, int n);
    void SetText(const KString& text);
    // Every line followed by the separator, the last line included; "" for an empty list.
    KString GetText() const;
    // Sum over the lines of (length + sepLen).
    int GetTextLen(int sepLen) const;
    const KString& GetLineSeparator() const { return separator; }
    void SetLineSeparator(const KString& sep) { separator = sep; }

    // Reads the whole file and splits it as SetText. 1 on success; 0 when the file cannot be read,
    // leaving the lines unchanged.
    int LoadFromFile(const KString& path);
    // Writes the bytes of GetText() safely: the old file is replaced only by a completely written
    // new one. 1 on success, 0 on any failure (the old file is then left as it was).
    int SaveToFile(const KString& path) const;

    // ---- key=value view
    // Rebuilds the values map. Returns the index of the first key=value line whose key equals
    // findKey (case-sensitive), or -1 (always -1 without findKey).
    int ParseValues() const { return ParseValues(nullptr); }
    int ParseValues(const KString* findKey) const;
    // The value of key, parsing first when needed; "" when absent.
    KString GetValue(const KString& key) const;
    int KeyExists(const KString& key) const;
    // Number of distinct keys in the key=value view, parsing first when needed.
    int GetValueCount() const
    {
        ensureParsed();
        return (int)values.size();
    }
    // The line's text before its first "=" (the whole text without one), trimmed of bytes 1-32;
    // quotes are kept. "" for an invalid index.
    KString GetKey(int index) const;
    // Removes the first line whose key is key and appends key + "=" + value (written as is, not
    // quoted) at the end.
    void SetValue(const KString& key, const KString& value);
    // Removes the first line whose key is key; 1 when one was removed.
    int DeleteKey(const KString& key);
    // DeleteKey of every key in keys, in one pass over the lines: the first line of each key goes.
    // Returns how many lines were removed. One DeleteKey per key reads the lines once per key,
    // which a list of thousands of numbered keys cannot afford.
    int DeleteKeys(const std::vector<KString>& keys);

    // Replaces all lines by the words of a command line: blanks and control bytes separate words,
    // double quotes group (and are dropped); there are no escapes.
    void ParseCommandLine(const KString& cmd);

private:
    int isValidIndex(int index) const { return index >= 0 && index < (int)lines.size(); }
    void ensureParsed() const
    {
        if (values.empty())
            ParseValues(nullptr);
    }
    void removeLine(int index);
    // Index of the first key=value line whose key is key, or -1.
    int findKeyLine(const KString& key) const;

    std::vector<TStringListElement> lines;
    // Parsed key=value view, ordered by KString's operator<; empty until parsed after a change.
    mutable std::map<KString, KString> values;
    KString separator{"\n"};
};

} // namespace Vn
