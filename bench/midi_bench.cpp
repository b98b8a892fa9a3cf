// Refreshes of the MIDI manager's tables over the virtual MIDI service with 32 inputs and 32
// outputs: a forced refresh (what the hot-plug detector asks for) re-reads every port; a refresh
// with unchanged port counts (the polling fallback) should cost next to nothing.

#include "MidiManager.h"
#include "MidiService.h"
#include "OrvikSystem.h"
#include "VirtualMidiService.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace Vn;

namespace
{

constexpr int kPorts = 32;

MidiManager* manager = nullptr;

void addPorts(VirtualMidiService& service)
{
    for (int i = 0; i < kPorts; ++i)
    {
        VirtualMidiService::EndpointInfo info;
        info.name = ("Port " + std::to_string(i % 8)).c_str(); // names shared by four units each
        info.model = "Model";
        info.manufacturer = "Maker";
        info.entityId = 100 + i;
        info.deviceId = 1000 + i / 4;
        service.AddSource(info);
        service.AddDestination(info);
    }
}

void BM_RefreshForced(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(manager->RefreshDevList(MidiRefresh::Forced, MidiRefreshNotice::TellListeners));
    state.counters["entries"] = manager->GetDevCount(0) + manager->GetDevCount(1);
}
BENCHMARK(BM_RefreshForced);

void BM_RefreshUnchangedCounts(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(manager->RefreshDevList(MidiRefresh::IfChanged, MidiRefreshNotice::TellListeners));
}
BENCHMARK(BM_RefreshUnchangedCounts);

} // namespace

int main(int argc, char** argv)
{
    VirtualMidiService* service = new VirtualMidiService();
    MidiService* previous = SetMidiService(service);
    addPorts(*service);
    // As at the program's start: the backend's factory joins, the tables are filled, one output
    // is open.
    manager = MidiManager::instance();
    manager->SetSuspended(0);
    manager->OpenOutDevice(0, MidiErrors::ToListeners);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    OrvikSystem::shutdown(); // the manager (closing its port) and the factory
    SetMidiService(previous);
    delete service;
    return 0;
}
