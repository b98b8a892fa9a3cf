#include "TorvexSession.h"

#include "AppPaths.h"
#include "FileUtils.h"
#include "MidiManager.h"
#include "OrvikSystem.h"
#include "TIniFile.h"
#include "TMidiAliasManager.h"

#include <vector>

TorvexSession::TorvexSession() : settingsPath(AppPaths::getSettingsFilePath())
{
    // Also creates the MIDI manager, which from now on reads and writes its settings sections.
    Vn::MidiManager::instance()->iniFileEnabled = 1;
}

TorvexSession::~TorvexSession()
{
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

void TorvexSession::sendDump(const uint8_t* data, int length, const std::function<void(int)>& done)
{
    // The manager sends from a buffer of its caller's; it may not change it, but takes no const.
    std::vector<uint8_t> bytes(data, data + length);
    const int sent = Vn::MidiManager::instance()->SendMessageAllDevs(bytes.data(), length);
    done(sent != 0 ? 1 : 0);
}
