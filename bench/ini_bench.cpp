// Reading and indexing a settings file of 10,000 lines (100 sections of 100 keys) from disk, and
// looking up every key. Run: scripts/bench.sh (Release build). Target: under 10 ms to read and
// index the file.
#include "KString.h"
#include "TIniFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Vn;

namespace
{

constexpr int kSections = 100;
constexpr int kKeys = 100;

std::string iniPath;
std::vector<KString> sectionNames;
std::vector<KString> keyNames;

// Writes the file once into a fresh temporary folder; main removes it afterwards.
bool createIniFile()
{
    char folder[] = "/tmp/ini-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return false;
    iniPath = std::string(folder) + "/bench.ini";
    FILE* f = std::fopen(iniPath.c_str(), "w");
    if (f == nullptr)
        return false;
    for (int s = 0; s < kSections; ++s)
    {
        sectionNames.push_back(KString::format("Section.%03d", s));
        std::fprintf(f, "[Section.%03d]\n", s);
        for (int k = 0; k < kKeys; ++k)
            std::fprintf(f, "key%03d = value of key %d in section %d, some text to read\n", k, k, s);
        std::fprintf(f, "\n");
    }
    for (int k = 0; k < kKeys; ++k)
        keyNames.push_back(KString::format("key%03d", k));
    return std::fclose(f) == 0;
}

void removeIniFile()
{
    const std::string folder = iniPath.substr(0, iniPath.rfind('/'));
    std::remove(iniPath.c_str());
    rmdir(folder.c_str());
}

int lookUpEveryKey(TIniFile& ini)
{
    int found = 0;
    for (const KString& section : sectionNames)
    {
        for (const KString& key : keyNames)
            found += ini.ReadString(section, key, KString()).isEmpty() ? 0 : 1;
    }
    return found;
}

void BM_ReadAndIndex(benchmark::State& state)
{
    for (auto _ : state)
    {
        TIniFile ini(iniPath.c_str());
        if (!ini.ReadFromFileNoException())
            state.SkipWithError("cannot read the file");
        benchmark::DoNotOptimize(ini);
    }
}
BENCHMARK(BM_ReadAndIndex)->Unit(benchmark::kMillisecond);

void BM_ReadAndLookUpEveryKey(benchmark::State& state)
{
    for (auto _ : state)
    {
        TIniFile ini(iniPath.c_str());
        ini.ReadFromFileNoException();
        if (lookUpEveryKey(ini) != kSections * kKeys)
            state.SkipWithError("a key was not found");
    }
}
BENCHMARK(BM_ReadAndLookUpEveryKey)->Unit(benchmark::kMillisecond);

// Lookups alone, on a file read once (each section's key=value view is parsed on first use).
void BM_LookUpEveryKey(benchmark::State& state)
{
    TIniFile ini(iniPath.c_str());
    ini.ReadFromFileNoException();
    for (auto _ : state)
        benchmark::DoNotOptimize(lookUpEveryKey(ini));
}
BENCHMARK(BM_LookUpEveryKey)->Unit(benchmark::kMillisecond);

// Writing n keys into one section, as the settings of many MIDI ports are saved.
void BM_WriteKeysIntoOneSection(benchmark::State& state)
{
    const int n = (int)state.range(0);
    std::vector<KString> keys;
    for (int i = 0; i < n; ++i)
        keys.push_back(KString::format("Name%d", i));
    for (auto _ : state)
    {
        TIniFile ini(KString("unused.ini"));
        for (const KString& key : keys)
            ini.WriteString("MIDI.alias", key, "Device 1");
        benchmark::DoNotOptimize(ini.ReadString("MIDI.alias", keys.back(), KString()));
    }
}
BENCHMARK(BM_WriteKeysIntoOneSection)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!createIniFile())
    {
        std::fprintf(stderr, "ini_bench: cannot create the test file\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    int result = 0;
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        result = 1;
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    removeIniFile();
    return result;
}
