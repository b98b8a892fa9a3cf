#pragma once

#include "JuceUtils.h"
#include "KList.h"
#include "MidiManager.h"
#include "TMidiAlias.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

class ComboBoxMidi;

// Told when the item a ComboBoxMidi shows as selected changes, whoever changed it (the user, a
// port that opened or closed, an alias that changed, a refresh of the list). Not owned by the box.
class ComboBoxMidiListener
{
public:
    virtual void OnComboBoxMidiChange(ComboBoxMidi* box) = 0;

protected:
    ~ComboBoxMidiListener() = default;
};

// A drop-down list of the MIDI ports of one direction that keeps itself up to date with the
// MidiManager's table: after the first refresh it holds "(none)" (item id -1), then one item per
// existing table entry in index order, with item id = table index + 1. Table indexes never change,
// so a port keeps its id while other ports come and go; ports that are not plugged in are left out.
//
// Alias mode (first constructor): the choice is remembered in the alias manager as the alias
// aliasName of the box's direction. Choosing a port opens it and closes every other port of the
// direction; choosing "(none)" closes them all. The box shows as selected only the port the alias
// names and only while that port is open, otherwise "(none)". Failures to open reach the user as
// error boxes.
//
// Plain mode (second constructor): the box only lists the ports and keeps the user's choice across
// refreshes as long as the chosen port is listed; nothing is opened or closed.
//
// Threads: lives on the message thread. A refresh asked for on another thread (the MidiManager's
// device-list notification) is moved to the message thread; several such requests before it runs
// give one rebuild. Selections made by the box itself never call comboBoxChanged.
//
// Life cycle: the constructor registers with MidiManager::instance() and
// TMidiAliasManager::instance() (creating them when needed). The box may outlive both: the
// destructor unregisters only from those that still exist.
class ComboBoxMidi : public juce::ComboBox,
                     public juce::ComboBox::Listener,
                     public Vn::TMidiDeviceListListener,
                     public Vn::MidiManagerDeviceControlListener,
                     public Vn::TMidiAliasChangeListener,
                     public Runnable
{
public:
    // Alias mode for the alias named aliasName.
    ComboBoxMidi(const juce::String& aliasName, bool isInput);
    // Plain mode; name is not used.
    ComboBoxMidi(bool isInput, juce::String name);
    ~ComboBoxMidi() override;

    ComboBoxMidi(const ComboBoxMidi&) = delete;
    ComboBoxMidi& operator=(const ComboBoxMidi&) = delete;

    // Listeners are told in registration order; a listener is registered once.
    void addMidiListener(ComboBoxMidiListener* l);
    void removeMidiListener(ComboBoxMidiListener* l);

    // The manager's entry of the selected item, or null for "(none)" and for nothing selected.
    Vn::MidiManagerDev* getSelectedDevice();
    // Rebuilds the items: now on the message thread (ignored while a rebuild runs), later from any
    // other thread.
    void refresh();
    // Tells the listeners when the selected id differs from the one they were last told about.
    void checkForChange();

    // Same as refresh().
    void OnMidiDeviceListChanged() override;
    void OnMidiAliasListChanged() override;
    // An open or close of the box's direction updates the shown selection.
    void OnAfterOpenMidiDevice(int index, int eventIsInput) override;
    void OnAfterCloseMidiDevice(int index, int eventIsInput) override;
    // The deferred refresh (message thread).
    void run(void* param, int value) override;
    // The user chose an item: in alias mode the alias names the chosen port (or none), the chosen
    // port is opened and the others are closed.
    void comboBoxChanged(juce::ComboBox* box) override;

private:
    // The part both constructors share.
    void setUp();
    // Rebuilds the items and selects again, under the message manager's lock.
    void refreshImpl();
    // Alias mode: shows the port the alias names when it is open, else "(none)"; then the report.
    // Plain mode: only the report.
    void selectCurrentDev();
    Vn::TAliasType aliasType() const;

    bool isInput;
    bool useAlias;
    juce::String aliasName;
    // Set by the thread that posts a deferred refresh, cleared on the message thread when it runs.
    std::atomic<bool> refreshPending;
    bool inRefresh;
    Vn::KList<ComboBoxMidiListener*> midiListeners; // not owned
    int lastSelectedId;

    // A deferred refresh holds a weak reference to this: one that arrives after the box was
    // deleted does nothing.
    class DeferredRefresh;
    std::shared_ptr<ComboBoxMidi*> self;
};
