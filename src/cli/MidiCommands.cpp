#include "CliSupport.h"
#include "Commands.h"

#include "Exception.h"
#include "KTime.h"
#include "MidiManager.h"
#include "MidiService.h"
#include "OrvikSystem.h"
#include "StringUtils.h"
#include "TorvexDumpModel.h"
#include "TorvexEditor.h"
#include "TorvexTexts.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    "Exit status: 0 listed, 2 wrong usage, 4 the ALSA sequencer is not available.\n";

constexpr const char* kSendHelp =
    "Usage: torvex-midi5-cli send FILE.syx [--port NAME] [--speed PERCENT] [--no-wait]\n"
    "Sends the dump to the device as the editor's SEND does, paced at MIDI wire speed, and\n"
    "returns only once all its bytes have left. NAME is a name that 'ports' shows, or an ALSA\n"
    "address CLIENT:PORT as 'aconnect -l' shows it; without --port the port the editor\n"
    "remembers. --speed sends slower, at PERCENT of the wire speed (10 to 100; 50 takes twice\n"
    "as long), for an interface that drops bytes or a device that shows garbage or ignores the\n"
    "dump; without it the speed the editor remembers (normal unless chosen there). Then waits\n"
    "the 6 seconds the device needs to store the settings, counted from the last byte, so that\n"
    "a next send cannot overrun it (--no-wait skips this). FILE.syx \"-\" is standard input.\n"
    "Exit status: 0 sent, 2 wrong usage, 3 the file cannot be read or is not a valid dump,\n"
    "4 the ALSA sequencer is not available, no port given and none remembered, no such port,\n"
    "or the port refused the dump or went away before its last byte had left.\n";

// Scheduled bytes leave on the first tick of the sequencer's queue at or after their time (1 ms
// ticks); the wait covers that tick.
constexpr Vn::MidiTimeStamp kQueueTickNanos = 2000000;
// How often the port is looked for while the bytes leave.
constexpr unsigned int kPresencePollMs = 10;
// How long after the last byte's time the bytes may still wait on the sequencer's queue (a busy
// machine) before the send counts as failed.
constexpr unsigned int kDeliveryGraceMs = 2000;

constexpr double kNanosPerMilli = 1e6;

// What to do about a MIDI service that cannot be used, by its error: a missing sequencer device
// (module not loaded) or one the user may not open (not in its group), as the user guide says.
constexpr const char* kLoadSequencerHint =
    "Load the sequencer with 'sudo modprobe snd-seq' (the device /dev/snd/seq is missing).\n";
constexpr const char* kSequencerGroupHint =
    "Add yourself to the group 'audio' with 'sudo adduser $USER audio', then log out and in again.\n";

// Prints why the machine's MIDI service cannot be used and what to do; false then.
bool midiServiceAvailable()
{
    Vn::MidiService& service = Vn::GetMidiService();
    const int err = service.Availability();
    if (err == 0)
        return true;
    KString reason;
    if (service.ErrorText(err, reason) != 0)
        reason = KString(std::strerror(-err));
    std::fprintf(stderr, "The ALSA sequencer is not available: %s.\n", reason.c_str());
    if (err != -EACCES && err != -EPERM)
        std::fputs(kLoadSequencerHint, stderr);
    if (err != -ENOENT)
        std::fputs(kSequencerGroupHint, stderr);
    return false;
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
    m->RefreshDevList(Vn::MidiRefresh::Forced, Vn::MidiRefreshNotice::Quiet);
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

// For a send that names no port when the editor remembers none: the ports to choose from and how.
void explainPortChoice(MidiManager* m, const std::string& file)
{
    const std::vector<MidiManagerDev*> ports = existingPorts(m, 0);
    std::fputs("No MIDI output port given, and the editor remembers none.\n", stderr);
    if (ports.empty())
    {
        std::fputs("There is no MIDI output port now: connect the MIDI interface and switch it on "
                   "('torvex-midi5-cli ports' lists the ports).\n",
                   stderr);
        return;
    }
    std::fputs("Output ports:\n", stderr);
    for (MidiManagerDev* e : ports)
        std::fprintf(stderr, "  %s\n", e->GetName().c_str());
    std::fprintf(stderr, "Choose one with --port NAME, for example:\n  torvex-midi5-cli send %s --port \"%s\"\n",
                 file.c_str(), ports[0]->GetName().c_str());
}

std::string portList(MidiManager* m)
{
    std::string list;
    for (MidiManagerDev* e : existingPorts(m, 0))
        list += std::string(list.empty() ? "\"" : ", \"") + e->GetName().c_str() + "\"";
    return list.empty() ? "none" : list;
}

// The device's store time, with a countdown on a terminal. Written to a file or a pipe (a log),
// a countdown would be a line of carriage returns: there it says when it starts and ends.
void waitForDevice()
{
    const bool terminal = isatty(STDOUT_FILENO) != 0 && isatty(STDERR_FILENO) != 0;
    const unsigned int seconds = TorvexDumpModel::StoreTimeMs / 1000;
    if (!terminal)
    {
        std::fprintf(stderr, "%s %u s while the device stores the settings\n", TorvexTexts::WaitingText, seconds);
        std::fflush(stderr);
        Vn::sleepMillis(TorvexDumpModel::StoreTimeMs);
        std::fprintf(stderr, "%s done\n", TorvexTexts::WaitingText);
        return;
    }
    for (unsigned int left = seconds; left > 0; --left)
    {
        std::fprintf(stderr, "\r%s %u s ", TorvexTexts::WaitingText, left);
        std::fflush(stderr);
        Vn::sleepMillis(1000);
    }
    std::fprintf(stderr, "\r%s done\n", TorvexTexts::WaitingText);
}

int runPorts(const Invocation& args)
{
    const int isInput = args.inputs ? 1 : 0;
    if (!midiServiceAvailable())
        return ExitMidi;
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

// --speed PERCENT: a whole number from 10 to 100; -1 for anything else.
int parseSpeed(const std::string& text)
{
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int percent = std::atoi(text.c_str());
    return percent >= Vn::TorvexEditor::SendSpeedMin && percent <= Vn::TorvexEditor::SendSpeedNormal ? percent : -1;
}

void reportWentAway(const std::string& portName)
{
    std::fprintf(stderr,
                 "MIDI OUT device \"%s\" went away during the send: the device may not have "
                 "received all the settings.\n",
                 portName.c_str());
}

int runSend(const Invocation& args)
{
    int speed = Vn::TorvexEditor::SendSpeedNormal;
    if (!args.speed.empty())
    {
        speed = parseSpeed(args.speed);
        if (speed < 0)
            return usageError("send", "--speed takes a whole percent of the wire speed from 10 to 100, not " +
                                          args.speed);
    }
    else
        speed = rememberedSendSpeed();
    uint8_t dump[TorvexDumpModel::DumpSize];
    std::string message;
    if (readDump(args.operands[0], dump, message) != ReadResult::Ok)
        return fileFailure(message);
    if (!midiServiceAvailable())
        return ExitMidi;

    MidiSession session;
    MidiManager* m = session.manager;
    const std::string name = args.hasPort ? args.port : rememberedOutputPort();
    refresh(m);
    if (name.empty() && !args.hasPort)
    {
        explainPortChoice(m, args.operands[0]);
        return ExitMidi;
    }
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
        m->Open(index, Vn::MidiDirection::Output, Vn::MidiErrors::Throw);
    }
    catch (const Vn::Exception& e)
    {
        std::fprintf(stderr, "%s\n", e.what());
        return ExitMidi;
    }

    Vn::MidiService& service = Vn::GetMidiService();
    m->SetSendSpeed(speed);
    const Vn::MidiTimeStamp start = service.GetCurrentHostTime();
    Vn::MidiSendReceipt receipt;
    if (m->SendMessage(index, dump, TorvexDumpModel::DumpSize, &receipt) == 0)
    {
        std::fprintf(stderr, "%s\n", TorvexTexts::SendError);
        return ExitMidi;
    }
    // The manager's send returns once the port has scheduled the bytes at the send speed; the
    // receipt tells when the last of them leaves. Exiting before that could cut the dump off.
    const Vn::MidiTimeStamp leaves = std::max(start, receipt.lastByteAt) + kQueueTickNanos;
    for (;;)
    {
        const Vn::MidiTimeStamp now = service.GetCurrentHostTime();
        if (now >= leaves)
            break;
        const Vn::MidiTimeStamp left = (leaves - now) / 1000000u + 1;
        Vn::sleepMillis((unsigned int)std::min<Vn::MidiTimeStamp>(left, kPresencePollMs));
        m->RefreshDevList(Vn::MidiRefresh::IfChanged, Vn::MidiRefreshNotice::Quiet);
        if (!entry->Exists())
        {
            reportWentAway(portName);
            return ExitMidi;
        }
    }
    // The port's connection tells whether the destination was there all along, also when it went
    // and came back between two looks, and whether the sequencer's queue still holds bytes.
    Vn::MidiDelivery delivery = m->DeliveryOf(receipt);
    const Vn::MidiTimeStamp deadline = leaves + (Vn::MidiTimeStamp)kDeliveryGraceMs * 1000000u;
    while (delivery == Vn::MidiDelivery::Pending && service.GetCurrentHostTime() < deadline)
    {
        Vn::sleepMillis(1);
        delivery = m->DeliveryOf(receipt);
    }
    if (delivery == Vn::MidiDelivery::Lost)
    {
        reportWentAway(portName);
        return ExitMidi;
    }
    if (delivery == Vn::MidiDelivery::Pending)
    {
        std::fprintf(stderr, "The dump had not left for MIDI OUT device \"%s\" %u ms after its time.\n",
                     portName.c_str(), kDeliveryGraceMs);
        return ExitMidi;
    }
    const double tookMs = (double)(service.GetCurrentHostTime() - start) / kNanosPerMilli;
    m->Close(index, Vn::MidiDirection::Output, Vn::MidiErrors::ToListeners, Vn::MidiClose::EvenWhileSuspended);
    if (speed == Vn::TorvexEditor::SendSpeedNormal)
        std::printf("Sent %d bytes to \"%s\" in %.1f ms.\n", TorvexDumpModel::DumpSize, portName.c_str(), tookMs);
    else
        std::printf("Sent %d bytes to \"%s\" in %.1f ms at %d%% speed.\n", TorvexDumpModel::DumpSize,
                    portName.c_str(), tookMs, speed);
    // Said now, before the wait; a failure counts when the command ends.
    flushOutput();
    if (!args.noWait)
        waitForDevice();
    return ExitOk;
}

} // namespace

const Command PortsCommand = {"ports", kPortsHelp, OptionInputs, 0, 0, nullptr, runPorts};
const Command SendCommand = {"send",  kSendHelp, OptionPort | OptionSpeed | OptionNoWait, 1, 1,
                             "give exactly one dump file", runSend};

} // namespace TorvexCli
