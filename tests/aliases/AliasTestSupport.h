#pragma once

// Test helpers for the alias manager, the router and the manager's alias binding: fresh singletons
// per test, counting listeners and ini files built from text.

#include "MidiManagerTestSupport.h"

#include "TIniFile.h"
#include "TMidiAliasManager.h"
#include "TMidiRouter.h"

#include <gtest/gtest.h>

#include <string>

namespace Vn
{

// The program makes each singleton once; tests need fresh ones.
class TMidiAliasManagerTestAccess
{
public:
    // Deletes the alias manager, if any, and allows instance() to make a new one.
    static void destroy()
    {
        delete TMidiAliasManager::inst;
        TMidiAliasManager::hadAlreadyBeenDestroyed = 0;
    }
    static int wasDestroyed() { return TMidiAliasManager::hadAlreadyBeenDestroyed; }
    static void clearDestroyed() { TMidiAliasManager::hadAlreadyBeenDestroyed = 0; }
};

class TMidiRouterTestAccess
{
public:
    // Deletes the router, if any, and allows instance() to make a new one.
    static void destroy()
    {
        delete TMidiRouter::inst;
        TMidiRouter::hadAlreadyBeenDestroyed = 0;
    }
    static int wasDestroyed() { return TMidiRouter::hadAlreadyBeenDestroyed; }
    static void clearDestroyed() { TMidiRouter::hadAlreadyBeenDestroyed = 0; }
};

// Deletes all three singletons and clears their re-creation guards.
inline void destroyAliasSingletons()
{
    TMidiRouterTestAccess::destroy();
    TMidiAliasManagerTestAccess::destroy();
    MidiManagerTestAccess::destroy();
}

class CountingAliasListener final : public TMidiAliasChangeListener
{
public:
    void OnMidiAliasListChanged() override { ++calls; }
    int calls = 0;
};

class CountingRouteListener final : public TMidiRouteChangeListener
{
public:
    void OnMidiRouteListChanged() override { ++calls; }
    int calls = 0;
};

// An ini file held in memory, read from text.
inline TIniFile iniFrom(const std::string& text)
{
    TIniFile ini(KString("unused.kvps"));
    ini.ReadFromBuffer(text.c_str(), static_cast<int>(text.size()));
    return ini;
}

// The value of key in section, or "<missing>".
inline std::string valueOf(TIniFile& ini, const char* section, const std::string& key)
{
    if (!ini.ValueExists(KString(section), KString(key.c_str())))
        return "<missing>";
    return ini.ReadString(KString(section), KString(key.c_str()), KString()).c_str();
}

// Fresh singletons per test: a suspended manager (which makes the alias manager and the router)
// and one fake factory of the machine's type, added but not yet read.
class AliasFixture : public MidiManagerFixture
{
protected:
    void SetUp() override
    {
        destroyAliasSingletons();
        MidiManagerFixture::SetUp();
        aliases = TMidiAliasManager::instance();
        router = TMidiRouter::instance();
    }
    void TearDown() override
    {
        TMidiRouterTestAccess::destroy();
        TMidiAliasManagerTestAccess::destroy();
        MidiManagerFixture::TearDown();
    }

    TMidiAliasManager* aliases = nullptr;
    TMidiRouter* router = nullptr;
};

} // namespace Vn
