/*
 * Stores UTF-8 text in reference-counted containers that strings share until one of them is
 * changed. An edit asks beginWrite or beginRewrite for a container it may write to, fills in text,
 * terminator and length, and hands it to finishWrite, which drops the old one. Empty results
 * mostly share gEmptyContainer, which is never written to or freed. Positions and lengths count
 * bytes, except in the uni methods, which go through UTF-32. The UTF-16 and UTF-32 forms handed
 * out live in a cache owned by the container.
 */
#include "KString.h"

#include "KUnicodeUtils.h"

#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <new>

namespace Vn
{

// The 17th element is the literal's terminator; a nibble indexes only 0 to 15.
const char KString_HexDigits[17] = "0123456789ABCDEF";

namespace
{

// The container behind KString::empty. Constant-initialised and never freed, so the empty text
// exists from static start-up to the very end of the program.
KStringContainer gEmptyContainer;

// Bytes in front of the text. A block is this header, then capacity bytes, the terminator and the
// spare bytes.
constexpr size_t kHeaderSize = offsetof(KStringContainer, text);
// Zeroed bytes behind the terminator's last possible place; capacity does not count them.
constexpr int kSpareBytes = 4;

// Raw block with room for capacity bytes, the terminator and the spare bytes; text "".
// Null when the allocator fails or the size cannot be represented.
KStringContainer* allocate(int capacity)
{
    if (capacity < 0)
        capacity = 0;
    // The fixed parts are subtracted from the limit instead of added to capacity, so the test
    // itself cannot overflow. It keeps the whole block size within an int.
    if ((size_t)capacity > (size_t)INT_MAX - kHeaderSize - 1 - kSpareBytes)
        return nullptr;
    void* mem = std::malloc(kHeaderSize + (size_t)capacity + 1 + kSpareBytes);
    if (mem == nullptr)
        return nullptr;
    // Built in malloc memory, so it must be taken down by destroy with an explicit destructor call
    // and free, never with delete.
    KStringContainer* k = new (mem) KStringContainer();
    k->capacity = capacity;
    char* t = k->text;
    t[0] = 0;
    // With capacity 10 the terminator may sit as far out as byte 10, and bytes 11 to 14 are
    // zeroed. The bytes between the first and the terminator's place stay uninitialised until a
    // caller fills them.
    std::memset(t + capacity + 1, 0, kSpareBytes);
    return k;
}

// A block holding len bytes of src (which contain no zero), at least capacity bytes of room.
// Throws std::bad_alloc when memory runs out: a KString can never be null.
KStringContainer* make(const char* src, int len, int capacity)
{
    // Callers pass a null src with length 0 to get an empty block that they fill themselves; they
    // must then set the terminator and length.
    if (len < 0 || src == nullptr)
        len = 0;
    KStringContainer* k = allocate(capacity > len ? capacity : len);
    if (k == nullptr)
        throw std::bad_alloc();
    char* t = k->text;
    if (len > 0)
        std::memcpy(t, src, (size_t)len);
    t[len] = 0;
    k->length = len;
    return k;
}

// Counts a reference to the static container like to any other, so every string can release what
// it holds. The count never decides its lifetime, since destroy leaves this container alone.
KStringContainer* shareEmpty()
{
    gEmptyContainer.refCount.fetch_add(1, std::memory_order_relaxed);
    return &gEmptyContainer;
}

// A container for len bytes of s and the given capacity; the shared empty one when both are 0.
KStringContainer* bytesContainer(const char* s, int len, int capacity)
{
    // A positive capacity with no text still gets a private block, because the caller wants room
    // to write into.
    if (len <= 0 && capacity <= 0)
        return shareEmpty();
    return make(s, len, capacity);
}

// Bytes of s before its zero, at most n (negative n: none).
int boundedLen(const char* s, int n)
{
    if (s == nullptr || n <= 0)
        return 0;
    // At most n bytes are read, so s needs no terminator when n does not reach past its buffer.
    return (int)::strnlen(s, (size_t)n);
}

// Adds in 64 bits and throws where allocate would refuse the size, so lengths can be computed
// without int overflow before a container is requested.
int checkedSum(long long a, long long b)
{
    long long sum = a + b;
    if (sum > INT_MAX - (long long)(kHeaderSize + 1 + kSpareBytes))
        throw std::bad_alloc();
    return (int)sum;
}

// Every byte from 1 to 32 counts as blank. Zero does not, so loops that skip blanks stop at the
// terminator, and bytes of multi-byte UTF-8 characters, being 128 or more, are never taken for
// blanks.
inline int isBlank(unsigned char b)
{
    return b >= 1 && b <= 32;
}

// The parameter is unsigned because toupper is undefined for negative values other than EOF. The
// result follows the C locale.
inline int upper(unsigned char b)
{
    return std::toupper(b);
}

// Both sides must have n readable bytes; callers check the lengths first.
int bytesEqual(const char* a, const char* b, int n, int ignoreCase)
{
    if (!ignoreCase)
        return std::memcmp(a, b, (size_t)n) == 0;
    for (int i = 0; i < n; ++i)
        if (upper((unsigned char)a[i]) != upper((unsigned char)b[i]))
            return 0;
    return 1;
}

// First occurrence of needle in hay, or -1. Scans for the first byte with memchr and compares
// the rest, which is fastest for ordinary text; after many false starts (repetitive text) it
// hands the remainder to memmem, whose time stays linear.
int findBytes(const char* hay, int hayLen, const char* needle, int needleLen)
{
    // An empty needle is not found anywhere, unlike with strstr.
    if (needleLen <= 0 || needleLen > hayLen)
        return -1;
    const char* p = hay;
    const char* last = hay + (hayLen - needleLen); // last possible start
    for (int falseStarts = 0; falseStarts < 64; ++falseStarts)
    {
        // Looks only at starts where the needle still fits. With 10 bytes of hay and a needle of
        // 3, last is at 7, so the first call looks at 8 bytes, 0 to 7.
        p = (const char*)std::memchr(p, (unsigned char)needle[0], (size_t)(last - p) + 1);
        if (p == nullptr)
            return -1;
        if (std::memcmp(p + 1, needle + 1, (size_t)needleLen - 1) == 0)
            return (int)(p - hay);
        if (p == last)
            return -1;
        ++p;
    }
    // p already stands one behind the last false start, so no candidate is tested twice. The
    // result is measured from hay, not from p.
    const void* q = ::memmem(p, (size_t)(hay + hayLen - p), needle, (size_t)needleLen);
    return q ? (int)((const char*)q - hay) : -1;
}

int lastByte(const char* t, int len, char ch)
{
    const void* p = len > 0 ? ::memrchr(t, (unsigned char)ch, (size_t)len) : nullptr;
    return p ? (int)((const char*)p - t) : -1;
}

// Fills buf from its end, lowest digit first, so no reversal is needed. For 0x1A with minDigits 4
// it stores A, 1, 0, 0 and returns "001A". The do loop gives "0" for 0, and maxDigits must not
// exceed the 16 bytes of buf; higher digits beyond it are dropped.
KString hexString(unsigned long long v, int minDigits, int maxDigits)
{
    if (minDigits < 1)
        minDigits = 1;
    if (minDigits > maxDigits)
        minDigits = maxDigits;
    char buf[16];
    int n = 0;
    do
    {
        buf[15 - n] = KString_HexDigits[v & 15];
        v >>= 4;
        ++n;
    } while (n < maxDigits && (n < minDigits || v != 0));
    return KString(buf + 16 - n, n);
}

// Decimal or hexadecimal parsing shared by the parseInt and parseHex families; 1 on success.
int parseNumber(const KStringContainer* k, int pos, int n, int hex, unsigned& value)
{
    // Position 0 is let through even for an empty text, which then fails on its zero byte below.
    if (pos < 0 || (pos != 0 && pos >= k->length))
        return 0;
    // The capacity is only a generous upper limit, since the digit loop also stops at the
    // terminator.
    if (n < 0)
        n = k->capacity - pos;
    const unsigned char* p = (const unsigned char*)static_cast<const char*>(k->text) + pos;
    if (n <= 0 || *p == 0)
        return 0;
    // Blanks skipped here do not count towards n, whereas a minus sign does.
    while (isBlank(*p))
        ++p;
    int neg = 0;
    int read = 0;
    if (!hex && *p == '-')
    {
        neg = 1;
        ++p;
        ++read;
    }
    unsigned v = 0;
    // A blank behind the digits ends the number, any other foreign byte makes it fail: "12 x"
    // gives 12, "12x" gives nothing. With n of 2, "1234" gives 12.
    for (; read<n&& * p> 32; ++p, ++read)
    {
        unsigned b = *p;
        unsigned digit;
        if (b >= '0' && b <= '9')
            digit = b - '0';
        else if (hex && b >= 'a' && b <= 'f')
            digit = b - 'a' + 10;
        else if (hex && b >= 'A' && b <= 'F')
            digit = b - 'A' + 10;
        else
            return 0;
        // Unsigned arithmetic: there is no overflow check, and overflow must not be undefined.
        v = v * (hex ? 16u : 10u) + digit;
    }
    // Negation also stays unsigned: for "-5", 0 - 5 wraps to 4294967291, which the int callers
    // cast back to -5.
    value = neg ? 0u - v : v;
    return 1;
}

// Handed out as the UTF-16 and UTF-32 forms of an empty text, so the shared empty container never
// gets a cache, which destroy would not free.
const unsigned short kZero16[1] = {0};
const unsigned int kZero32[1] = {0};

// Creates the cache on first use. It belongs to the container, so strings that share the container
// also share the converted buffers.
KStringConversionCache* cacheOf(KStringContainer* k)
{
    if (k->cache == nullptr)
    {
        void* mem = std::malloc(sizeof(KStringConversionCache));
        if (mem == nullptr)
            throw std::bad_alloc();
        k->cache = new (mem) KStringConversionCache();
    }
    return k->cache;
}

// Makes room for units + 1 elements of T; the buffer is replaced, never grown in place.
template <typename T>
T* reserveUnits(T*& buffer, int& capacity, int units)
{
    if (buffer == nullptr || capacity < units)
    {
        // Pointer and capacity are reset before the new allocation, so that a throw leaves an
        // empty but valid cache and destroy does not free the old buffer a second time.
        std::free(buffer);
        buffer = nullptr;
        capacity = 0;
        // capacity counts units without the terminator, hence the extra element.
        buffer = (T*)std::malloc(((size_t)units + 1) * sizeof(T));
        if (buffer == nullptr)
            throw std::bad_alloc();
        capacity = units;
    }
    return buffer;
}

// The UTF-32 form of a zero-terminated text in a buffer of its own (the conversion cache stays
// untouched, so these operations do not disturb pointers handed out by toUTF32()).
std::unique_ptr<unsigned int[]> utf32Copy(const char* text, int& count)
{
    const unsigned char* src = (const unsigned char*)text;
    // With a null destination the conversion only measures; the second call fills the buffer. The
    // same two passes recur wherever text changes its encoding below.
    count = KUnicodeUtils::convert8to32(src, nullptr, KString::kWhole);
    std::unique_ptr<unsigned int[]> buf(new unsigned int[(size_t)count + 1]);
    KUnicodeUtils::convert8to32(src, buf.get(), KString::kWhole);
    return buf;
}

KString fromUtf32(const unsigned int* src, int n)
{
    return KString(src, n);
}

// The result of an operation that leaves the text as it is. An empty text becomes the shared
// empty one, so the receiver's unused buffer is not kept alive by the result.
KString unchanged(const KString& s)
{
    // A non-empty text is returned by sharing its container, without a copy.
    return s.isEmpty() ? KString() : s;
}

} // namespace

const KString KString::empty(&gEmptyContainer, KString::StaticTag{});

// ---------------------------------------------------------------- container

KStringContainer* KStringContainer::create(const char* src, int srcLen, int capacity)
{
    // Unlike make, this returns null when memory runs out, and src may contain zero bytes.
    if (src == nullptr || srcLen < 0)
        srcLen = 0;
    KStringContainer* k = allocate(capacity > srcLen ? capacity : srcLen);
    if (k == nullptr)
        return nullptr;
    char* t = k->text;
    if (srcLen > 0)
        std::memcpy(t, src, (size_t)srcLen);
    t[srcLen] = 0;
    // The text ends at its first zero byte: of the 5 bytes a, b, 0, c, d the length becomes 2,
    // while the room for all 5 stays.
    k->length = (int)::strnlen(t, (size_t)srcLen);
    return k;
}

// Frees the cached conversions, the cache and the container, in that order, because each is
// reached through the next. The caller must hold the last reference.
void KString::destroy(KStringContainer* k)
{
    // The empty container is a static object, not malloc memory.
    if (k == &gEmptyContainer)
        return;
    if (KStringConversionCache* cache = k->cache)
    {
        std::free(cache->utf16);
        std::free(cache->utf32);
        cache->~KStringConversionCache();
        std::free(cache);
    }
    k->~KStringContainer();
    std::free(k);
}

// Writing in place needs a container that is not the static empty one, has room for n bytes and
// has no other owner. Any change to a text must pass this test first, or other strings sharing the
// container would change too.
int KString::isWritable(int n) const
{
    return c != &gEmptyContainer && c->capacity >= n && c->refCount.load(std::memory_order_acquire) <= 1;
}

// Returns the own container when it may be written, else a private copy of the text with at least
// the present capacity. The string itself is unchanged until finishWrite, so pointers into the old
// text stay good during the edit and a throw here loses nothing.
KStringContainer* KString::beginWrite(int newCapacity)
{
    if (isWritable(newCapacity))
        return c;
    return make(c->text, c->length, newCapacity > c->capacity ? newCapacity : c->capacity);
}

// Like beginWrite, but for callers that replace the whole text: a new container starts empty,
// while a reused one still holds the old text and length. The caller must set both.
KStringContainer* KString::beginRewrite(int n)
{
    if (isWritable(n))
        return c;
    return make(nullptr, 0, n > c->capacity ? n : c->capacity);
}

// Completes an edit. When it was done in place there is nothing to swap; otherwise the string
// gives up its reference to the old container only now.
void KString::finishWrite(KStringContainer* target)
{
    if (target != c)
    {
        release(c);
        c = target;
    }
}

// n is a minimum: beginRewrite keeps a larger existing capacity, so this empties the text but
// never shrinks the room.
void KString::eraseWithNewCapacity(int n)
{
    KStringContainer* k = beginRewrite(n);
    char* t = k->text;
    t[0] = 0;
    k->length = 0;
    finishWrite(k);
}

// ---------------------------------------------------------------- construction

KString::KString(KString&& other) noexcept : c(other.c)
{
    // The moved-from string needs a container too, because the methods use c without a null check.
    other.c = shareEmpty();
}

KString::KString(const KString& s, int n, int capacity)
{
    // Only the whole text without a requested capacity can be shared; any other combination gets
    // its own copy.
    if (capacity < 0 && n == kWhole)
    {
        c = s.c;
        c->refCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // A negative n takes nothing, and an n beyond the text is cut to its length.
    int len = n < 0 ? 0 : (n < s.length() ? n : s.length());
    c = bytesContainer(s.c->text, len, capacity);
}

KString::KString(const char* s, int n, int capacity) : c(bytesContainer(s, boundedLen(s, n), capacity)) {}

KString::KString(const unsigned char* s, int n, int capacity)
    : c(bytesContainer((const char*)s, boundedLen((const char*)s, n), capacity))
{
}

KString::KString(const unsigned short* s, int n, int capacity)
{
    int len = KUnicodeUtils::convert16to8(s, nullptr, n);
    if (len == 0 && capacity <= 0)
    {
        c = shareEmpty();
        return;
    }
    // Only the first byte of the new block is a terminator, so the conversion has to write the
    // zero behind the text; none is stored here.
    c = make(nullptr, 0, len > capacity ? len : capacity);
    KUnicodeUtils::convert16to8(s, (unsigned char*)static_cast<char*>(c->text), n);
    c->length = len;
}

// Treats wchar_t as a 32-bit code point, as on Linux.
KString::KString(const wchar_t* s, int n, int capacity) : KString((const unsigned int*)s, n, capacity) {}

KString::KString(const unsigned int* s, int n, int capacity)
{
    int len = KUnicodeUtils::convert32to8(s, nullptr, n);
    if (len == 0 && capacity <= 0)
    {
        c = shareEmpty();
        return;
    }
    c = make(nullptr, 0, len > capacity ? len : capacity);
    KUnicodeUtils::convert32to8(s, (unsigned char*)static_cast<char*>(c->text), n);
    c->length = len;
}

KString KString::fromInt(int v)
{
    char buf[24];
    return KString(buf, std::snprintf(buf, sizeof buf, "%d", v));
}

KString KString::fromInt(unsigned int v)
{
    char buf[24];
    return KString(buf, std::snprintf(buf, sizeof buf, "%u", v));
}

KString KString::fromInt(long long v)
{
    // The longest 64-bit results, such as -9223372036854775808, have 20 characters, so 24 bytes
    // hold them with the terminator.
    char buf[24];
    return KString(buf, std::snprintf(buf, sizeof buf, "%lld", v));
}

KString KString::fromInt(unsigned long long v)
{
    char buf[24];
    return KString(buf, std::snprintf(buf, sizeof buf, "%llu", v));
}

KString KString::fromChar(char ch)
{
    // A zero char gives the empty string, because the length stops at the first zero.
    return KString(&ch, 1);
}

KString KString::fromChar(wchar_t ch)
{
    unsigned char buf[4];
    int n = KUnicodeUtils::convert32to8((unsigned int)ch, buf);
    return KString(buf, n);
}

// Builds a printf pattern first: width 8 and precision 2 make "%8.2lf". A negative width puts a
// minus sign into the pattern, which printf reads as left alignment.
KString KString::fromDouble(double x, int width, int precision)
{
    char pattern[40];
    // A negative precision would make an invalid conversion; it falls back to printf's default.
    if (precision >= 0)
        std::snprintf(pattern, sizeof pattern, "%%%d.%dlf", width, precision);
    else
        std::snprintf(pattern, sizeof pattern, "%%%dlf", width);
    return format(pattern, x);
}

KString KString::toHex(unsigned int v, int minDigits)
{
    return hexString(v, minDigits, 8);
}

KString KString::toHex(unsigned long long v, int minDigits)
{
    return hexString(v, minDigits, 16);
}

KString KString::toHexDump(const unsigned char* bytes, int n)
{
    if (bytes == nullptr || n <= 0)
        return KString();
    // Each byte takes two digits and a space, except that the last has no space: the bytes 0A and
    // FF make "0A FF", 3 * 2 - 1 = 5 characters.
    KStringContainer* k = make(nullptr, 0, checkedSum(3LL * n, -1));
    char* t = k->text;
    for (int i = 0; i < n; ++i)
    {
        if (i > 0)
            *t++ = ' ';
        *t++ = KString_HexDigits[bytes[i] >> 4];
        *t++ = KString_HexDigits[bytes[i] & 15];
    }
    *t = 0;
    k->length = 3 * n - 1;
    return adopt(k);
}

// ---------------------------------------------------------------- assignment

KString& KString::operator=(const KString& other)
{
    // Strings that already share a container, self-assignment included, need no change of the
    // count.
    if (c != other.c)
    {
        other.c->refCount.fetch_add(1, std::memory_order_relaxed);
        release(c);
        c = other.c;
    }
    return *this;
}

KString& KString::operator=(KString&& other) noexcept
{
    if (this != &other)
    {
        KStringContainer* old = c;
        c = other.c;
        // other keeps a valid, empty text and can be used again.
        other.c = shareEmpty();
        release(old);
    }
    return *this;
}

KString& KString::assign(const KString& other)
{
    return *this = other;
}

KString& KString::assign(const char* s, int n)
{
    int len = boundedLen(s, n);
    if (len == 0)
    {
        clear();
        return *this;
    }
    // If a new container is made, the old text, and with it an s that points into it, lives on
    // until finishWrite.
    KStringContainer* k = beginRewrite(len);
    char* t = k->text;
    std::memmove(t, s, (size_t)len); // s may lie in the own text
    t[len] = 0;
    k->length = len;
    finishWrite(k);
    return *this;
}

KString& KString::assign(char ch)
{
    return assign(&ch, 1);
}

KString& KString::assign(wchar_t ch)
{
    unsigned char buf[4];
    return assign((const char*)buf, KUnicodeUtils::convert32to8((unsigned int)ch, buf));
}

KString& KString::assign(const unsigned short* s, int n)
{
    int len = KUnicodeUtils::convert16to8(s, nullptr, n);
    if (len == 0)
    {
        clear();
        return *this;
    }
    // s may be this string's own cached UTF-16 form: rewriting the text does not touch the cache,
    // which lives as long as its container.
    KStringContainer* k = beginRewrite(len);
    KUnicodeUtils::convert16to8(s, (unsigned char*)static_cast<char*>(k->text), n);
    k->length = len;
    finishWrite(k);
    return *this;
}

KString& KString::assign(const unsigned int* s, int n)
{
    int len = KUnicodeUtils::convert32to8(s, nullptr, n);
    if (len == 0)
    {
        clear();
        return *this;
    }
    KStringContainer* k = beginRewrite(len);
    KUnicodeUtils::convert32to8(s, (unsigned char*)static_cast<char*>(k->text), n);
    k->length = len;
    finishWrite(k);
    return *this;
}

KString& KString::assign(const wchar_t* s, int n)
{
    return assign((const unsigned int*)s, n);
}

// ---------------------------------------------------------------- text access

int KString::uniLength() const
{
    return KUnicodeUtils::uniLen((const unsigned char*)static_cast<const char*>(c->text));
}

wchar_t KString::wcharAt(int i) const
{
    return (wchar_t)uniCharAt(i);
}

unsigned int KString::uniCharAt(int i) const
{
    // The byte length is a cheap first bound, as a text never has more code points than bytes. The
    // exact bound follows once the conversion has stored utf32Length.
    if (i < 0 || i >= c->length)
        return 0;
    // This converts the whole text on every call, so a loop over all characters should call
    // toUTF32 once and index its result.
    const unsigned int* u = toUTF32();
    return i < c->cache->utf32Length ? u[i] : 0;
}

// Converts anew on each call, because edits in place do not mark the cache as stale. The pointer
// belongs to the container: it ends with it, or when a later call after an edit needs a larger
// buffer.
const unsigned short* KString::toUTF16() const
{
    if (c->length == 0)
        return kZero16;
    const unsigned char* src = (const unsigned char*)static_cast<const char*>(c->text);
    int units = KUnicodeUtils::convert8to16(src, nullptr, kWhole);
    KStringConversionCache* cache = cacheOf(c);
    unsigned short* dst = reserveUnits(cache->utf16, cache->utf16Capacity, units);
    KUnicodeUtils::convert8to16(src, dst, kWhole);
    return dst;
}

const unsigned int* KString::toUTF32() const
{
    if (c->length == 0)
        return kZero32;
    const unsigned char* src = (const unsigned char*)static_cast<const char*>(c->text);
    int units = KUnicodeUtils::convert8to32(src, nullptr, kWhole);
    KStringConversionCache* cache = cacheOf(c);
    unsigned int* dst = reserveUnits(cache->utf32, cache->utf32Capacity, units);
    KUnicodeUtils::convert8to32(src, dst, kWhole);
    // Kept for uniCharAt, which must not index beyond the converted units.
    cache->utf32Length = units;
    return dst;
}

const wchar_t* KString::toWChar() const
{
    return (const wchar_t*)toUTF32();
}

// ---------------------------------------------------------------- comparison

int KString_compare(const char* lhs, const char* rhs, int ignoreCase, int n)
{
    if (lhs == nullptr)
        lhs = "";
    if (rhs == nullptr)
        rhs = "";
    if (n < 0)
        n = KString::kWhole;
    // strcmp and strncmp order bytes as unsigned, the loop below as signed. Byte C3 therefore
    // sorts behind "A" here, but in front of it when case is ignored, where it counts as -61.
    if (!ignoreCase)
        return n == KString::kWhole ? std::strcmp(lhs, rhs) : std::strncmp(lhs, rhs, (size_t)n);
    for (int i = 0; i < n; ++i)
    {
        unsigned char a = (unsigned char)lhs[i];
        unsigned char b = (unsigned char)rhs[i];
        // The text that ends first is the smaller one.
        if (a == 0 || b == 0)
            return (a == 0 && b == 0) ? 0 : (a == 0 ? -1 : 1);
        // Upper-cased bytes compare as signed 8-bit values in this mode.
        signed char ua = (signed char)upper(a);
        signed char ub = (signed char)upper(b);
        if (ua != ub)
            return ua < ub ? -1 : 1;
    }
    return 0;
}

int KString::equals(const KString& s) const
{
    // A shared container settles it at once, and different lengths settle it without looking at
    // the text.
    return c == s.c || (c->length == s.c->length && std::memcmp(c->text, s.c->text, (size_t)c->length) == 0);
}

int KString::compareWith(const KString& s, int ignoreCase) const
{
    return KString_compare(c->text, s.c->text, ignoreCase);
}

int KString::sameAs(const KString& s, int ignoreCase) const
{
    return ignoreCase ? compareWith(s, 1) == 0 : equals(s);
}

int KString::equalsIgnoreCase(const KString& s) const
{
    return sameAs(s, 1);
}

int KString::compareFilename(const KString& s) const
{
    return KString_compare(c->text, s.c->text, 0);
}

int KString::sameFilename(const KString& s) const
{
    return equals(s);
}

int KString::compareWithSubstr(const KString& s, int pos, int n, int ignoreCase) const
{
    // A position outside the text compares the empty rest of it.
    const char* t = c->text;
    t += (pos >= 0 && pos <= c->length) ? pos : c->length;
    // n limits both sides, not only this text: for "abcdef" at position 2 with n of 2, s "cdx"
    // compares equal, since only "cd" of each is looked at.
    return KString_compare(t, s.c->text, ignoreCase, n < 0 ? kWhole : n);
}

int KString::sameAsSubstr(const KString& s, int pos, int n, int ignoreCase) const
{
    return compareWithSubstr(s, pos, n, ignoreCase) == 0;
}

int KString::equalsSubstr(const KString& s, int pos, int n) const
{
    return sameAsSubstr(s, pos, n, 0);
}

int KString::equalsSubstrIgnoreCase(const KString& s, int pos, int n) const
{
    return sameAsSubstr(s, pos, n, 1);
}

int operator==(const KString& a, const KString& b)
{
    return a.equals(b);
}

int operator!=(const KString& a, const KString& b)
{
    return !a.equals(b);
}

int operator<(const KString& a, const KString& b)
{
    // Unsigned byte order, which for valid UTF-8 is also the order of the code points.
    return KString_compare(a.c_str(), b.c_str(), 0) < 0;
}

int operator>(const KString& a, const KString& b)
{
    return KString_compare(a.c_str(), b.c_str(), 0) > 0;
}

int operator<=(const KString& a, const KString& b)
{
    return KString_compare(a.c_str(), b.c_str(), 0) <= 0;
}

int operator>=(const KString& a, const KString& b)
{
    return KString_compare(a.c_str(), b.c_str(), 0) >= 0;
}

int operator==(const KString& a, const char* b)
{
    return KString_compare(a.c_str(), b, 0) == 0;
}

int operator!=(const KString& a, const char* b)
{
    return KString_compare(a.c_str(), b, 0) != 0;
}

int operator==(const KString& a, const wchar_t* b)
{
    // The wide text is converted to a temporary UTF-8 string, so this costs an allocation unless b
    // is empty.
    return a.equals(KString(b));
}

int operator!=(const KString& a, const wchar_t* b)
{
    return !a.equals(KString(b));
}

// ---------------------------------------------------------------- search

int KString::indexOf(char ch, int ignoreCase) const
{
    const char* t = c->text;
    int len = c->length;
    if (!ignoreCase)
    {
        // The terminator is not part of the searched range, so looking for a zero char finds
        // nothing.
        const void* p = len > 0 ? std::memchr(t, (unsigned char)ch, (size_t)len) : nullptr;
        return p ? (int)((const char*)p - t) : -1;
    }
    int u = upper((unsigned char)ch);
    for (int i = 0; i < len; ++i)
        if (upper((unsigned char)t[i]) == u)
            return i;
    return -1;
}

int KString::find(char ch) const
{
    return indexOf(ch, 0);
}

int KString::lastIndexOf(char ch, int ignoreCase) const
{
    const char* t = c->text;
    if (!ignoreCase)
        return lastByte(t, c->length, ch);
    int u = upper((unsigned char)ch);
    for (int i = c->length - 1; i >= 0; --i)
        if (upper((unsigned char)t[i]) == u)
            return i;
    return -1;
}

int KString::contains(char ch, int ignoreCase) const
{
    return indexOf(ch, ignoreCase) >= 0;
}

int KString::startsWith(char ch, int ignoreCase) const
{
    const char* t = c->text;
    return c->length > 0 && bytesEqual(t, &ch, 1, ignoreCase);
}

int KString::endsWith(char ch, int ignoreCase) const
{
    const char* t = c->text;
    return c->length > 0 && bytesEqual(t + c->length - 1, &ch, 1, ignoreCase);
}

int KString::indexOf(const KString& s, int ignoreCase) const
{
    // An empty s is never found, so contains gives 0 for it as well.
    if (s.isEmpty() || s.length() > length())
        return -1;
    if (ignoreCase)
    {
        // Lower-cased copies let findBytes do the work. toLower maps byte by byte, so a position
        // in the copy is also valid in this text.
        KString hay = toLower();
        KString needle = s.toLower();
        return findBytes(hay.c->text, hay.c->length, needle.c->text, needle.c->length);
    }
    return findBytes(c->text, c->length, s.c->text, s.c->length);
}

int KString::indexOfAtOffset(const KString& s, int from, int ignoreCase) const
{
    int len = length();
    int slen = s.length();
    // The last test also covers an s longer than the text: len - slen is then negative and from is
    // not.
    if (from < 0 || len == 0 || slen == 0 || from > len - slen)
        return -1;
    int i;
    if (ignoreCase)
    {
        KString hay = toLower();
        KString needle = s.toLower();
        i = findBytes(hay.c->text + from, len - from, needle.c->text, slen);
    }
    else
        i = findBytes(c->text + from, len - from, s.c->text, slen);
    // findBytes counts from the shifted start, so from is added back to get a position in the
    // whole text.
    return i < 0 ? -1 : i + from;
}

int KString::lastIndexOf(const KString& s, int ignoreCase) const
{
    int slen = s.length();
    if (slen == 0 || slen > length())
        return -1;
    const char* t = c->text;
    // Tries each start from the last one where s still fits, downwards, so the first match is the
    // last occurrence.
    for (int i = length() - slen; i >= 0; --i)
        if (bytesEqual(t + i, s.c->text, slen, ignoreCase))
            return i;
    return -1;
}

int KString::contains(const KString& s, int ignoreCase) const
{
    return indexOf(s, ignoreCase) >= 0;
}

int KString::startsWith(const KString& s, int ignoreCase) const
{
    int slen = s.length();
    // An empty s is not accepted as a prefix; startsWithAtOffset and endsWith treat it the same
    // way.
    return slen > 0 && slen <= length() && bytesEqual(c->text, s.c->text, slen, ignoreCase);
}

int KString::startsWithAtOffset(const KString& s, int pos, int ignoreCase) const
{
    int slen = s.length();
    if (pos < 0 || slen == 0 || pos > length() - slen)
        return 0;
    const char* t = c->text;
    return bytesEqual(t + pos, s.c->text, slen, ignoreCase);
}

int KString::endsWith(const KString& s, int ignoreCase) const
{
    int slen = s.length();
    if (slen == 0 || slen > length())
        return 0;
    const char* t = c->text;
    return bytesEqual(t + length() - slen, s.c->text, slen, ignoreCase);
}

// ---------------------------------------------------------------- pieces and edits

KString KString::substr(int pos, int n) const
{
    int len = length();
    // Raising a negative pos does not shorten n: substr(-2, 3) takes the first three bytes.
    if (pos < 0)
        pos = 0;
    if (n == 0 || pos >= len)
        return KString();
    int avail = len - pos;
    int count = (n < 0 || n > avail) ? avail : n;
    // The full text is shared instead of copied.
    if (count == len)
        return *this;
    const char* t = c->text;
    return adopt(make(t + pos, count, 0));
}

// pos and n count code points, so a multi-byte character is never split as it can be with substr.
// The price is a conversion of the whole text to UTF-32 and of the piece back.
KString KString::uniSubstr(int pos, int n) const
{
    if (isEmpty() || n == 0)
        return KString();
    int count;
    std::unique_ptr<unsigned int[]> u = utf32Copy(c->text, count);
    if (pos < 0)
        pos = 0;
    if (pos >= count)
        return KString();
    int avail = count - pos;
    return fromUtf32(u.get() + pos, (n < 0 || n > avail) ? avail : n);
}

void KString::erase(int pos, int count)
{
    int len = length();
    if (pos < 0)
        pos = 0;
    if (pos >= len || count == 0)
        return;
    // A negative count erases everything from pos to the end.
    if (count < 0 || count > len - pos)
        count = len - pos;
    // Makes the container private before the edit. It may replace c, so the text pointer must be
    // fetched after it.
    setCapacity(c->capacity);
    char* t = c->text;
    // The extra byte moves the terminator along. Erasing 2 bytes at 1 from "abcdef" moves 6 - 1 -
    // 2 + 1 = 4 bytes, "def" and its zero, and leaves "adef".
    std::memmove(t + pos, t + pos + count, (size_t)(len - pos - count + 1));
    c->length = len - count;
}

void KString::setLength(int n)
{
    int len = length();
    // A greater n only reserves room; text and length stay as they are.
    if (n > len)
    {
        setCapacity(n);
        return;
    }
    if (n < 0)
        n = 0;
    if (n == len)
        return;
    setCapacity(c->capacity);
    char* t = c->text;
    t[n] = 0;
    c->length = n;
}

// Leaves the string with a private container of at least n bytes, holding the same text. It never
// reduces the capacity, and it can replace c, so earlier text pointers may end here.
void KString::setCapacity(int n)
{
    finishWrite(beginWrite(n));
}

void KString::makeUnique(int n)
{
    setCapacity(n < 0 ? c->capacity : n);
}

void KString::clear()
{
    // A private buffer is kept for reuse with its capacity; a container shared with other strings
    // is left to them.
    if (isWritable(0))
    {
        char* t = c->text;
        t[0] = 0;
        c->length = 0;
    }
    else if (c != &gEmptyContainer)
    {
        KStringContainer* old = c;
        c = shareEmpty();
        release(old);
    }
}

// The one place where UTF-8 bytes are appended. A container that is too small grows to exactly the
// new length, with nothing in reserve, so code that knows the final size should reserve it first,
// as the operators below do through withRoom.
KString& KString::appendBytes(const char* s, int n)
{
    if (n <= 0)
        return *this;
    int len = length();
    int newLen = checkedSum(len, n);
    KStringContainer* k = beginWrite(newLen);
    char* t = k->text;
    std::memmove(t + len, s, (size_t)n); // s may lie in the own text, which stays alive until finishWrite
    t[newLen] = 0;
    k->length = newLen;
    finishWrite(k);
    return *this;
}

KString& KString::appendSlow(char ch)
{
    // A zero byte is dropped, since it would end the text before its recorded length.
    return ch != 0 ? appendBytes(&ch, 1) : *this;
}

KString& KString::append(const KString& s)
{
    // Keep s's container alive: s may be this very string.
    KString keep(s);
    // When s is this string, the extra reference makes the container not writable, so the doubled
    // text is built in a new one while the source stays unchanged.
    return appendBytes(keep.c->text, keep.c->length);
}

KString& KString::append(const char* s, int n)
{
    return appendBytes(s, boundedLen(s, n));
}

KString& KString::append(wchar_t ch)
{
    char buf[4];
    return appendBytes(buf, KUnicodeUtils::convert32to8((unsigned int)ch, (unsigned char*)buf));
}

KString& KString::append(const unsigned short* s, int n)
{
    int extra = KUnicodeUtils::convert16to8(s, nullptr, n);
    if (extra == 0)
        return *this;
    int len = length();
    int newLen = checkedSum(len, extra);
    KStringContainer* k = beginWrite(newLen);
    // Writes from the old terminator onwards. As in the constructors, the conversion has to store
    // the new terminator.
    KUnicodeUtils::convert16to8(s, (unsigned char*)static_cast<char*>(k->text) + len, n);
    k->length = newLen;
    finishWrite(k);
    return *this;
}

KString& KString::append(const unsigned int* s, int n)
{
    int extra = KUnicodeUtils::convert32to8(s, nullptr, n);
    if (extra == 0)
        return *this;
    int len = length();
    int newLen = checkedSum(len, extra);
    KStringContainer* k = beginWrite(newLen);
    KUnicodeUtils::convert32to8(s, (unsigned char*)static_cast<char*>(k->text) + len, n);
    k->length = newLen;
    finishWrite(k);
    return *this;
}

KString& KString::append(const wchar_t* s, int n)
{
    return append((const unsigned int*)s, n);
}

namespace
{

// A string with room for exactly capacity bytes, or "" when nothing will be written.
KString withRoom(long long capacity)
{
    // checkedSum throws for a total that no container could hold.
    return capacity > 0 ? KString((const char*)nullptr, 0, checkedSum(capacity, 0)) : KString();
}

long long wideLen(const wchar_t* s)
{
    return s ? (long long)std::wcslen(s) : 0;
}

} // namespace

KString operator+(const KString& a, const KString& b)
{
    // Reserving the joint length lets both appends write into one block. The return value then
    // shares that block instead of copying it.
    KString r = withRoom((long long)a.length() + b.length());
    return r.append(a).append(b);
}

KString operator+(const KString& a, const char* b)
{
    KString r = withRoom((long long)a.length() + (b ? std::strlen(b) : 0));
    return r.append(a).append(b);
}

KString operator+(const KString& a, char b)
{
    KString r = withRoom((long long)a.length() + (b != 0 ? 1 : 0));
    return r.append(a).append(b);
}

KString operator+(const KString& a, wchar_t b)
{
    // Four bytes are the most one code point takes in UTF-8; what is not needed stays as spare
    // capacity.
    KString r = withRoom((long long)a.length() + (b != 0 ? 4 : 0));
    return r.append(a).append(b);
}

KString operator+(const KString& a, const wchar_t* b)
{
    // An upper limit of four bytes per wide character, which avoids a measuring pass over b.
    KString r = withRoom((long long)a.length() + 4 * wideLen(b));
    return r.append(a).append(b);
}

KString operator+(const char* a, const KString& b)
{
    KString r = withRoom((long long)(a ? std::strlen(a) : 0) + b.length());
    return r.append(a).append(b);
}

KString operator+(char a, const KString& b)
{
    KString r = withRoom((long long)(a != 0 ? 1 : 0) + b.length());
    return r.append(a).append(b);
}

KString operator+(wchar_t a, const KString& b)
{
    KString r = withRoom((long long)(a != 0 ? 4 : 0) + b.length());
    return r.append(a).append(b);
}

KString operator+(const wchar_t* a, const KString& b)
{
    KString r = withRoom(4 * wideLen(a) + b.length());
    return r.append(a).append(b);
}

KString KString::replaceAll(const KString& find, const KString& repl, int ignoreCase) const
{
    int flen = find.length();
    int len = length();
    if (flen == 0 || flen > len)
        return unchanged(*this);
    // Hits are searched in the lower-cased copies, but the pieces kept are cut from the original,
    // so their case survives. Both have the same byte positions.
    KString hay = ignoreCase ? toLower() : *this;
    KString needle = ignoreCase ? find.toLower() : find;
    const char* h = hay.c->text;
    const char* f = needle.c->text;

    long long hits = 0;
    for (int i = findBytes(h, len, f, flen); i >= 0;)
    {
        ++hits;
        // The search goes on behind the hit, so hits do not overlap: "aaa" holds "aa" once.
        int next = findBytes(h + i + flen, len - i - flen, f, flen);
        i = next < 0 ? -1 : i + flen + next;
    }
    if (hits == 0)
        return unchanged(*this);

    // Counting first gives the exact size and a single allocation. Replacing "-" by "--" in
    // "a-b-c" needs 5 + 2 * (2 - 1) = 7 bytes.
    KString r = withRoom(len + hits * ((long long)repl.length() - flen));
    const char* t = c->text;
    int pos = 0;
    for (int i = findBytes(h, len, f, flen); i >= 0;)
    {
        // Copies the part between the previous hit and this one. The inserted text is never
        // searched, so repl may contain find.
        r.appendBytes(t + pos, i - pos);
        r.append(repl);
        pos = i + flen;
        int next = findBytes(h + pos, len - pos, f, flen);
        i = next < 0 ? -1 : pos + next;
    }
    // The rest behind the last hit.
    r.appendBytes(t + pos, len - pos);
    return r;
}

KString KString::replaceOnce(const KString& find, const KString& repl, int ignoreCase) const
{
    // An empty find gives -1 here, so the text comes back as it is.
    int i = indexOf(find, ignoreCase);
    if (i < 0)
        return unchanged(*this);
    int len = length();
    int flen = find.length();
    KString r = withRoom((long long)len - flen + repl.length());
    const char* t = c->text;
    r.appendBytes(t, i);
    r.append(repl);
    r.appendBytes(t + i + flen, len - i - flen);
    return r;
}

// Returns the piece from pos to the next sep and moves pos behind that sep. For "a,b" the calls
// give "a" with pos 2, then "b" with pos 3, the length. An empty piece between two separators also
// returns "", so a loop should test pos against the length, not the token.
KString KString::extractTokenizedString(int& pos, char sep) const
{
    int len = length();
    if (pos < 0 || pos >= len)
    {
        pos = len;
        return KString();
    }
    const char* t = c->text;
    const void* hit = std::memchr(t + pos, (unsigned char)sep, (size_t)(len - pos));
    int end = hit ? (int)((const char*)hit - t) : len;
    KString token = substr(pos, end - pos);
    pos = hit ? end + 1 : len;
    return token;
}

// ---------------------------------------------------------------- case, blanks, quotes, escapes

namespace
{

// A new container holding the text with every byte through map (tolower / toupper).
KStringContainer* mapBytes(const KStringContainer* c, int (*map)(int))
{
    // Works on a private copy, so the text of other owners stays untouched.
    KStringContainer* k = make(c->text, c->length, c->capacity);
    char* t = k->text;
    for (int i = 0; i < k->length; ++i)
        t[i] = (char)map((unsigned char)t[i]);
    return k;
}

// The text through its UTF-32 form, every code point through map (towlower / towupper).
KString mapCodePoints(const char* text, wint_t (*map)(wint_t))
{
    int count;
    std::unique_ptr<unsigned int[]> u = utf32Copy(text, count);
    for (int i = 0; i < count; ++i)
        u[i] = (unsigned int)map((wint_t)u[i]);
    // The result may differ from the source in byte length, because a mapped code point can need
    // more or fewer UTF-8 bytes.
    return fromUtf32(u.get(), count);
}

} // namespace

// Maps single bytes and so keeps the length, which the searches that ignore case depend on.
// Multi-byte characters need uniToLower.
KString KString::toLower() const
{
    return isEmpty() ? KString() : adopt(mapBytes(c, [](int b) { return std::tolower(b); }));
}

KString KString::toUpper() const
{
    return isEmpty() ? KString() : adopt(mapBytes(c, [](int b) { return std::toupper(b); }));
}

KString KString::uniToLower() const
{
    // towlower follows the C locale, so which characters change depends on the locale the program
    // has set.
    return isEmpty() ? KString() : mapCodePoints(c->text, [](wint_t cp) { return std::towlower(cp); });
}

KString KString::uniToUpper() const
{
    return isEmpty() ? KString() : mapCodePoints(c->text, [](wint_t cp) { return std::towupper(cp); });
}

KString KString::trim() const
{
    const unsigned char* t = (const unsigned char*)static_cast<const char*>(c->text);
    int begin = 0;
    int end = length();
    while (begin < end && isBlank(t[begin]))
        ++begin;
    while (end > begin && isBlank(t[end - 1]))
        --end;
    // With nothing to trim this shares the container; a text of blanks only ends with begin equal
    // to end and gives "".
    return substr(begin, end - begin);
}

KString KString::removeWhiteSpace() const
{
    const unsigned char* t = (const unsigned char*)static_cast<const char*>(c->text);
    int len = length();
    int keep = 0;
    // Counts the remaining bytes first, so that an unchanged text can be shared and a changed one
    // gets exactly the room it needs.
    for (int i = 0; i < len; ++i)
        keep += !isBlank(t[i]);
    if (keep == len)
        return unchanged(*this);
    if (keep == 0)
        return KString();
    KStringContainer* k = make(nullptr, 0, keep);
    char* out = k->text;
    for (int i = 0; i < len; ++i)
        if (!isBlank(t[i]))
            *out++ = (char)t[i];
    *out = 0;
    k->length = keep;
    return adopt(k);
}

KString KString::removeQuotes() const
{
    KString s = trim();
    int len = s.length();
    // The length test keeps a single quote character from counting as both ends. Just one pair is
    // removed, and blanks inside it stay.
    if (len >= 2 && s.charAt(0) == '"' && s.charAt(len - 1) == '"')
        return s.substr(1, len - 2);
    return s;
}

KString KString::escape(int quotes) const
{
    int len = length();
    if (len == 0)
        return KString();
    // In the worst case every byte gets a backslash, which doubles the length.
    KStringContainer* k = make(nullptr, 0, checkedSum(2LL * len, 0));
    const char* t = c->text;
    char* out = k->text;
    for (int i = 0; i < len; ++i)
    {
        char ch = t[i];
        char esc = 0;
        switch (ch)
        {
        case 0x08:
            esc = 'a'; // the stored format writes backspace as backslash + 'a'
            break;
        case '\t':
            esc = 't';
            break;
        case '\n':
            esc = 'n';
            break;
        case '\r':
            esc = 'r';
            break;
        case '\\':
            esc = '\\';
            break;
        case '"':
            // Without quotes set, a double quote is copied as it is; unescape reads both forms.
            esc = quotes ? '"' : 0;
            break;
        default:
            break;
        }
        if (esc)
        {
            *out++ = '\\';
            *out++ = esc;
        }
        else
            *out++ = ch;
    }
    *out = 0;
    k->length = (int)(out - static_cast<char*>(k->text));
    return adopt(k);
}

KString KString::unescape(int) const
{
    int len = length();
    if (len == 0)
        return KString();
    // Unescaping never lengthens the text, so the source length is room enough.
    KStringContainer* k = make(nullptr, 0, len);
    const char* t = c->text;
    char* out = k->text;
    for (int i = 0; i < len; ++i)
    {
        char ch = t[i];
        if (ch != '\\')
        {
            *out++ = ch;
            continue;
        }
        if (++i >= len)
            break; // a trailing backslash is dropped
        switch (t[i])
        {
        case 'a':
            *out++ = 0x08;
            break;
        case 'n':
            *out++ = '\n';
            break;
        case 'r':
            *out++ = '\r';
            break;
        case 't':
            *out++ = '\t';
            break;
        // Any other escaped character stands for itself, which covers the backslash and the double
        // quote that escape writes.
        default:
            *out++ = t[i];
            break;
        }
    }
    *out = 0;
    k->length = (int)(out - static_cast<char*>(k->text));
    // A text of a lone backslash leaves nothing. No string holds the new block yet, so it is freed
    // directly and the shared empty text returned.
    if (k->length == 0)
    {
        destroy(k);
        return KString();
    }
    return adopt(k);
}

// ---------------------------------------------------------------- file names

namespace
{

// Position of the extension's dot, or -1 when the last "." is not behind the last "/".
int extensionDot(const char* t, int len, int& slash)
{
    slash = lastByte(t, len, '/');
    int dot = lastByte(t, len, '.');
    // A dot in a directory name does not count: in "a.b/c" the dot is at 1 and the slash at 3. In
    // ".profile" the dot at 0 lies behind the missing slash at -1, so the whole name is the
    // extension.
    return dot > slash ? dot : -1;
}

} // namespace

KString KString::extractFileName() const
{
    int slash = lastByte(c->text, length(), '/');
    // Without a slash lastByte gives -1, so the piece starts at 0 and is the whole text. A path
    // ending in a slash gives "".
    return substr(slash + 1);
}

KString KString::extractFileNameWithoutExtension() const
{
    int slash;
    int dot = extensionDot(c->text, length(), slash);
    int end = dot >= 0 ? dot : length();
    // For "/a/b.txt" the slash is at 2 and the dot at 4, so one byte from 3 is taken: "b".
    return substr(slash + 1, end - slash - 1);
}

KString KString::extractFileExtension() const
{
    int slash;
    int dot = extensionDot(c->text, length(), slash);
    // The extension includes its dot, and changeFileExt likewise expects ext to bring one.
    return dot >= 0 ? substr(dot) : KString();
}

KString KString::removeFileExtension() const
{
    int slash;
    int dot = extensionDot(c->text, length(), slash);
    return dot >= 0 ? substr(0, dot) : unchanged(*this);
}

KString KString::changeFileExt(const KString& ext) const
{
    return removeFileExtension() + ext;
}

KString KString::extractFileDir() const
{
    const char* t = c->text;
    int len = length();
    // One slash at the end is ignored, so "/a/b/" gives "/a", just as "/a/b" does.
    if (len > 0 && t[len - 1] == '/')
        --len;
    int slash = lastByte(t, len, '/');
    if (slash < 0)
        return KString();
    // Cutting at position 0 would lose the root, so "/a" gives "/".
    return slash == 0 ? KString("/") : substr(0, slash);
}

KString KString::addLastBackSlash() const
{
    // Adds a forward slash, also to an empty text, which becomes "/".
    return endsWith('/') ? *this : *this + '/';
}

// ---------------------------------------------------------------- numbers and characters

int KString::parseInt() const
{
    unsigned v;
    // A failure also gives 0; callers that must tell it from a parsed 0 use parseIntDef or the
    // form with out.
    return parseNumber(c, 0, c->capacity, 0, v) ? (int)v : 0;
}

int KString::parseIntDef(int def) const
{
    unsigned v;
    return parseNumber(c, 0, c->capacity, 0, v) ? (int)v : def;
}

int KString::parseInt(int& out, int pos, int n) const
{
    unsigned v;
    // On failure out keeps its old value.
    if (!parseNumber(c, pos, n, 0, v))
        return 0;
    out = (int)v;
    return 1;
}

unsigned KString::parseHex() const
{
    unsigned v;
    // No prefix is understood: "0x1F" fails at the x and gives 0.
    return parseNumber(c, 0, c->capacity, 1, v) ? v : 0;
}

unsigned KString::parseHexDef(unsigned def) const
{
    unsigned v;
    return parseNumber(c, 0, c->capacity, 1, v) ? v : def;
}

int KString::parseHex(unsigned& out, int pos, int n) const
{
    unsigned v;
    if (!parseNumber(c, pos, n, 1, v))
        return 0;
    out = v;
    return 1;
}

int KString::parseIntChar(char ch)
{
    return (ch >= '0' && ch <= '9') ? ch - '0' : -1;
}

int KString::isNumberChar(char ch)
{
    return ch >= '0' && ch <= '9';
}

int KString::isHexNumberChar(char ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

int KString::isLetterOrNumberChar(char ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

int KString::isLetterOrNumberChar(wchar_t ch)
{
    // Depends on the C locale, unlike the char version, which knows ASCII letters and digits only.
    return std::iswalnum((wint_t)ch) != 0;
}

int KString::isWhiteSpace(char ch)
{
    return isBlank((unsigned char)ch);
}

char KString::loCase(char ch)
{
    return (char)std::tolower((unsigned char)ch);
}

char KString::upCase(char ch)
{
    return (char)std::toupper((unsigned char)ch);
}

// ---------------------------------------------------------------- formatting

KString KString_format_impl(const char* fmt, va_list args, int size, int& ok)
{
    // Set before the early returns, so that ok is 1 only when the complete text was printed.
    ok = 0;
    if (fmt == nullptr || size <= 0)
        return KString();
    char stackBuffer[1024];
    char* buffer = stackBuffer;
    std::unique_ptr<char, decltype(&std::free)> heap(nullptr, &std::free);
    // Results up to 1023 bytes need no heap buffer; a larger one is freed by heap on every way
    // out.
    if (size > (int)sizeof stackBuffer)
    {
        heap.reset((char*)std::malloc((size_t)size));
        if (!heap)
            return KString();
        buffer = heap.get();
    }
    int n = std::vsnprintf(buffer, (size_t)size, fmt, args);
    // vsnprintf returns the length it would have needed, so n >= size means the text was cut. A
    // cut text is discarded rather than returned.
    if (n < 0 || n >= size)
        return KString();
    ok = 1;
    return KString(buffer, n); // a %c of 0 ends the text there
}

KString KString_format(const char* fmt, va_list args)
{
    // Tries 1024, 2048 and so on up to 32768 bytes, six sizes in all. A result longer than 32767
    // bytes, or one that vsnprintf cannot print, ends as "".
    for (int size = 1024; size <= 32768; size *= 2)
    {
        int ok;
        va_list attempt;
        // vsnprintf uses up the list it is given, so each attempt needs a fresh copy of the
        // untouched args.
        va_copy(attempt, args);
        KString result = KString_format_impl(fmt, attempt, size, ok);
        va_end(attempt);
        if (ok)
            return result;
        if (fmt == nullptr)
            break;
    }
    return KString();
}

KString KString::format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    KString result = KString_format(fmt, args);
    va_end(args);
    return result;
}

// fmt has to stay a by-value parameter, since va_start on a reference is undefined.
KString KString::format(KString fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    KString result = KString_format(fmt.c_str(), args);
    va_end(args);
    return result;
}

} // namespace Vn
