#pragma once

#include "KString.h"

#include <cstddef>
#include <string>

// Free string functions of the foundation: comparisons, case, tokens, hexadecimal and decimal
// numbers, file names and wide strings, plus C string helpers that accept null pointers.
// Booleans are int 0/1.
namespace Vn
{

extern const char HexDigits[17]; // "0123456789ABCDEF"

int SameString(const KString& a, const KString& b);    // strcmp == 0
int CompareString(const KString& a, const KString& b); // strcmp
int CompareText(const KString& a, const KString& b);   // compareWith(b, 1)

// strncmp / strncasecmp over length(prefix) bytes; 0 when s is shorter; an empty prefix gives 1.
int StrStartsWith(const KString& s, const KString& prefix, int ignoreCase = 0);
// The same at the 1-based position pos (0 counts as 1).
int StrStartsWithPos(const KString& s, const KString& sub, int pos, int ignoreCase = 0);
int StrEndsWith(const KString& s, const KString& suffix, int ignoreCase = 0);
int StrEndsWith(const KString& s, char c, int ignoreCase = 0);

char UpCase(char c);
char LoCase(char c);
KString UpperCase(const KString& s);
KString LowerCase(const KString& s);
KString Trim(const KString& s);
KString RemoveQuotes(const KString& s);
// Unlike the member, pos is left on the separator, not behind it.
KString ExtractTokenizedString(const KString& s, int& pos, char sep);
KString EscapeString(const KString& s);                       // escape(0)
KString UnEscapeString(const KString& s);                     // unescape
KString formatMidiMessage(const unsigned char* bytes, int n); // toHexDump

KString ExtractFileName(const KString& s);
KString ExtractFileNameWithoutExtension(const KString& s);
KString ExtractFileExtension(const KString& s);
KString RemoveFileExtension(const KString& s);
KString ChangeFileExt(const KString& s, const KString& ext);
// Unlike the member, no trailing "/" is removed first.
KString ExtractFileDir(const KString& s);
// As the member, but "" stays "".
KString AddLastBackSlash(const KString& s);

int HexToInt(char c);           // 0..15, or -1
int HexToInt(const KString& s); // -1 at the first non-hex byte; "" gives 0
int HexToIntD(const KString& s, int def);
int HexToIntPos(const KString& s, int pos, int n);           // n digits from the 1-based pos; -1 on failure
int HexToIntPos(const KString& s, int pos, int n, int& out); // 0/1; out = 0 on failure
KString IntToHex(int v);
KString IntToHex(int v, int minDigits);
KString IntToHexLen(int v, int minDigits, int maxDigits);

int StrToInt(const KString& s); // atoi
int StrToIntDef(const KString& s, int def);
int StrToInt(const KString& s, int& out); // 0/1
int StrToInt(char c);                     // digit value or -1

int IsNumberChar(char c);
int IsHexNumberChar(char c);
int IsLetterOrNumberChar(char c);
int IsWhiteSpace(char c);

int GetWStringLength(const wchar_t* s); // wcslen; null gives 0
// Through the C library's multibyte conversion in the current locale; errors give "".
std::wstring WStringFrom(const KString& s);
KString StringFrom(const wchar_t* s);
KString StringFrom(const std::wstring& s);
int StrStartsWith(const std::wstring& s, const std::wstring& prefix, int ignoreCase = 0);

// ---- C string helpers that take null pointers
int kstrlen(const char* s);
int kstrlen(const char* s, int n);
int kstrcmp(const char* a, const char* b);
int kstrncmp(const char* a, const char* b, int n);
const char* kstrstr(const char* s, const char* find);
const char* kstrchr(const char* s, int c);
const char* kstrrchr(const char* s, int c);
char* kstrcpy(char* dst, const char* src);
char* kstrcat(char* dst, const char* src);
// Copies at most size - 1 bytes and always terminates; null operands do nothing.
char* kstrncpy(char* dst, const char* src, int size);
void* kmemcpy(void* dst, const void* src, int n);
void* kmemset(void* dst, int value, int n);
int kmemcmp(const void* a, const void* b, int n); // n <= 0 gives 0
void ksort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));
char ktolower(char c);
char ktoupper(char c);
wchar_t ktolower(wchar_t c);
wchar_t ktoupper(wchar_t c);
void ktolower(char* s);
void ktoupper(char* s);
void ktolower(wchar_t* s);
void ktoupper(wchar_t* s);
int kiswalnum(wchar_t c);

} // namespace Vn
