#include "CliSupport.h"
#include "Commands.h"

#include "Exception.h"
#include "KTime.h"
#include "MidiManager.h"
#include "MidiPortMac.h"
#include "MidiService.h"
#include "OrvikSystem.h"
#include "StringUtils.h"
#include "TorvexDumpModel.h"
#include "TorvexTexts.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace TorvexCli
{

using Vn::KString;
using Vn::MidiManager;
using Vn::MidiManagerDev;
using Vn::TorvexDumpModel;

namespace
{

constexpr const char* kPortsHelp =
    "Usage: torvex-midi5-cli ports [--inputs]\n"
    "Lists the MIDI output ports (with --inputs the input ports) by the names the editor's port\n"
    "selector shows, one a line. The port the editor remembers is marked \"* \", the others are\n"
    "indented by two blanks.\n"
    "Exit status: 0 listed, 2 wrong usage.\n";

constexpr const char* kSendHelp =
    "Usage: torvex-midi5-cli send FILE.syx [--port NAME] [--no-wait]\n"
    "Sends the dump to the device as the editor's SEND does, paced at MIDI wire speed, and\n"
    "returns only once all its bytes have left. NAME is a name that 'ports' shows, or an ALSA\n"
    "address CLIENT:PORT as 'aconnect -l' shows it; without --port the port the editor\n"
    "remembers. Then waits the 6 seconds the device needs to store the settings, so that a next\n"
    "send cannot overrun it (--no-wait skips this).\n"
    "Exit status: 0 sent, 2 wrong usage, 3 the file cannot be read or is not a valid dump,\n"
    "4 no such port, or the port refused the dump or went away during the send.\n";

// The device needs this long to store a dump (the editor blocks its SEND as long).
constexpr unsigned int kDeviceStoreMs = 6000;
// Scheduled bytes leave on the first tick of the sequencer's queue at or after their time (1 ms
// ticks); the wait covers that tick.
constexpr Vn::MidiTimeStamp kQueueTickNanos = 2000000;
// How often the port is looked for while the bytes leave.
constexpr unsigned int kPresencePollMs = 10;

constexpr double kNanosPerMilli = 1e6;

bool wantsHelp(const Args& args, const char* help)
{
    if (!args.has("--help"))
        return false;
    std::fputs(help, stdout);
    return true;
}

// Deletes the MIDI layer's singletons (closing what is open) when a command ends.
struct MidiSession
{
    MidiSession() { manager = MidiManager::instance(); }
    ~MidiSession() { Vn::OrvikSystem::shutdown(); }
    MidiManager* manager;
};

// Fills the manager's tables from the machine's ports.
void refresh(MidiManager* m)
{
    m->RefreshDevList(1, 0, 0);
}

std::vector<MidiManagerDev*> existingPorts(MidiManager* m, int isInput)
{
    std::vector<MidiManagerDev*> ports;
    const int n = m->GetDevCount(isInput);
    for (int i = 0; i < n; ++i)
    {
        MidiManagerDev* e = m->GetDevDescriptor(i, isInput);
        if (e != nullptr && e->Exists())
            ports.push_back(e);
    }
    return ports;
}

// "CLIENT:PORT" in decimal.
bool parseAlsaAddress(const std::string& text, int& client, int& port)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size() || text.size() > 7)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != colon && (text[i] < '0' || text[i] > '9'))
            return false;
    client = std::atoi(text.substr(0, colon).c_str());
    port = std::atoi(text.substr(colon + 1).c_str());
    return client < 256 && port < 256;
}

// The output entry for a name the user gave: the name the port selector shows, or the ALSA
// address, which the sequencer service gives a port as its interface id (0x01CCCCPP packed as
// 0x01000000 | client << 8 | port).
MidiManagerDev* findOutput(MidiManager* m, const std::string& name)
{
    const std::vector<MidiManagerDev*> ports = existingPorts(m, 0);
    for (MidiManagerDev* e : ports)
        if (name == e->GetName().c_str())
            return e;
    int client = 0;
    int port = 0;
    if (!parseAlsaAddress(name, client, port))
        return nullptr;
    const KString id = Vn::IntToHexLen(0x01000000 | (client << 8) | port, 8, 8);
    for (MidiManagerDev* e : ports)
        if (e->descriptor->interface == id)
            return e;
    return nullptr;
}

std::string portList(MidiManager* m)
{
    std::string list;
    for (MidiManagerDev* e : existingPorts(m, 0))
        list += std::string(list.empty() ? "\"" : ", \"") + e->GetName().c_str() + "\"";
    return list.empty() ? "none" : list;
}

void waitForDevice(bool terminal)
{
    if (!terminal)
    {
        Vn::sleepMillis(kDeviceStoreMs);
        return;
    }
    for (unsigned int left = kDeviceStoreMs / 1000; left > 0; --left)
    {
        std::fprintf(stderr, "\r%s %u s ", TorvexTexts::WaitingText, left);
        std::fflush(stderr);
        Vn::sleepMillis(1000);
    }
    std::fprintf(stderr, "\r%s done\n", TorvexTexts::WaitingText);
}

} // namespace

int runPorts(int argc, char** argv, int first)
{
    const Args args = parseArgs(argc, argv, first, {"--inputs"}, {});
    if (wantsHelp(args, kPortsHelp))
        return ExitOk;
    if (!args.error.empty())
        return usageError("ports", args.error);
    if (!args.operands.empty())
        return usageError("ports", "unexpected argument " + args.operands[0]);
    const int isInput = args.has("--inputs") ? 1 : 0;

    MidiSession session;
    // The editor remembers an output only.
    const std::string remembered = isInput ? std::string() : rememberedOutputPort();
    refresh(session.manager);
    for (MidiManagerDev* e : existingPorts(session.manager, isInput))
    {
        const std::string name = e->GetName().c_str();
        std::printf("%s%s\n", !remembered.empty() && name == remembered ? "* " : "  ", name.c_str());
    }
    return ExitOk;
}

int runSend(int argc, char** argv, int first)
{
    const Args args = parseArgs(argc, argv, first, {"--no-wait"}, {"--port"});
    if (wantsHelp(args, kSendHelp))
        return ExitOk;
    if (!args.error.empty())
        return usageError("send", args.error);
    if (args.operands.size() != 1)
        return usageError("send", "give exactly one dump file");

    uint8_t dump[TorvexDumpModel::DumpSize];
    std::string message;
    if (!readDump(args.operands[0], dump, message))
    {
        std::fprintf(stderr, "%s\n", message.c_str());
        return ExitBadFile;
    }

    MidiSession session;
    MidiManager* m = session.manager;
    std::string name = args.value("--port");
    if (!args.has("--port"))
    {
        name = rememberedOutputPort();
        if (name.empty())
        {
            std::fprintf(stderr,
                         "No MIDI output port given, and the editor remembers none: name one with --port "
                         "(see 'torvex-midi5-cli ports').\n");
            return ExitMidi;
        }
    }
    refresh(m);
    MidiManagerDev* entry = findOutput(m, name);
    if (entry == nullptr)
    {
        std::fprintf(stderr, "MIDI OUT device \"%s\" not found. Output ports: %s.\n", name.c_str(),
                     portList(m).c_str());
        return ExitMidi;
    }
    const int index = entry->GetIndex();
    const std::string portName = entry->GetName().c_str();
    m->SetSuspended(0);
    try
    {
        m->Open(index, 0, 1);
    }
    catch (const Vn::Exception& e)
    {
        std::fprintf(stderr, "%s\n", e.what());
        return ExitMidi;
    }

    Vn::MidiService& service = Vn::GetMidiService();
    const Vn::MidiTimeStamp start = service.GetCurrentHostTime();
    if (m->SendMessage(index, dump, TorvexDumpModel::DumpSize) == 0)
    {
        std::fprintf(stderr, "%s\n", TorvexTexts::SendError);
        return ExitMidi;
    }
    // The manager's send returns once the port has scheduled the bytes at wire speed; the port
    // knows when the last of them leaves. Exiting before that could cut the dump off.
    Vn::MidiTimeStamp leaves = start + (Vn::MidiTimeStamp)TorvexDumpModel::DumpSize * 320000u;
    if (auto* port = dynamic_cast<Vn::TMidiOutputMac*>(m->GetMidiOutputByIndex(index)))
        leaves = port->nextSendTime;
    leaves += kQueueTickNanos;
    for (;;)
    {
        const Vn::MidiTimeStamp now = service.GetCurrentHostTime();
        if (now >= leaves)
            break;
        const Vn::MidiTimeStamp left = (leaves - now) / 1000000u + 1;
        Vn::sleepMillis((unsigned int)std::min<Vn::MidiTimeStamp>(left, kPresencePollMs));
        m->RefreshDevList(0, 0, 0);
        if (!entry->Exists())
        {
            std::fprintf(stderr,
                         "MIDI OUT device \"%s\" went away during the send: the device may not have "
                         "received all the settings.\n",
                         portName.c_str());
            return ExitMidi;
        }
    }
    const double tookMs = (double)(service.GetCurrentHostTime() - start) / kNanosPerMilli;
    m->Close(index, 0, 0, 1);
    std::printf("Sent %d bytes to \"%s\" in %.1f ms.\n", TorvexDumpModel::DumpSize, portName.c_str(), tookMs);
    std::fflush(stdout);
    if (!args.has("--no-wait"))
        waitForDevice(isatty(STDERR_FILENO) != 0);
    return ExitOk;
}

} // namespace TorvexCli
