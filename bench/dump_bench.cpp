// One settings dump through the editor model: validate, copy, normalise, compose. From memory
// (what loading the default template and sending cost) and from a file (what opening costs).
// And the look for temporary files left by killed writers that every save makes in the dump's
// folder, as that folder grows.
#include "FileUtils.h"
#include "TorvexDumpModel.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <unistd.h>

using Vn::TorvexDumpModel;

namespace
{

void BM_DumpLoadComposeFromMemory(benchmark::State& state)
{
    TorvexDumpModel model;
    uint8_t dump[TorvexDumpModel::DumpSize];
    for (auto _ : state)
    {
        model.loadFromMem(Vn::TorvexDefaultTemplate, Vn::TorvexDefaultTemplateSize);
        model.saveToMem(dump, TorvexDumpModel::DumpSize);
        benchmark::DoNotOptimize(dump);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DumpLoadComposeFromMemory);

void BM_DumpValidate(benchmark::State& state)
{
    for (auto _ : state)
    {
        TorvexDumpModel::validateDump(Vn::TorvexDefaultTemplate, Vn::TorvexDefaultTemplateSize);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DumpValidate);

void BM_DumpLoadComposeFromFile(benchmark::State& state)
{
    char folder[] = "/tmp/dump-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(folder) + "/bench.syx";
    if (!Vn::WriteWholeFile(path.c_str(), Vn::TorvexDefaultTemplate, Vn::TorvexDefaultTemplateSize))
    {
        rmdir(folder);
        state.SkipWithError("cannot write the dump file");
        return;
    }
    TorvexDumpModel model;
    uint8_t dump[TorvexDumpModel::DumpSize];
    for (auto _ : state)
    {
        model.load(path.c_str());
        model.saveToMem(dump, TorvexDumpModel::DumpSize);
        benchmark::DoNotOptimize(dump);
        benchmark::ClobberMemory();
    }
    unlink(path.c_str());
    rmdir(folder);
}
BENCHMARK(BM_DumpLoadComposeFromFile);

int removeEntry(const char* path, const struct stat*, int, FTW*)
{
    return std::remove(path);
}

// RemoveLeftoverTempFiles for a dump in a folder of n other dumps, each with a temporary file
// of its own (another target's, so looked at by name only), and 5 of its own that are too young
// to go (looked at with a stat each).
void BM_LeftoverTempFileScan(benchmark::State& state)
{
    char folder[] = "/tmp/dump-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string base(folder);
    for (int64_t i = 0; i < state.range(0); ++i)
    {
        const std::string name = "set " + std::to_string(i) + ".syx";
        for (const std::string& file : {name, "." + name + ".Ab12Cd"})
        {
            if (FILE* f = std::fopen((base + "/" + file).c_str(), "wb"))
                std::fclose(f);
        }
    }
    for (int i = 0; i < 5; ++i)
    {
        if (FILE* f = std::fopen((base + "/.live.syx.Young" + std::to_string(i)).c_str(), "wb"))
            std::fclose(f);
    }
    const Vn::KString target((base + "/live.syx").c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(Vn::RemoveLeftoverTempFiles(target));
    nftw(folder, removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}
BENCHMARK(BM_LeftoverTempFileScan)->Arg(0)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
