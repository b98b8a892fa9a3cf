#include "TorvexSession.h"

#include "AppPaths.h"
#include "FileUtils.h"
#include "MidiManager.h"
#include "MidiService.h"
#include "OrvikSystem.h"
#include "TIniFile.h"
#include "TMidiAliasManager.h"
#include "TTimer.h"

#include <algorithm>
#include <vector>

TorvexSession::TorvexSession() : settingsPath(AppPaths::getSettingsFilePath())
{
    // Also creates the MIDI manager, which from now on reads and writes its settings sections.
    Vn::MidiManager::instance()->iniFileEnabled = 1;
}

TorvexSession::~TorvexSession()
{
    pendingSends.clear(); // their reports would reach a window that has gone
    Vn::OrvikSystem::shutdown();
}

std::unique_ptr<Vn::TIniFile> TorvexSession::readSettings()
{
    // A run killed while writing the settings left its temporary file in the settings folder.
    Vn::RemoveLeftoverTempFiles(settingsPath);
    auto ini = std::make_unique<Vn::TIniFile>(settingsPath);
    ini->ReadFromFileNoException();
    Vn::MidiManager::instance()->loadFromIniFile(*ini);
    Vn::TMidiAliasManager::instance()->loadFromIniFile(*ini);
    return ini;
}

void TorvexSession::writeSettings(const std::function<void(Vn::TIniFile&)>& writeOwn)
{
    Vn::TIniFile ini(settingsPath);
    ini.ReadFromFileNoException();
    if (writeOwn)
        writeOwn(ini);
    Vn::MidiManager::instance()->saveToIniFile(ini);
    Vn::TMidiAliasManager::instance()->saveToIniFile(ini);
    ini.WriteToFile();
}

void TorvexSession::startMidi()
{
    Vn::MidiManager* manager = Vn::MidiManager::instance();
    manager->RefreshDevList(Vn::MidiRefresh::IfChanged, Vn::MidiRefreshNotice::TellListeners);
    manager->SetSuspended(0);
}

// One send waiting for its last byte to leave: asks the manager what became of it at the time
// the last byte leaves, then every few milliseconds while the bytes still wait, and reports once.
class TorvexSession::PendingSend final : private Vn::TTimerListener
{
public:
    PendingSend(const Vn::MidiSendReceipt& r, std::function<void(int)> d) : receipt(r), done(std::move(d))
    {
        deadline = receipt.lastByteAt + (Vn::MidiTimeStamp)kDeliveryGraceMs * kNanosPerMilli;
        timer.reset(Vn::CreateTimer(this, Vn::KString()));
        schedule();
    }

    bool finished() const { return !done; }

private:
    static constexpr Vn::MidiTimeStamp kNanosPerMilli = 1000000;
    // How often a send whose time has come is asked again while its bytes still wait.
    static constexpr int kRecheckMs = 5;

    void schedule()
    {
        const Vn::MidiTimeStamp now = Vn::GetMidiService().GetCurrentHostTime();
        const Vn::MidiTimeStamp left = receipt.lastByteAt > now ? receipt.lastByteAt - now : 0;
        timer->SetInterval(std::max(kRecheckMs, (int)(left / kNanosPerMilli) + 1));
        timer->SetEnabled(1);
    }

    void OnTimer() override
    {
        timer->SetEnabled(0);
        const Vn::MidiDelivery delivery = Vn::MidiManager::instance()->DeliveryOf(receipt);
        if (delivery == Vn::MidiDelivery::Pending && Vn::GetMidiService().GetCurrentHostTime() < deadline)
        {
            schedule();
            return;
        }
        std::function<void(int)> report = std::move(done);
        done = nullptr;
        report(delivery == Vn::MidiDelivery::Delivered ? 1 : 0);
    }

    Vn::MidiSendReceipt receipt;
    std::function<void(int)> done;
    Vn::MidiTimeStamp deadline = 0;
    std::unique_ptr<Vn::TTimer> timer;
};

void TorvexSession::sendDump(const uint8_t* data, int length, int speedPercent, std::function<void(int)> done)
{
    pendingSends.erase(std::remove_if(pendingSends.begin(), pendingSends.end(),
                                      [](const std::unique_ptr<PendingSend>& p) { return p->finished(); }),
                       pendingSends.end());
    Vn::MidiManager* manager = Vn::MidiManager::instance();
    manager->SetSendSpeed(speedPercent);
    // The manager sends from a buffer of its caller's; it may not change it, but takes no const.
    std::vector<uint8_t> bytes(data, data + length);
    Vn::MidiSendReceipt receipt;
    if (manager->SendMessageAllDevs(bytes.data(), length, &receipt) == 0)
    {
        done(0);
        return;
    }
    pendingSends.push_back(std::make_unique<PendingSend>(receipt, std::move(done)));
}
