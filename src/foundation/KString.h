#pragma once

#include <atomic>
#include <cstdarg>

namespace Vn
{

// Per-container buffers for the UTF-16 and UTF-32 forms of the text. Created on the first
// conversion, reused while large enough, freed together with the container.
struct KStringConversionCache
{
    unsigned short* utf16 = nullptr;
    int utf16Capacity = 0; // in 16-bit units
    unsigned int* utf32 = nullptr;
    int utf32Capacity = 0; // in 32-bit units
    int utf32Length = 0;   // code points of the last UTF-32 conversion
};

// One heap block (C allocator) holding the reference count, the conversion cache, the capacity and
// the text itself: capacity bytes, the terminating zero and four spare bytes. A container whose
// reference count is above 1 is never written to. Only KString writes the text, so length is
// kept exact: the number of bytes before the first zero.
struct KStringContainer
{
    std::atomic<int> refCount;
    KStringConversionCache* cache;
    int capacity;
    int length;
    char text[5]; // really capacity + 5 bytes: the block is allocated larger

    constexpr KStringContainer() : refCount(1), cache(nullptr), capacity(0), length(0), text{} {}

    // A block with capacity max(capacity, srcLen), reference count 1, holding srcLen bytes of src
    // (none when src is null) and a zero behind them. Null when the allocator fails.
    static KStringContainer* create(const char* src, int srcLen, int capacity);

    // Atomic add; returns the new count. addRef(0) reads the count.
    int addRef(int delta) { return refCount.fetch_add(delta, std::memory_order_acq_rel) + delta; }
};

// The string of everything below the user interface: UTF-8 bytes in a shared, reference-counted,
// copy-on-write container. Positions and lengths count bytes; the uni... operations count code
// points. A KString is never null: the empty text shares the container of KString::empty.
//
// Threads: copies that share a container may be made, read and dropped on different threads at
// once. One KString object must not be written by one thread while another uses it, and the
// conversion cache (toUTF16, toUTF32, toWChar, wcharAt, uniCharAt) of a shared container must
// not be used from two threads at once. The empty text has no cache: its conversions return a
// static zero, so empty strings may be converted anywhere.
//
// Memory: when the allocator fails, operations throw std::bad_alloc (a KString is never null).
//
// Booleans are int 0/1. Operations marked "new" leave the receiver unchanged.
class KString
{
public:
    static constexpr int kWhole = 0x7FFFFFFF;

    // The shared empty text. It is constant-initialised, so it exists during static start-up
    // and until the very end of the program.
    static const KString empty;

    // ---- construction and assignment
    KString() : c(empty.c) { c->refCount.fetch_add(1, std::memory_order_relaxed); }
    KString(const KString& other) : c(other.c) { c->refCount.fetch_add(1, std::memory_order_relaxed); }
    // Leaves other holding "".
    KString(KString&& other) noexcept;
    // capacity < 0 and n == kWhole shares; otherwise a new container holding the first
    // min(n, length) bytes with the given capacity.
    KString(const KString& s, int n, int capacity = -1);
    // The bytes of s up to its zero or n bytes, whichever comes first; null gives "".
    KString(const char* s, int n = kWhole, int capacity = -1);
    KString(const unsigned char* s, int n = kWhole, int capacity = -1);
    // UTF-16 input, at most n units.
    KString(const unsigned short* s, int n = kWhole, int capacity = -1);
    // UTF-32 input, at most n code points.
    KString(const wchar_t* s, int n = kWhole, int capacity = -1);
    KString(const unsigned int* s, int n = kWhole, int capacity = -1);
    ~KString() { release(c); }

    static KString fromInt(int v);
    static KString fromInt(unsigned int v);
    static KString fromInt(long long v);
    static KString fromInt(unsigned long long v);
    static KString fromChar(char c);
    static KString fromChar(wchar_t c); // the UTF-8 form of one code point
    // Prints x with the format "%<width>.<precision>lf".
    static KString fromDouble(double x, int width, int precision);
    // Upper-case hex, at least max(1, minDigits) digits, at most 8 (resp. 16).
    static KString toHex(unsigned int v, int minDigits = 1);
    static KString toHex(unsigned long long v, int minDigits = 1);
    // "F0 7E 00": two upper-case digits a byte, one blank between bytes; n <= 0 gives "".
    static KString toHexDump(const unsigned char* bytes, int n);

    KString& operator=(const KString& other);
    KString& operator=(KString&& other) noexcept;
    KString& assign(const KString& other);
    // The following reuse the own buffer when it is unshared and large enough.
    KString& assign(const char* s, int n = kWhole);
    KString& assign(char c);
    KString& assign(wchar_t c);
    KString& assign(const unsigned short* s, int n = kWhole);
    KString& assign(const unsigned int* s, int n = kWhole);
    KString& assign(const wchar_t* s, int n = kWhole);

    // ---- text access
    const char* c_str() const { return c->text; }
    const char* toUTF8() const { return c->text; }
    int length() const { return c->length; }
    int uniLength() const;
    int isEmpty() const { return c->text[0] == 0; }
    int getCapacity() const { return c->capacity; }
    // Number of KStrings sharing this container.
    int getRefCount() const { return c->refCount.load(std::memory_order_acquire); }
    // Byte i; 0 for a position outside the text (the terminator's position gives 0 too).
    char operator[](int i) const { return charAt(i); }
    char charAt(int i) const { return (i >= 0 && i < c->length) ? static_cast<const char*>(c->text)[i] : 0; }
    // Code point i (the whole text is converted to UTF-32 first); 0 outside the text.
    wchar_t wcharAt(int i) const;
    unsigned int uniCharAt(int i) const;
    // Zero-terminated forms in the conversion cache; valid until the text changes, the next
    // conversion of the same kind, or the container is freed.
    const unsigned short* toUTF16() const;
    const unsigned int* toUTF32() const;
    const wchar_t* toWChar() const;

    // ---- comparison (raw bytes, through KString_compare)
    int equals(const KString& s) const;
    int compareWith(const KString& s, int ignoreCase = 0) const;
    int sameAs(const KString& s, int ignoreCase = 0) const;
    int equalsIgnoreCase(const KString& s) const;
    // File names are compared exactly (case-sensitive).
    int compareFilename(const KString& s) const;
    int sameFilename(const KString& s) const;
    // Own text from byte pos against s, at most n bytes (n < 0: unlimited).
    int compareWithSubstr(const KString& s, int pos, int n, int ignoreCase = 0) const;
    int sameAsSubstr(const KString& s, int pos, int n, int ignoreCase = 0) const;
    int equalsSubstr(const KString& s, int pos, int n) const;
    int equalsSubstrIgnoreCase(const KString& s, int pos, int n) const;

    // ---- search: byte index or -1
    int indexOf(char c, int ignoreCase = 0) const;
    int find(char c) const;
    int lastIndexOf(char c, int ignoreCase = 0) const;
    int contains(char c, int ignoreCase = 0) const;
    int startsWith(char c, int ignoreCase = 0) const;
    int endsWith(char c, int ignoreCase = 0) const;
    int indexOf(const KString& s, int ignoreCase = 0) const;
    int indexOfAtOffset(const KString& s, int from, int ignoreCase = 0) const;
    int lastIndexOf(const KString& s, int ignoreCase = 0) const;
    int contains(const KString& s, int ignoreCase = 0) const;
    int startsWith(const KString& s, int ignoreCase = 0) const;
    int startsWithAtOffset(const KString& s, int pos, int ignoreCase = 0) const;
    int endsWith(const KString& s, int ignoreCase = 0) const;

    // ---- pieces and edits
    KString substr(int pos, int n = -1) const;    // new
    KString uniSubstr(int pos, int n = -1) const; // new, in code points
    void erase(int pos, int count = -1);
    void setLength(int n);
    // The one step that makes a string writable: afterwards the container is unshared and holds
    // at least n bytes. Capacity never shrinks.
    void setCapacity(int n);
    void makeUnique(int n = -1);
    void clear();

    KString& append(const KString& s);
    KString& append(const char* s, int n = kWhole);
    // Byte 0 appends nothing.
    KString& append(char ch)
    {
        KStringContainer* k = c;
        int len = k->length;
        // The shared empty container has capacity 0, so it never passes this test.
        if (ch != 0 && len < k->capacity && k->refCount.load(std::memory_order_acquire) <= 1)
        {
            char* p = k->text;
            p[len] = ch;
            p[len + 1] = 0;
            k->length = len + 1;
            return *this;
        }
        return appendSlow(ch);
    }
    KString& append(wchar_t c); // code point 0 appends nothing
    KString& append(const unsigned short* s, int n = kWhole);
    KString& append(const unsigned int* s, int n = kWhole);
    KString& append(const wchar_t* s, int n = kWhole);
    KString& operator+=(const KString& s) { return append(s); }
    KString& operator+=(const char* s) { return append(s); }
    KString& operator+=(char c) { return append(c); }
    KString& operator+=(wchar_t c) { return append(c); }
    KString& operator+=(const unsigned short* s) { return append(s); }
    KString& operator+=(const unsigned int* s) { return append(s); }
    KString& operator+=(const wchar_t* s) { return append(s); }

    KString replaceAll(const KString& find, const KString& repl, int ignoreCase = 0) const;  // new
    KString replaceOnce(const KString& find, const KString& repl, int ignoreCase = 0) const; // new
    // New; the bytes from pos to the next sep or the end; pos is left just behind the separator.
    KString extractTokenizedString(int& pos, char sep) const;

    // ---- case, blanks, quotes and escapes (all new)
    KString toLower() const;
    KString toUpper() const;
    KString uniToLower() const;
    KString uniToUpper() const;
    KString trim() const;
    KString removeWhiteSpace() const;
    KString removeQuotes() const;
    KString escape(int quotes = 0) const;
    KString unescape(int unused = 0) const;

    // ---- file names ("/" separates; the extension is the part from the last "." behind the
    // last "/", dot included). All new.
    KString extractFileName() const;
    KString extractFileNameWithoutExtension() const;
    KString extractFileExtension() const;
    KString removeFileExtension() const;
    KString changeFileExt(const KString& ext) const;
    KString extractFileDir() const;
    KString addLastBackSlash() const;

    // ---- numbers and characters
    int parseInt() const;
    int parseIntDef(int def) const;
    int parseInt(int& out, int pos, int n = -1) const; // 0/1; out untouched on failure
    unsigned parseHex() const;
    unsigned parseHexDef(unsigned def) const;
    int parseHex(unsigned& out, int pos, int n = -1) const;
    static int parseIntChar(char c);
    static int isNumberChar(char c);
    static int isHexNumberChar(char c);
    static int isLetterOrNumberChar(char c);
    static int isLetterOrNumberChar(wchar_t c);
    static int isWhiteSpace(char c);
    static char loCase(char c);
    static char upCase(char c);

    // ---- formatting with the C library's printf rules; "" when the output needs 32768 bytes
    // or more.
    static KString format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static KString format(KString fmt, ...);

private:
    struct StaticTag
    {
    };
    constexpr KString(KStringContainer* container, StaticTag) : c(container) {}

    // Takes over the one reference of a fresh container.
    static KString adopt(KStringContainer* k) { return KString(k, StaticTag{}); }
    // Drops one reference; the last holder frees the block (never the static empty one). A holder
    // that sees a count of 1 is the only one left (nobody else can copy from it), so it frees
    // without the atomic decrement.
    static void release(KStringContainer* k)
    {
        if (k->refCount.load(std::memory_order_acquire) == 1 ||
            k->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            destroy(k);
    }
    static void destroy(KStringContainer* k);

    // Empties the text for rewriting with room for n bytes (used by the assign family).
    void eraseWithNewCapacity(int n);
    // Unshared, not the static empty block, and room for n bytes.
    int isWritable(int n) const;
    // The container to write newCapacity bytes into: the own one when writable, else a fresh
    // copy of the text that finishWrite installs. The old container stays alive until then, so
    // the source of a write may lie in it.
    KStringContainer* beginWrite(int newCapacity);
    // The container to rewrite from scratch with room for n bytes: the own one when writable,
    // else a fresh empty one (capacity never shrinks) that finishWrite installs.
    KStringContainer* beginRewrite(int n);
    void finishWrite(KStringContainer* target);
    KString& appendSlow(char ch);
    KString& appendBytes(const char* s, int n);

    KStringContainer* c;
};

int operator==(const KString& a, const KString& b);
int operator!=(const KString& a, const KString& b);
int operator<(const KString& a, const KString& b);
int operator>(const KString& a, const KString& b);
int operator<=(const KString& a, const KString& b);
int operator>=(const KString& a, const KString& b);
int operator==(const KString& a, const char* b);
int operator!=(const KString& a, const char* b);
int operator==(const KString& a, const wchar_t* b);
int operator!=(const KString& a, const wchar_t* b);

// Concatenations build their result in one block sized for both parts.
KString operator+(const KString& a, const KString& b);
KString operator+(const KString& a, const char* b);
KString operator+(const KString& a, char b);
KString operator+(const KString& a, wchar_t b);
KString operator+(const KString& a, const wchar_t* b);
KString operator+(const char* a, const KString& b);
KString operator+(char a, const KString& b);
KString operator+(wchar_t a, const KString& b);
KString operator+(const wchar_t* a, const KString& b);

// The comparison behind every KString comparison; n == KString::kWhole compares whole texts.
// Case-sensitive: unsigned bytes (strcmp/strncmp). Ignoring case: toupper'ed bytes compared as
// signed 8-bit values; a text that ends first is smaller.
int KString_compare(const char* lhs, const char* rhs, int ignoreCase, int n = KString::kWhole);

// printf into a buffer that grows 1024, 2048, ... 32768 bytes; "" when that does not suffice.
KString KString_format(const char* fmt, va_list args);
// One attempt with a buffer of size bytes; ok = 1 when the output fitted.
KString KString_format_impl(const char* fmt, va_list args, int size, int& ok);

extern const char KString_HexDigits[17]; // "0123456789ABCDEF"

} // namespace Vn
