#pragma once

#include "KString.h"

#include <cstddef>
#include <string>

// Free string functions of the foundation: comparisons, case, tokens, hexadecimal and decimal
// numbers, file names and wide strings, plus C string helpers that accept null pointers.
// Where a function does the same job as a KString member it forwards to it, so both always agree.
// Booleans are int 0/1. Positions named "1-based" count the first byte as 1.
namespace Vn
{

extern const char HexDigits[17]; // "0123456789ABCDEF"

int SameString(const KString& a, const KString& b);    // strcmp == 0
int CompareString(const KString& a, const KString& b); // strcmp
int CompareText(const KString& a, const KString& b);   // a.compareWith(b, 1)

// strncmp / strncasecmp over length(prefix) bytes; 0 when s is shorter; an empty prefix gives 1.
int StrStartsWith(const KString& s, const KString& prefix, int ignoreCase = 0);
// The same at the 1-based position pos (0 counts as 1); 0 when fewer than length(sub) bytes
// remain there. A negative pos lies before the text and gives 0.
int StrStartsWithPos(const KString& s, const KString& sub, int pos, int ignoreCase = 0);
int StrEndsWith(const KString& s, const KString& suffix, int ignoreCase = 0);
// The last byte equals c (ignoreCase: after toupper); 0 on "".
int StrEndsWith(const KString& s, char c, int ignoreCase = 0);

char UpCase(char c);
char LoCase(char c);
KString UpperCase(const KString& s);
KString LowerCase(const KString& s);
KString Trim(const KString& s);
KString RemoveQuotes(const KString& s);
// The bytes from pos up to the next sep or the end. Unlike the member, pos is left ON the
// separator (or at the end), so a caller that loops must step over the separator itself.
// A pos outside 0..length gives "" and is set to the length.
KString ExtractTokenizedString(const KString& s, int& pos, char sep);
KString EscapeString(const KString& s);                       // escape(0)
KString UnEscapeString(const KString& s);                     // unescape
KString formatMidiMessage(const unsigned char* bytes, int n); // toHexDump

KString ExtractFileName(const KString& s);
KString ExtractFileNameWithoutExtension(const KString& s);
KString ExtractFileExtension(const KString& s);
KString RemoveFileExtension(const KString& s);
KString ChangeFileExt(const KString& s, const KString& ext);
// The text before the last "/"; "/" when that "/" is the first byte; "" when there is none.
// Unlike the member, a trailing "/" is not removed first: "/a/b/" gives "/a/b".
KString ExtractFileDir(const KString& s);
// As the member, but "" stays "".
KString AddLastBackSlash(const KString& s);

int HexToInt(char c); // 0..15, or -1
// The whole text as hexadecimal (no sign, no "0x"); -1 at the first non-hex byte; "" gives 0.
// Only the low 32 bits of a longer number are kept, so "FFFFFFFF" also gives -1.
int HexToInt(const KString& s);
int HexToIntD(const KString& s, int def); // as HexToInt, but def for a non-hex byte
// n hex digits from the 1-based position pos; -1 on a non-hex byte, when the text ends before n
// digits, or for a pos below 1. n <= 0 reads nothing and gives 0.
int HexToIntPos(const KString& s, int pos, int n);
int HexToIntPos(const KString& s, int pos, int n, int& out); // 0/1; out = 0 on failure
// As KString::toHex: upper-case, at least max(1, minDigits) and at most 8 digits; negative
// values give their 8-digit two's complement.
KString IntToHex(int v);
KString IntToHex(int v, int minDigits);
// Digits from the lowest nibble up: at least minDigits (< 1 counts as 1), at most maxDigits
// (outside 1..8 counts as 8); higher digits are dropped. A negative v always gives maxDigits.
KString IntToHexLen(int v, int minDigits, int maxDigits);

int StrToInt(const KString& s); // atoi
// Decimal digits with an optional "-" as the first byte and nothing else (no blanks, no "+");
// any other byte gives def. "" and "-" give 0. No overflow check: the value wraps at 32 bits.
int StrToIntDef(const KString& s, int def);
// The same rule; 0/1, out is left untouched on failure.
int StrToInt(const KString& s, int& out);
int StrToInt(char c); // digit value or -1

int IsNumberChar(char c);    // isdigit
int IsHexNumberChar(char c); // isxdigit
int IsLetterOrNumberChar(char c);
int IsWhiteSpace(char c); // bytes 1..32

int GetWStringLength(const wchar_t* s); // wcslen; null gives 0
// Multibyte <-> wide conversions through the C library in the current locale (the program never
// calls setlocale, so this is the "C" locale: ASCII only). A conversion error gives "".
std::wstring WStringFrom(const KString& s);
KString StringFrom(const wchar_t* s); // null gives ""
KString StringFrom(const std::wstring& s);
// wcsncmp over the prefix length; ignoreCase converts both to UTF-8 KStrings first.
int StrStartsWith(const std::wstring& s, const std::wstring& prefix, int ignoreCase = 0);

// ---- C string helpers that take null pointers. Comparisons treat a null text as "". Functions
// that write do nothing when an operand is null or the count is <= 0, and return dst.
int kstrlen(const char* s);
// At most n; null gives 0; n <= 0 gives n itself.
int kstrlen(const char* s, int n);
int kstrcmp(const char* a, const char* b);
int kstrncmp(const char* a, const char* b, int n);    // n <= 0 gives 0
const char* kstrstr(const char* s, const char* find); // null operands give null
const char* kstrchr(const char* s, int c);            // null gives null
const char* kstrrchr(const char* s, int c);           // null gives null
char* kstrcpy(char* dst, const char* src);
char* kstrcat(char* dst, const char* src);
// Copies at most size - 1 bytes and always terminates; null operands or size <= 0 do nothing.
char* kstrncpy(char* dst, const char* src, int size);
void* kmemcpy(void* dst, const void* src, int n);
void* kmemset(void* dst, int value, int n);
// n <= 0 gives 0; a null block orders before any other.
int kmemcmp(const void* a, const void* b, int n);
void ksort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*)); // qsort
char ktolower(char c);
char ktoupper(char c);
wchar_t ktolower(wchar_t c);
wchar_t ktoupper(wchar_t c);
// In place on a zero-terminated text.
void ktolower(char* s);
void ktoupper(char* s);
void ktolower(wchar_t* s);
void ktoupper(wchar_t* s);
int kiswalnum(wchar_t c);

} // namespace Vn
