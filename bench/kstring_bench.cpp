// KString against std::string and juce::String on the operations the program leans on.
// Run: scripts/bench.sh (Release build). Compare the medians of the same operation.
#include "KString.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <codecvt>
#include <cstdio>
#include <locale>
#include <string>

using Vn::KString;

namespace
{

// Hands out a C string so each class builds its source from the same bytes; the static behind it
// keeps the pointer valid for the whole run.
const char* text100()
{
    static const std::string t(100, 'x');
    return t.c_str();
}

// 10 KB of text with a needle only at the very end.
const std::string& haystack()
{
    // Built once, on the first call; the benchmarks call this ahead of their timed loops, so the
    // building is not measured.
    static const std::string h = []
    {
        std::string s;
        // Whole 45-byte sentences are added until 10,224 bytes are reached: 228 of them, 10,260
        // bytes, so the needle starts at offset 10,260. The sentences hold no capital N, so no
        // earlier place matches even the needle's first letter.
        while (s.size() < 10 * 1024 - 16)
            s += "The quick brown fox jumps over the lazy dog. ";
        s += "NEEDLE-1234";
        return s;
    }();
    return h;
}

// 10 KB of UTF-8 mixing ASCII, two- and three-byte sequences.
const std::string& unicodeText()
{
    static const std::string u = []
    {
        std::string s;
        // Each piece is 38 bytes and is added whole, so no multi-byte sequence is cut: 270 pieces,
        // 10,260 bytes, or 8,100 UTF-16 units. The literal is split before "e" because a hex
        // escape takes in every hex digit that follows it.
        while (s.size() < 10 * 1024)
            s += "Gr\xC3\xBC\xC3\x9F"
                 "e, \xE6\x97\xA5\xE6\x9C\xAC \xE2\x99\xAA plain ascii text; ";
        return s;
    }();
    return u;
}

// ---- copying a 100-byte text
void Copy_KString(benchmark::State& state)
{
    KString src(text100());
    for (auto _ : state)
    {
        // The copy dies at the end of each pass, so its destruction is timed too.
        KString copy(src);
        benchmark::DoNotOptimize(copy);
    }
}
void Copy_StdString(benchmark::State& state)
{
    std::string src(text100());
    for (auto _ : state)
    {
        // 100 bytes do not fit the in-place buffer of the usual standard libraries, so each pass
        // allocates and frees.
        std::string copy(src);
        benchmark::DoNotOptimize(copy);
    }
}
void Copy_JuceString(benchmark::State& state)
{
    juce::String src(text100());
    for (auto _ : state)
    {
        // JUCE strings share a reference-counted buffer, so this copy raises a count and moves no
        // text.
        juce::String copy(src);
        benchmark::DoNotOptimize(copy);
    }
}

// ---- 1000 single-byte appends after reserving room
void Append_KString(benchmark::State& state)
{
    for (auto _ : state)
    {
        KString s;
        // Reserving happens inside the timed loop, so the figure covers the allocation as well as
        // the appends.
        s.setCapacity(1000);
        for (int i = 0; i < 1000; ++i)
            s.append(char('a' + (i & 15)));
        benchmark::DoNotOptimize(s);
    }
}
void Append_StdString(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::string s;
        s.reserve(1000);
        for (int i = 0; i < 1000; ++i)
            s.push_back(char('a' + (i & 15)));
        benchmark::DoNotOptimize(s);
    }
}
void Append_JuceString(benchmark::State& state)
{
    for (auto _ : state)
    {
        juce::String s;
        s.preallocateBytes(1000);
        for (int i = 0; i < 1000; ++i)
            s += char('a' + (i & 15));
        benchmark::DoNotOptimize(s);
    }
}

// ---- indexOf in a 10 KB text
void IndexOf_KString(benchmark::State& state)
{
    KString h(haystack().c_str());
    KString needle("NEEDLE-1234");
    for (auto _ : state)
        benchmark::DoNotOptimize(h.indexOf(needle));
}
void IndexOf_StdString(benchmark::State& state)
{
    const std::string& h = haystack();
    std::string needle("NEEDLE-1234");
    for (auto _ : state)
        benchmark::DoNotOptimize(h.find(needle));
}
void IndexOf_JuceString(benchmark::State& state)
{
    // indexOf counts characters where std::string::find counts bytes; in this ASCII text both give
    // 10,260.
    juce::String h(haystack().c_str());
    juce::String needle("NEEDLE-1234");
    for (auto _ : state)
        benchmark::DoNotOptimize(h.indexOf(needle));
}

// ---- formatting a short message
void Format_KString(benchmark::State& state)
{
    for (auto _ : state)
    {
        KString s = KString::format("Opened MIDI OUT: %s (%d)", "Virtual Out", 2);
        benchmark::DoNotOptimize(s);
    }
}
void Format_StdString(benchmark::State& state)
{
    for (auto _ : state)
    {
        char buffer[1024];
        // snprintf returns the length without the terminator, here 32, which serves as the
        // string's size because the text fits the buffer.
        int n = std::snprintf(buffer, sizeof buffer, "Opened MIDI OUT: %s (%d)", "Virtual Out", 2);
        std::string s(buffer, size_t(n));
        benchmark::DoNotOptimize(s);
    }
}
void Format_JuceString(benchmark::State& state)
{
    for (auto _ : state)
    {
        juce::String s = juce::String::formatted("Opened MIDI OUT: %s (%d)", "Virtual Out", 2);
        benchmark::DoNotOptimize(s);
    }
}

// ---- UTF-8 to UTF-16 of a 10 KB text
void ToUtf16_KString(benchmark::State& state)
{
    KString s(unicodeText().c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(s.toUTF16());
}
void ToUtf16_StdString(benchmark::State& state)
{
    const std::string& s = unicodeText();
    // Made once and reused, so its set-up is not timed. from_bytes throws on malformed UTF-8, so
    // the text must stay well formed.
    std::wstring_convert<std::codecvt_utf8_utf16<char16_t>, char16_t> converter;
    for (auto _ : state)
    {
        std::u16string u = converter.from_bytes(s);
        benchmark::DoNotOptimize(u);
    }
}
void ToUtf16_JuceString(benchmark::State& state)
{
    // The CharPointer_UTF8 wrapper is needed because JUCE's plain char pointer constructor expects
    // ASCII only.
    juce::String s(juce::CharPointer_UTF8(unicodeText().c_str()));
    // Converts afresh on every call, into room behind the string's own text.
    for (auto _ : state)
        benchmark::DoNotOptimize(s.toUTF16().getAddress());
}

} // namespace

// Benchmarks run in the order registered, which puts the three classes side by side for each
// operation.
BENCHMARK(Copy_KString);
BENCHMARK(Copy_StdString);
BENCHMARK(Copy_JuceString);
BENCHMARK(Append_KString);
BENCHMARK(Append_StdString);
BENCHMARK(Append_JuceString);
BENCHMARK(IndexOf_KString);
BENCHMARK(IndexOf_StdString);
BENCHMARK(IndexOf_JuceString);
BENCHMARK(Format_KString);
BENCHMARK(Format_StdString);
BENCHMARK(Format_JuceString);
BENCHMARK(ToUtf16_KString);
BENCHMARK(ToUtf16_StdString);
BENCHMARK(ToUtf16_JuceString);

BENCHMARK_MAIN();
