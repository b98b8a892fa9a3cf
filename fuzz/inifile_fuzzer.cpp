// Feeds arbitrary bytes to TIniFile's reader, looks up keys in every section, rebuilds the file
// from its own image and decodes length-prefixed texts at a few positions; stops at the first
// broken invariant.
#include "Exception.h"
#include "TIniFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace Vn;

namespace
{

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

int hasLineBreak(const KString& s)
{
    return s.indexOf('\n') >= 0 || s.indexOf('\r') >= 0;
}

void checkLookups(TIniFile& ini, const KString& section)
{
    const TStringList& lines = ini.GetSection(section);
    for (int i = 0; i < lines.Count() && i < 8; ++i)
    {
        const KString key = lines.GetKey(i);
        const int exists = ini.ValueExists(section, key);
        const KString value = ini.ReadString(section, key, "\x01missing");
        check(exists || value == "\x01missing");
        check(exists || ini.ReadInteger(section, key, 12345) == 12345);
        // ReadBool gives its default exactly for empty and missing values.
        const int flag = ini.ReadBool(section, key, 7);
        check(flag == 0 || flag == 1 || flag == 7);
        check((flag == 7) == (!exists || value.isEmpty()));
    }
    for (const char* key : {"k", "a", "value", ""})
    {
        const int exists = ini.ValueExists(section, key);
        check(exists || ini.ReadString(section, key, "d") == "d");
    }
}

void checkDecode(const KString& data, int pos)
{
    KString out;
    try
    {
        const int used = DecodeStringFromIniFile(data, pos, out);
        check(used >= 4 && pos >= 0 && used <= data.length() - pos);
        check(out.length() == used - 4);
        KString again;
        check(DecodeStringFromIniFile(EncodeStringForIniFile(out), 0, again) == used);
        check(again == out);
    }
    catch (const Exception& e)
    {
        check(std::strcmp(e.what(), "illegal ini format") == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const char* text = reinterpret_cast<const char*>(data);

    TIniFile ini("");
    ini.ReadFromBuffer(text, (int)size);

    int lineCount = 0;
    const TIniFile::SectionMap sections = ini.GetSections();
    for (const auto& entry : sections)
    {
        // A section exists only through a header of at least 4 bytes and a line behind it.
        check(entry.first.length() >= 2);
        check(!hasLineBreak(entry.first));
        check(entry.second.Count() >= 1);
        for (int i = 0; i < entry.second.Count(); ++i)
        {
            const KString line = entry.second.Get(i);
            check(!hasLineBreak(line));
            check(!(line.length() >= 4 && line.startsWith('[') && line.endsWith(']')));
        }
        lineCount += entry.second.Count();
        checkLookups(ini, entry.first);
    }

    // The whole-file image reads back as the same sections.
    TStringList image;
    ini.GetStrings(image);
    check(image.Count() == lineCount + (int)sections.size());
    const KString imageText = image.GetText();
    TIniFile reread("");
    reread.ReadFromBuffer(imageText.c_str(), imageText.length());
    const TIniFile::SectionMap rereadSections = reread.GetSections();
    check(rereadSections.size() == sections.size());
    for (const auto& entry : sections)
    {
        auto it = rereadSections.find(entry.first);
        check(it != rereadSections.end());
        check(it->second.GetText() == entry.second.GetText());
    }

    // A value taken from the input survives writing and reading back, line breaks included,
    // unless it starts with a blank or a quote (which the key=value rules read differently).
    const KString value(text, size < 64 ? (int)size : 64);
    reread.WriteString("Fuzz", "value", value);
    TStringList written;
    reread.GetStrings(written);
    const KString writtenText = written.GetText();
    TIniFile last("");
    last.ReadFromBuffer(writtenText.c_str(), writtenText.length());
    const char first = value[0];
    if (hasLineBreak(value) || (first != ' ' && first != '\t' && first != '"'))
        check(last.ReadString("Fuzz", "value", "\x01missing") == value);

    const KString bytes(text, (int)size);
    for (int pos : {0, 1, 4, (int)size / 2, (int)size - 4, -1})
        checkDecode(bytes, pos);
    // Joined texts decode one after the other until the data ends or fails.
    int pos = 0;
    KString out;
    try
    {
        while (pos < bytes.length())
            pos += DecodeStringFromIniFile(bytes, pos, out);
        check(pos == bytes.length());
    }
    catch (const Exception&)
    {
        check(pos <= bytes.length());
    }
    return 0;
}
