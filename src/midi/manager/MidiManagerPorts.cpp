/*
 * Opens and closes the ports of the manager's input and output tables, sends bytes to the outputs
 * and passes errors to the control listeners. The open and close calls end in openDevice and
 * closeDevice, which look the entry up, work on its port object and tell the listeners before and
 * after. An open that has to wait is remembered in the entry's pending flag. Both send calls go
 * through sendToPort, which can note each accepting port in a receipt that DeliveryOf later
 * evaluates. The suspended flag holds back opening and sending alike.
 */
#include "MidiManager.h"

#include "EH.h"
#include "Exception.h"
#include "UString.h"

#include <algorithm>

namespace Vn
{

// The %d takes the rejected index; in the messages further down, %s takes the entry's name.
const KString SFIllegalMidiInDeviceID =
    UString::ResourceString("Internal error: illegal MIDI In device ID: %d");
const KString SFIllegalMidiOutDeviceID =
    UString::ResourceString("Internal error: illegal MIDI Out device ID: %d");
const KString SFInCouldNotBeOpened = UString::ResourceString("MIDI IN device \"%s\" could not be opened.");
const KString SFOutCouldNotBeOpened = UString::ResourceString("MIDI OUT device \"%s\" could not be opened.");
const KString SFOpenedInSuccess = UString::ResourceString("Opened MIDI IN: %s");
const KString SFOpenedOutSuccess = UString::ResourceString("Opened MIDI OUT: %s");
const KString SFClosedIn = UString::ResourceString("Closed MIDI IN: %s");
const KString SFClosedOut = UString::ResourceString("Closed MIDI OUT: %s");

// ---------------------------------------------------------------------------------------------
// opening and closing

void MidiManager::OpenInDevice(int index, MidiErrors errors)
{
    openDevice(index, 1, errors);
}

void MidiManager::OpenOutDevice(int index, MidiErrors errors)
{
    openDevice(index, 0, errors);
}

void MidiManager::Open(int index, MidiDirection direction, MidiErrors errors)
{
    openDevice(index, IsInputDirection(direction), errors);
}

void MidiManager::CloseInDevice(int index, MidiErrors errors, MidiClose mode)
{
    closeDevice(index, 1, errors, mode);
}

void MidiManager::CloseOutDevice(int index, MidiErrors errors, MidiClose mode)
{
    closeDevice(index, 0, errors, mode);
}

void MidiManager::Close(int index, MidiDirection direction, MidiErrors errors, MidiClose mode)
{
    closeDevice(index, IsInputDirection(direction), errors, mode);
}

// Only an index from 0 to tableCount - 1 yields an entry. With MidiErrors::Throw a bad index
// leaves through the exception in FireErrorEvent, so callers see nullptr only after the error went
// to the listeners, and then simply return.
MidiManagerDev* MidiManager::entryOrReport(int index, int isInput, MidiErrors errors)
{
    if (index >= 0 && index < tableCount(isInput))
        return tableEntry(isInput, index);
    FireErrorEvent(-1, isInput,
                   UString::FormatS1(isInput ? SFIllegalMidiInDeviceID : SFIllegalMidiOutDeviceID, index),
                   errors);
    return nullptr;
}

// Ends in one of three ways: the port is open and pending is 0, the request waits with pending at
// 1, or a failure is reported in the way errors asks for.
void MidiManager::openDevice(int index, int isInput, MidiErrors errors)
{
    MidiManagerDev* e = entryOrReport(index, isInput, errors);
    if (e == nullptr)
        return;
    if (suspended || !e->exists)
    {
        // Opened by the refresh after resuming or after the port's arrival.
        e->pending = 1;
        return;
    }

    int opened = 0;
    try
    {
        if (e->device == nullptr)
            e->CreateDevice();
        // Without a port object there is nothing to open, so the request waits as it does for an
        // absent port, and no error is reported.
        if (e->device == nullptr)
        {
            e->pending = 1;
            return;
        }
        e->lastError = KString();
        // Runs backwards and checks the count again because a callback may remove listeners. With
        // three listeners, if the one at 2 removes two of them, round 1 is skipped and round 0
        // still finds a valid item.
        for (int i = controlListeners.count() - 1; i >= 0; --i)
        {
            if (i < controlListeners.count())
                controlListeners.get(i)->OnBeforeOpenMidiDevice(index, isInput);
        }
        // A listener may have replaced the port object.
        if (e->device == nullptr)
            e->CreateDevice();
        if (e->device != nullptr)
            e->device->Open();
        if (isInput && e->device == nullptr)
            e->CreateDevice();
        // The entry's state decides about success, not the mere return of Open: a port that stayed
        // closed without throwing falls through to the report at the end.
        if (e->IsOpen())
        {
            // The input starts before pending is cleared and before listeners hear of the opening.
            // If Start throws, pending keeps its value and the handler below closes the port.
            if (TMidiInputBase* in = isInput ? dynamic_cast<TMidiInputBase*>(e->device) : nullptr)
                in->Start();
            e->pending = 0;
            const KString line =
                UString::FormatS1(isInput ? SFOpenedInSuccess : SFOpenedOutSuccess, e->GetName());
            for (int i = controlListeners.count() - 1; i >= 0; --i)
            {
                if (i >= controlListeners.count())
                    continue;
                MidiManagerDeviceControlListener* l = controlListeners.get(i);
                l->OnMidiStringMessage(index, isInput, line);
                l->OnAfterOpenMidiDevice(index, isInput);
            }
            opened = 1;
        }
    }
    catch (const Exception& ex)
    {
        // The text is stored before the rethrow, so the entry keeps the reason in both error
        // modes. Closing here matters for a port that did open but then failed in Start or in a
        // listener.
        e->lastError = KString(ex.what());
        if (e->device != nullptr)
            e->device->Close();
        if (errors == MidiErrors::Throw)
            throw;
        FireErrorEvent(index, isInput, e->lastError, MidiErrors::ToListeners);
        return;
    }
    // Outside the guard: this report is not a failure of the port, so lastError stays as it is.
    if (!opened)
        FireErrorEvent(
            index, isInput,
            UString::FormatS1(isInput ? SFInCouldNotBeOpened : SFOutCouldNotBeOpened, e->GetName()),
            errors);
}

void MidiManager::closeDevice(int index, int isInput, MidiErrors errors, MidiClose mode)
{
    MidiManagerDev* e = entryOrReport(index, isInput, errors);
    if (e == nullptr)
        return;
    // While suspended, an open port is closed only with EvenWhileSuspended.
    if ((!suspended || mode == MidiClose::EvenWhileSuspended) && e->IsOpen())
    {
        try
        {
            for (int i = controlListeners.count() - 1; i >= 0; --i)
            {
                if (i < controlListeners.count())
                    controlListeners.get(i)->OnBeforeCloseMidiDevice(index, isInput);
            }
            // Input is stopped while the port is still open, the reverse of the order in
            // openDevice.
            if (TMidiInputBase* in = isInput ? dynamic_cast<TMidiInputBase*>(e->device) : nullptr)
                in->Stop();
            if (e->device != nullptr)
                e->device->Close();
            const KString line = UString::FormatS1(isInput ? SFClosedIn : SFClosedOut, e->GetName());
            for (int i = controlListeners.count() - 1; i >= 0; --i)
            {
                if (i >= controlListeners.count())
                    continue;
                MidiManagerDeviceControlListener* l = controlListeners.get(i);
                l->OnMidiStringMessage(index, isInput, line);
                l->OnAfterCloseMidiDevice(index, isInput);
            }
        }
        catch (const Exception& ex)
        {
            if (errors == MidiErrors::Throw)
                throw;
            FireErrorEvent(index, isInput, KString(ex.what()), MidiErrors::ToListeners);
            return;
        }
    }
    // Also reached when the port was not open, so a close withdraws an open that was still
    // waiting. An exception above returns or leaves before this line.
    e->pending = 0;
}

// Outputs are closed before inputs.
void MidiManager::CloseAll(MidiClose mode)
{
    CloseAll(MidiDirection::Output, mode);
    CloseAll(MidiDirection::Input, mode);
}

// Does nothing when there is no manager. Errors go to the listeners so that one port failing to
// close does not keep the remaining ones from being closed.
void MidiManager::CloseAll(MidiDirection direction, MidiClose mode)
{
    if (inst == nullptr)
        return;
    for (int i = inst->tableCount(IsInputDirection(direction)) - 1; i >= 0; --i)
        inst->Close(i, direction, MidiErrors::ToListeners, mode);
}

// ---------------------------------------------------------------------------------------------
// sending

int MidiManager::sendToPort(TMidiDeviceBase* port, unsigned char* data, int length, MidiSendReceipt* receipt)
{
    // The cast gives null for a missing port object as well as for an input, and both count as not
    // accepted.
    TMidiOutputBase* out = dynamic_cast<TMidiOutputBase*>(port);
    if (out == nullptr || data == nullptr)
        return 0;
    out->SetSendSpeed(sendSpeed);
    int accepted = 0;
    // One to three bytes are packed into one number, first byte lowest: 90 3C 64 (hex) becomes
    // 0x643C90. Other lengths go to SendLong unchanged.
    if (length >= 1 && length <= 3)
    {
        unsigned int message = 0;
        for (int i = 0; i < length; ++i)
            message |= static_cast<unsigned int>(data[i]) << (8 * i);
        accepted = out->SendShort(message);
    }
    else
        accepted = out->SendLong(data, length);
    // Only accepted sends enter the receipt. Its lastByteAt is the maximum over the ports, so
    // after a send to several outputs it belongs to the one that finishes last.
    if (accepted && receipt != nullptr)
    {
        const MidiSendMark mark = out->LastSendMark();
        receipt->parts.push_back({out, mark});
        receipt->lastByteAt = std::max(receipt->lastByteAt, mark.lastByteAt);
    }
    return accepted;
}

// Returns 1 as soon as at least one open output accepted the message. The receipt is emptied
// first, so a suspended manager leaves no parts of an earlier send in it.
int MidiManager::SendMessageAllDevs(unsigned char* data, int length, MidiSendReceipt* receipt)
{
    if (receipt != nullptr)
        *receipt = MidiSendReceipt();
    if (suspended)
        return 0;
    int accepted = 0;
    for (int i = outDevs.count() - 1; i >= 0; --i)
    {
        MMDevOut* e = outDevs.get(i);
        if (!e->exists || !e->IsOpen())
            continue;
        if (sendToPort(e->device, data, length, receipt))
            accepted = 1;
    }
    return accepted;
}

// Needs a port object but, unlike SendMessageAllDevs, does not ask whether the port is open; the
// port's answer is returned as it is.
int MidiManager::SendMessage(int index, unsigned char* data, int length, MidiSendReceipt* receipt)
{
    if (receipt != nullptr)
        *receipt = MidiSendReceipt();
    if (index < 0 || index >= outDevs.count())
    {
        kassert(0);
        return 0;
    }
    MMDevOut* e = outDevs.get(index);
    if (suspended || e->device == nullptr)
        return 0;
    return sendToPort(e->device, data, length, receipt);
}

// One delivered part settles the answer, and otherwise a pending part outweighs lost ones: Lost
// and Pending give Pending. An empty receipt, or one whose ports have all left the table, gives
// Lost.
MidiDelivery MidiManager::DeliveryOf(const MidiSendReceipt& receipt)
{
    bool pending = false;
    for (const MidiSendReceipt::Part& part : receipt.parts)
    {
        // Only a port still in the table is asked; a new port at the address of a deleted one
        // has a connection of its own, which the mark does not match.
        TMidiOutputBase* out = nullptr;
        for (int i = 0; i < outDevs.count() && out == nullptr; ++i)
            if (outDevs.get(i)->device == part.device)
                out = dynamic_cast<TMidiOutputBase*>(outDevs.get(i)->device);
        if (out == nullptr)
            continue;
        const MidiDelivery d = out->DeliveryOf(part.mark);
        if (d == MidiDelivery::Delivered)
            return MidiDelivery::Delivered;
        if (d == MidiDelivery::Pending)
            pending = true;
    }
    return pending ? MidiDelivery::Pending : MidiDelivery::Lost;
}

// Limits percent to the range from MidiSendSpeedMin to MidiSendSpeedNormal. The ports get the new
// value with their next message, since sendToPort sets it before each send.
void MidiManager::SetSendSpeed(int percent)
{
    sendSpeed = std::min(std::max(percent, MidiSendSpeedMin), MidiSendSpeedNormal);
}

// ---------------------------------------------------------------------------------------------
// errors and port callbacks

void MidiManager::FireErrorEvent(int index, int isInput, const KString& message, MidiErrors errors)
{
    // In this mode the listeners are not told. The direction prefix is added only here; listeners
    // receive the direction as an argument instead.
    if (errors == MidiErrors::Throw)
        throw Exception(KString(isInput ? "MIDI IN: " : "MIDI OUT: ") + message);
    for (int i = controlListeners.count() - 1; i >= 0; --i)
    {
        if (i < controlListeners.count())
            controlListeners.get(i)->OnMidiErrorMessage(index, isInput, message);
    }
}

// Port objects report through here, so the error goes to the listeners and is not thrown back into
// the port. Without a device the index is -1 and the direction counts as output.
void MidiManager::OnMidiDeviceError(TMidiDeviceBase* device, const KString& message)
{
    const int index = device != nullptr ? device->ownerIndex : -1;
    const int isInput =
        device != nullptr && device->descriptor != nullptr && device->descriptor->isInput ? 1 : 0;
    FireErrorEvent(index, isInput, message, MidiErrors::ToListeners);
}

void MidiManager::OnMidiDeviceMessage(TMidiInputBase* /*device*/, unsigned long long /*timeStamp*/,
                                      unsigned char* /*data*/, int /*length*/)
{
    // Received input is not used by this program.
}

// An index outside the input table trips the assertion and is otherwise ignored.
void MidiManager::EnableInActiveSensing(int index, int on)
{
    if (index < 0 || index >= inDevs.count())
    {
        kassert(0);
        return;
    }
    inDevs.get(index)->SetActiveSensing(on);
}

void MidiManager::EnableInTimeCode(int index, int on)
{
    if (index < 0 || index >= inDevs.count())
    {
        kassert(0);
        return;
    }
    inDevs.get(index)->SetTimingClock(on);
}

// The client is created at the first call that finds a source and is then reused. A failed
// creation leaves notifyClient at 0, so the next call tries again. The 0 passed for watchChanges
// means that this client queues no port announcements.
MidiClientHandle MidiManager::getSharedMIDIClientRef()
{
    MidiPortChangeSource* source = GetPortChangeSource();
    if (notifyClient == 0 && source != nullptr)
    {
        MidiClientHandle client = 0;
        if (source->CreateClient(KString("Orvik's MIDI"), 0, &client) == 0)
            notifyClient = client;
    }
    return notifyClient;
}

} // namespace Vn
