// One settings dump through the editor model: validate, copy, normalise, compose. From memory
// (what loading the default template and sending cost) and from a file (what opening costs).
#include "FileUtils.h"
#include "TorvexDumpModel.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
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

} // namespace

BENCHMARK_MAIN();
