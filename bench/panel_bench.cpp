// The editor panel's program switch: choosing another program in the program selector, as the
// user does, between two programs whose step selectors show different lists (a "Different
// Settings" program and a pedal-value program), so each switch refills all 16 step selectors
// and re-selects the program's values. Built in process: JUCE's message manager on the main
// thread, the panel started as the window starts it, the virtual MIDI service, a home folder of
// its own (the panel reads and writes its settings file there).
#include "JuceTimer.h"
#include "TTimer.h"
#include "TorvexContentPanel.h"
#include "TorvexSession.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

TorvexContentPanel* panel = nullptr;

int itemIdOf(juce::ComboBox* box, const juce::String& text)
{
    for (int i = 0; i < box->getNumItems(); ++i)
        if (box->getItemText(i) == text)
            return box->getItemId(i);
    return 0;
}

void BM_SwitchProgramRefillingSteps(benchmark::State& state)
{
    juce::ComboBox* programs = panel->programBox();
    const int first = itemIdOf(programs, "Program 1");
    const int second = itemIdOf(programs, "Program 2");
    int next = second;
    for (auto _ : state)
    {
        programs->setSelectedId(next, juce::sendNotificationSync);
        next = next == first ? second : first;
    }
    benchmark::DoNotOptimize(panel->stepBox(0)->getSelectedId());
}
BENCHMARK(BM_SwitchProgramRefillingSteps)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    char folder[] = "/tmp/torvex-panel-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    setenv("HOME", folder, 1);
    setenv("TORVEX_MIDI_SERVICE", "virtual", 1);

    benchmark::Initialize(&argc, argv);
    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        JuceTimerFactory timers;
        Vn::SetTimerFactory(&timers);
        auto session = std::make_unique<TorvexSession>();
        auto* made = new TorvexContentPanel(*session);
        made->createComponents();
        made->enableButtons();
        made->init({});
        made->start(true);
        made->enableButtons();
        panel = made;

        // Program 1 keeps its pedal-value type; program 2 becomes "Different Settings".
        const int program2 = itemIdOf(panel->programBox(), "Program 2");
        panel->programBox()->setSelectedId(program2, juce::sendNotificationSync);
        panel->programTypeBox()->setSelectedId(itemIdOf(panel->programTypeBox(), "Different Settings"),
                                             juce::sendNotificationSync);
        panel->programBox()->setSelectedId(itemIdOf(panel->programBox(), "Program 1"), juce::sendNotificationSync);
        const juce::String pedalItem = panel->stepBox(0)->getItemText(0);
        panel->programBox()->setSelectedId(program2, juce::sendNotificationSync);
        if (program2 == 0 || panel->stepBox(0)->getItemText(0) == pedalItem)
        {
            std::fprintf(stderr, "panel_bench: programs 1 and 2 do not show different step lists\n");
            status = 1;
        }
        else
        {
            benchmark::RunSpecifiedBenchmarks();
        }
        panel = nullptr;
        delete made;
        session.reset(); // shuts the MIDI layer down
        Vn::SetTimerFactory(nullptr);
    }
    benchmark::Shutdown();
    juce::File(folder).deleteRecursively();
    return status;
}
