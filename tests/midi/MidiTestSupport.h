#pragma once

// Test helpers for the MIDI backend: a fresh virtual MIDI service per test, a fresh factory
// singleton, and a data listener that records what an input delivers.

#include "MidiServiceFactory.h"
#include "MidiService.h"
#include "TMidiDeviceBase.h"
#include "VirtualMidiService.h"

#include <mutex>
#include <vector>

namespace Vn
{

// The program makes the factory once; tests need a fresh one each.
class MidiServiceFactoryTestAccess
{
public:
    // Deletes the factory, if any, and allows instance() to make a new one.
    static void reset()
    {
        delete MidiServiceFactory::inst;
        MidiServiceFactory::hadAlreadyBeenDestroyed = 0;
    }
    static int wasDestroyed() { return MidiServiceFactory::hadAlreadyBeenDestroyed; }
};

// A fresh VirtualMidiService installed as the process's MIDI service for the lifetime of the
// scope; the previous service comes back at its end. Close every port opened on it first.
class VirtualMidiServiceScope
{
public:
    VirtualMidiServiceScope() : previous(SetMidiService(&service)) {}
    ~VirtualMidiServiceScope() { SetMidiService(previous); }

    VirtualMidiServiceScope(const VirtualMidiServiceScope&) = delete;
    VirtualMidiServiceScope& operator=(const VirtualMidiServiceScope&) = delete;

    VirtualMidiService service;

private:
    MidiService* previous;
};

// One message as an input delivered it.
struct RecordedMidiMessage
{
    TMidiInputBase* device;
    unsigned long long timeStamp;
    std::vector<unsigned char> bytes;
};

// Records every message it is given, from whatever thread; read it after the service's Flush().
class RecordingDataListener final : public TMidiDeviceDataListener
{
public:
    void OnMidiDeviceMessage(TMidiInputBase* device, unsigned long long timeStamp, unsigned char* data,
                             int length) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(
            RecordedMidiMessage{device, timeStamp, std::vector<unsigned char>(data, data + length)});
    }

    std::vector<RecordedMidiMessage> messages() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }

private:
    mutable std::mutex mutex;
    std::vector<RecordedMidiMessage> received;
};

} // namespace Vn
