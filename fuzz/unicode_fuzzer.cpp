// Arbitrary bytes through the UTF-8/16/32 conversions of KString and KUnicodeUtils.
// Besides the sanitizers' findings it checks the conversions' own promises: counting and
// writing passes agree, outputs are zero-terminated, and text that went through the decoder once
// survives further round trips unchanged.
#include "KString.h"
#include "KUnicodeUtils.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using Vn::KString;
using Vn::KUnicodeUtils;

namespace
{

void check(bool condition)
{
    if (!condition)
        std::abort();
}

template <typename T>
std::vector<T> unitsFrom(const uint8_t* data, size_t size)
{
    std::vector<T> units(size / sizeof(T) + 1, 0); // always zero-terminated
    if (size >= sizeof(T))
        std::memcpy(units.data(), data, (size / sizeof(T)) * sizeof(T));
    return units;
}

// UTF-8 bytes of the text -> UTF-32, checking the counting pass against the writing pass.
std::vector<unsigned int> decode8(const unsigned char* text, int maxBytes)
{
    int count = KUnicodeUtils::convert8to32(text, nullptr, maxBytes);
    check(count >= 0);
    std::vector<unsigned int> out(size_t(count) + 1, 0xFFFFFFFFu);
    check(KUnicodeUtils::convert8to32(text, out.data(), maxBytes) == count);
    check(out[size_t(count)] == 0);
    return out;
}

std::vector<unsigned char> encode32to8(const unsigned int* cps)
{
    int count = KUnicodeUtils::convert32to8(cps, nullptr, KString::kWhole);
    std::vector<unsigned char> out(size_t(count) + 1, 0xFF);
    check(KUnicodeUtils::convert32to8(cps, out.data(), KString::kWhole) == count);
    check(out[size_t(count)] == 0);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const char*>(data);
    const int n = int(size);

    // UTF-8 in: the decoder accepts everything; what it produced re-encodes and decodes to itself.
    KString s(bytes, n);
    check(s.length() == int(strnlen(bytes, size)));
    std::vector<unsigned int> cps =
        decode8(reinterpret_cast<const unsigned char*>(s.c_str()), KString::kWhole);
    const int cpCount = int(cps.size()) - 1;
    check(s.uniLength() == cpCount);
    check(KUnicodeUtils::uniLen(reinterpret_cast<const unsigned char*>(s.c_str())) == cpCount);
    // An overlong form of zero (C0 80) decodes to code point 0, which ends the text for every
    // later conversion: the round trips below compare what stands before it.
    std::vector<unsigned int> untilZero(cps.begin(), std::find(cps.begin(), cps.end(), 0u) + 1);
    std::vector<unsigned char> reencoded = encode32to8(cps.data());
    check(decode8(reencoded.data(), KString::kWhole) == untilZero);

    // A byte limit that ends inside the text decodes a prefix of the whole decoding.
    if (s.length() > 0)
    {
        std::vector<unsigned int> prefix =
            decode8(reinterpret_cast<const unsigned char*>(s.c_str()), int(data[0]) % (s.length() + 1));
        check(prefix.size() <= cps.size());
        check(std::equal(prefix.begin(), prefix.end() - 1, cps.begin()));
    }

    // The cached UTF-16 and UTF-32 forms agree with the bulk conversions.
    const unsigned int* u32 = s.toUTF32();
    check(std::memcmp(u32, cps.data(), cps.size() * sizeof(unsigned int)) == 0);
    const unsigned short* u16 = s.toUTF16();
    const int units = KUnicodeUtils::len(u16);
    check(units <= KUnicodeUtils::convert8to16(reinterpret_cast<const unsigned char*>(s.c_str()), nullptr,
                                               KString::kWhole));

    // Code points that UTF-16 can carry survive UTF-32 -> UTF-16 -> UTF-32 and the KString forms.
    bool representable = true;
    for (size_t i = 0; i + 1 < untilZero.size(); ++i)
        representable =
            representable && untilZero[i] <= 0x10FFFF && (untilZero[i] < 0xD800 || untilZero[i] > 0xDFFF);
    if (representable)
    {
        const int before = int(untilZero.size()) - 1;
        int n16 = KUnicodeUtils::convert32to16(untilZero.data(), nullptr, KString::kWhole);
        std::vector<unsigned short> w(size_t(n16) + 1, 0xFFFF);
        check(KUnicodeUtils::convert32to16(untilZero.data(), w.data(), KString::kWhole) == n16);
        check(n16 == units && std::memcmp(w.data(), u16, size_t(n16 + 1) * 2) == 0);
        std::vector<unsigned int> back(size_t(before) + 1, 0xFFFFFFFFu);
        check(KUnicodeUtils::convert16to32(w.data(), back.data(), KString::kWhole) == before);
        check(back == untilZero);
        check(KString(u16) == KString(reinterpret_cast<const char*>(reencoded.data())));
    }

    // Code-point operations stay inside the text.
    if (cpCount > 0)
    {
        const int pos = int(data[size - 1]) % cpCount;
        check(s.uniCharAt(pos) == cps[size_t(pos)]);
        KString piece = s.uniSubstr(pos, 3);
        check(piece.uniLength() <= 3);
        check(s.uniToUpper().uniLength() >= 0 && s.uniToLower().uniLength() >= 0);
    }

    // The same bytes read as UTF-16 and UTF-32 units: counting agrees with writing, any input.
    std::vector<unsigned short> in16 = unitsFrom<unsigned short>(data, size);
    int b16 = KUnicodeUtils::convert16to8(in16.data(), nullptr, KString::kWhole);
    std::vector<unsigned char> out16(size_t(b16) + 1, 0xFF);
    check(KUnicodeUtils::convert16to8(in16.data(), out16.data(), KString::kWhole) == b16 &&
          out16[size_t(b16)] == 0);
    KString from16(in16.data());
    check(from16.length() == int(std::strlen(reinterpret_cast<const char*>(out16.data()))));

    std::vector<unsigned int> in32 = unitsFrom<unsigned int>(data, size);
    int b32 = KUnicodeUtils::convert32to8(in32.data(), nullptr, KString::kWhole);
    std::vector<unsigned char> out32(size_t(b32) + 1, 0xFF);
    check(KUnicodeUtils::convert32to8(in32.data(), out32.data(), KString::kWhole) == b32 &&
          out32[size_t(b32)] == 0);
    int c16 = KUnicodeUtils::convert32to16(in32.data(), nullptr, KString::kWhole);
    std::vector<unsigned short> w32(size_t(c16) + 1, 0xFFFF);
    check(KUnicodeUtils::convert32to16(in32.data(), w32.data(), KString::kWhole) == c16 &&
          w32[size_t(c16)] == 0);
    KString from32(in32.data());
    check(from32.length() == b32);
    return 0;
}
