/*
 * Keeps an ordered list of text lines and offers a key=value view of it. The lines are the real
 * content; the values map is a cache that ParseValues fills for GetValue and KeyExists, and
 * methods that change the lines, such as Sort or removeLine, empty it. One function, parseLine,
 * decides for both lookups and changes what counts as a key line. When a key has several lines,
 * lookups use the last one, whereas SetValue, DeleteKey and DeleteKeys take out the first.
 */
#include "TStringList.h"

#include "FileUtils.h"

#include <algorithm>
#include <set>
#include <string>

namespace Vn
{

namespace
{

// Lines longer than this are parsed as if cut after this many bytes.
constexpr int kParseBufferSize = 8000;

int isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Decodes the quoted text whose opening quote is at s[pos]. Returns the index of the closing quote
// and the decoded text in out, or -1 when the quote is not closed within len bytes (a backslash as
// the last byte leaves it open too).
int readQuoted(const char* s, int len, int pos, KString& out)
{
    std::string text;
    for (int i = pos + 1; i < len; ++i)
    {
        char c = s[i];
        if (c == '"')
        {
            // Set only when the closing quote is found, so an unclosed text leaves out as it was.
            // For "a\"b" with its quotes, the result is 5 and out is a"b.
            out = KString(text.data(), (int)text.size());
            return i;
        }
        if (c == '\\')
        {
            if (i + 1 >= len)
                return -1;
            // Moving on to the escaped byte here keeps an escaped quote from being taken for the
            // closing one.
            c = s[++i];
            switch (c)
            {
            case 'a':
                c = 0x07;
                break;
            case 'b':
                c = 0x08;
                break;
            case 'n':
                c = 0x0A;
                break;
            case 'r':
                c = 0x0D;
                break;
            case 't':
                c = 0x09;
                break;
            default:
                break;
            }
        }
        text += c;
    }
    return -1;
}

// Reads one line as key=value; 0 when the line is blank, a comment or malformed.
int parseLine(const KString& line, KString& key, KString& value)
{
    const char* s = line.c_str();
    const int len = std::min(line.length(), kParseBufferSize);
    int p = 0;
    while (p < len && isBlank(s[p]))
        ++p;
    // A semicolon starts a comment only as the first non-blank byte: "a=1 ;x" has the value "1
    // ;x".
    if (p == len || s[p] == ';')
        return 0;

    int eq;
    if (s[p] == '"')
    {
        int close = readQuoted(s, len, p, key);
        if (close < 0)
            return 0;
        // The search starts behind the closing quote, so a quoted key may itself contain "=".
        // Whatever lies between the quote and the "=" is ignored.
        eq = close + 1;
        while (eq < len && s[eq] != '=')
            ++eq;
        if (eq == len)
            return 0;
    }
    else
    {
        eq = p;
        while (eq < len && s[eq] != '=')
            ++eq;
        if (eq == len)
            return 0;
        // Blanks around the key go, those within it stay: "  a b  = 1" has the key "a b".
        int end = eq;
        while (end > p && isBlank(s[end - 1]))
            --end;
        key = KString(s + p, end - p);
    }
    // Rejects lines such as "=1" and ""=1.
    if (key.isEmpty())
        return 0;

    int q = eq + 1;
    while (q < len && isBlank(s[q]))
        ++q;
    if (q < len && s[q] == '"')
    {
        // The key is already set when this fails, so callers may use key and value only after a
        // result of 1. Text behind the closing quote is ignored.
        if (readQuoted(s, len, q, value) < 0)
            return 0;
    }
    else
    {
        // Blanks at the end belong to an unquoted value. "k=" arrives here with q == len and gives
        // an existing key with an empty value.
        value = KString(s + q, len - q);
    }
    return 1;
}

} // namespace

void TStringList::Add(const TStringList& other)
{
    // Counted first and room reserved, so that adding a list to itself neither loops nor reads
    // from a reallocated array.
    const size_t n = other.lines.size();
    lines.reserve(lines.size() + n);
    for (size_t i = 0; i < n; ++i)
        lines.push_back(other.lines[i]);
    values.clear();
}

void TStringList::Assign(const TStringList& other)
{
    // Clearing first would otherwise destroy the very lines that are to be copied.
    if (&other == this)
        return;
    Clear();
    Add(other);
}

int TStringList::AddIfNotExists(const KString& s, int ignoreCase)
{
    if ((ignoreCase ? IndexOfIgnoreCase(s) : IndexOf(s)) >= 0)
        return 0;
    Add(s);
    return 1;
}

int TStringList::IndexOf(const KString& s) const
{
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i].text == s)
            return (int)i;
    }
    return -1;
}

int TStringList::IndexOfIgnoreCase(const KString& s) const
{
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i].text.equalsIgnoreCase(s))
            return (int)i;
    }
    return -1;
}

void TStringList::Sort()
{
    std::sort(lines.begin(), lines.end(),
              [](const TStringListElement& a, const TStringListElement& b) { return a.text < b.text; });
    // Order matters to the cache: with "k=1" and "k=2" the later line supplies the value, so
    // sorting can change it although no text did.
    values.clear();
}

void TStringList::SetCapacity(int n)
{
    // The test also stops a negative n before the cast would make it a huge size.
    if (n > Count())
        lines.reserve((size_t)n);
}

void TStringList::SetText(const char* data, int n)
{
    Clear();
    if (data == nullptr)
        return;
    int start = 0;
    int i = 0;
    for (; (n < 0 || i < n) && data[i] != 0; ++i)
    {
        const char c = data[i];
        if (c != '\n' && c != '\r')
            continue;
        lines.push_back(TStringListElement{KString(data + start, i - start), 0});
        // Treats "\r\n" as one line break. The bound is tested before data[i + 1] is read; with n
        // < 0 that byte is at worst the terminating zero.
        if (c == '\r' && (n < 0 || i + 1 < n) && data[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // Keeps a last line that has no break. "a\n\nb" gives "a", "" and "b", while "a\n" gives just
    // "a".
    if (i > start)
        lines.push_back(TStringListElement{KString(data + start, i - start), 0});
}

void TStringList::SetText(const KString& text)
{
    SetText(text.c_str(), text.length());
}

int TStringList::LoadFromFile(const KString& path)
{
    int size = 0;
    void* data = getMemoryMappedFile(path, size, nullptr);
    // On failure the list keeps its former lines, as SetText has not run yet.
    if (data == nullptr)
        return 0;
    SetText(static_cast<const char*>(data), size);
    freeMemoryMappedFile(data);
    return 1;
}

int TStringList::SaveToFile(const KString& path) const
{
    // Written in one piece through the safe writer, so that a failed write is reported and never
    // leaves a truncated file in place of the old one.
    const KString text = GetText();
    return WriteWholeFile(path, text.c_str(), text.length(), nullptr);
}

int TStringList::GetTextLen(int sepLen) const
{
    int total = 0;
    // The last line is followed by a separator too, matching GetText: "a" and "b" with a one-byte
    // separator take 4 bytes.
    for (const TStringListElement& line : lines)
        total += line.text.length() + sepLen;
    return total;
}

KString TStringList::GetText() const
{
    if (lines.empty())
        return KString();
    KString text;
    text.setCapacity(GetTextLen(separator.length()));
    for (const TStringListElement& line : lines)
    {
        text.append(line.text);
        text.append(separator);
    }
    return text;
}

int TStringList::ParseValues(const KString* findKey) const
{
    values.clear();
    int found = -1;
    KString key;
    KString value;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (!parseLine(lines[i].text, key, value))
            continue;
        // A later line overwrites an earlier one of the same key, while found stays at the first:
        // for "k=1", "k=2" the value is "2" and the result 0. The loop runs on after a match
        // because the map needs all lines.
        values[key] = value;
        if (findKey != nullptr && found < 0 && key == *findKey)
            found = (int)i;
    }
    return found;
}

KString TStringList::GetValue(const KString& key) const
{
    ensureParsed();
    auto it = values.find(key);
    return it != values.end() ? it->second : KString();
}

int TStringList::KeyExists(const KString& key) const
{
    ensureParsed();
    return values.count(key) != 0 ? 1 : 0;
}

KString TStringList::GetKey(int index) const
{
    if (!isValidIndex(index))
        return KString();
    const KString& text = lines[(size_t)index].text;
    const int eq = text.indexOf('=');
    // Cuts at the first "=", so "a=b=c" gives "a"; a line without one is returned whole, apart
    // from the trimming.
    return (eq < 0 ? text : text.substr(0, eq)).trim();
}

void TStringList::removeLine(int index)
{
    // The index is not checked here; callers pass one that findKeyLine has just returned. Later
    // lines move up by one.
    lines.erase(lines.begin() + index);
    values.clear();
}

int TStringList::findKeyLine(const KString& key) const
{
    // The same line rules as ParseValues, without building the map that the next change would
    // throw away again: writing n keys stays linear per write.
    KString lineKey;
    KString lineValue;
    for (size_t i = 0; i < lines.size(); ++i)
        if (parseLine(lines[i].text, lineKey, lineValue) && lineKey == key)
            return (int)i;
    return -1;
}

void TStringList::SetValue(const KString& key, const KString& value)
{
    const int index = findKeyLine(key);
    if (index >= 0)
        removeLine(index);
    // The new line must go to the end: if the key has further lines, they remain, and the last
    // line is the one that lookups use.
    Add(key + "=" + value);
}

int TStringList::DeleteKey(const KString& key)
{
    const int index = findKeyLine(key);
    if (index < 0)
        return 0;
    removeLine(index);
    return 1;
}

int TStringList::DeleteKeys(const std::vector<KString>& keys)
{
    std::set<KString> wanted(keys.begin(), keys.end());
    if (wanted.empty())
        return 0;
    KString lineKey;
    KString lineValue;
    std::vector<TStringListElement> kept;
    kept.reserve(lines.size());
    for (TStringListElement& line : lines)
    {
        // Erasing the key on its first match lets later lines of that key stay: removing k from
        // "k=1", "j=2", "k=3" leaves "j=2", "k=3". Once the set is empty, the remaining lines are
        // no longer parsed.
        if (!wanted.empty() && parseLine(line.text, lineKey, lineValue) && wanted.erase(lineKey) != 0)
            continue;
        kept.push_back(std::move(line));
    }
    const int removed = (int)(lines.size() - kept.size());
    // Needed even when nothing was removed, since the texts have been moved out of lines. Its size
    // is unaffected by the moves, so the count above is right.
    lines.swap(kept);
    if (removed != 0)
        values.clear();
    return removed;
}

void TStringList::ParseCommandLine(const KString& cmd)
{
    Clear();
    if (lines.capacity() < 20)
        lines.reserve(20);
    std::string word;
    int inQuotes = 0;
    int started = 0;
    const char* s = cmd.c_str();
    const int len = cmd.length();
    for (int i = 0; i < len; ++i)
    {
        // Unsigned, so that bytes from 128 up count as text and not as blanks where char is
        // signed.
        const unsigned char b = (unsigned char)s[i];
        if (b == '"')
        {
            // Quotes only switch blanks on or off as separators and are not copied; they may stand
            // inside a word: a"b c"d becomes the single word ab cd.
            inQuotes = !inQuotes;
            started = 1;
        }
        else if (b > 32 || inQuotes)
        {
            word += (char)b;
            started = 1;
        }
        else
        {
            // An empty pair of quotes adds no word.
            if (started && !word.empty())
                Add(KString(word.data(), (int)word.size()));
            word.clear();
            inQuotes = 0;
            started = 0;
        }
    }
    // The last word has no blank behind it to end it; the text of an unclosed quote is added here
    // as well.
    if (!word.empty())
        Add(KString(word.data(), (int)word.size()));
}

} // namespace Vn
