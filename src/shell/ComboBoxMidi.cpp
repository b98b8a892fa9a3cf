#include "ComboBoxMidi.h"

#include "Exception.h"
#include "TMidiAliasManager.h"
#include "UString.h"

using Vn::JuceStringFrom;
using Vn::KString;
using Vn::MidiManager;
using Vn::MidiManagerDev;
using Vn::StringFrom;
using Vn::TMidiAliasManager;

namespace
{

const char* const kNoneText = "(none)";
const char* const kNoDevicesText = "(no devices available)";
const char* const kOpenErrorFormat = "Error opening MIDI device '%s':\n%s";
const char* const kNotPluggedInText = "Device is not plugged in. It will be used after plugging it in.";
const char* const kChoiceErrorPrefix = "Error opening MIDI device: ";

constexpr int kNoneId = -1;
// Matches no item, so that the first report always happens.
constexpr int kNothingReported = -10;

} // namespace

// Posted by refresh() from a thread other than the message thread. JuceUtils::invokeLater needs
// its runnable alive until it runs, and the box may be deleted before that: this small object
// lives until then instead and forwards to the box only if the box still exists.
class ComboBoxMidi::DeferredRefresh final : public Runnable
{
public:
    explicit DeferredRefresh(const std::shared_ptr<ComboBoxMidi*>& box) : box(box) {}

    void run(void* param, int value) override
    {
        if (std::shared_ptr<ComboBoxMidi*> b = box.lock())
            (*b)->run(param, value);
        delete this;
    }

private:
    std::weak_ptr<ComboBoxMidi*> box;
};

ComboBoxMidi::ComboBoxMidi(const juce::String& aliasName_, bool isInput_)
    : juce::ComboBox(juce::String("ComboBox MIDI ") + (isInput_ ? "IN" : "OUT")), isInput(isInput_),
      useAlias(true), aliasName(aliasName_), refreshPending(false), inRefresh(false),
      lastSelectedId(kNothingReported), self(std::make_shared<ComboBoxMidi*>(this))
{
    setUp();
}

ComboBoxMidi::ComboBoxMidi(bool isInput_, juce::String /*name*/)
    : juce::ComboBox(juce::String("ComboBox MIDI ") + (isInput_ ? "IN" : "OUT")), isInput(isInput_),
      useAlias(false), aliasName(), refreshPending(false), inRefresh(false), lastSelectedId(kNothingReported),
      self(std::make_shared<ComboBoxMidi*>(this))
{
    setUp();
}

void ComboBoxMidi::setUp()
{
    addListener(this);
    setEditableText(false);
    setJustificationType(juce::Justification::left);
    setTextWhenNothingSelected(kNoneText);
    setTextWhenNoChoicesAvailable(kNoDevicesText);
    MidiManager* manager = MidiManager::instance();
    manager->AddDevListChangeListener(this);
    manager->AddDeviceControlListener(this);
    TMidiAliasManager::instance()->AddAliasChangeListener(this);
    // The items come with the first refresh: the manager's first table fill tells its device-list
    // listeners.
}

ComboBoxMidi::~ComboBoxMidi()
{
    self.reset();
    removeListener(this);
    // At shutdown the managers may have gone first; instance() would not bring them back.
    if (MidiManager::IsInstanceAllocated())
    {
        MidiManager::instance()->RemoveDevListChangeListener(this);
        MidiManager::instance()->RemoveDeviceControlListener(this);
    }
    if (TMidiAliasManager::IsInstanceAllocated())
        TMidiAliasManager::instance()->RemoveAliasChangeListener(this);
}

void ComboBoxMidi::addMidiListener(ComboBoxMidiListener* l)
{
    if (midiListeners.indexOf(l) < 0)
        midiListeners.add(l);
}

void ComboBoxMidi::removeMidiListener(ComboBoxMidiListener* l)
{
    const int i = midiListeners.indexOf(l);
    if (i >= 0)
        midiListeners.remove(i);
}

MidiManagerDev* ComboBoxMidi::getSelectedDevice()
{
    return MidiManager::instance()->GetDevDescriptor(getSelectedId() - 1, isInput ? 1 : 0);
}

Vn::TAliasType ComboBoxMidi::aliasType() const
{
    return isInput ? Vn::AliasMidiIn : Vn::AliasMidiOut;
}

// ---------------------------------------------------------------------------------------------
// refreshing

void ComboBoxMidi::refresh()
{
    if (juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager())
    {
        // A request made by the rebuild itself (the manager's first fill tells its listeners)
        // comes while the items are being made.
        if (!inRefresh)
            refreshImpl();
        return;
    }
    if (refreshPending.exchange(true))
        return;
    JuceUtils::invokeLater(new DeferredRefresh(self));
}

void ComboBoxMidi::run(void* /*param*/, int /*value*/)
{
    // A refresh posted just before the shutdown finds the managers gone: nothing left to list.
    if (!MidiManager::IsInstanceAllocated() || !TMidiAliasManager::IsInstanceAllocated())
    {
        refreshPending = false;
        return;
    }
    refreshImpl();
}

void ComboBoxMidi::refreshImpl()
{
    refreshPending = false;
    inRefresh = true;
    struct RefreshEnd
    {
        bool& flag;
        ~RefreshEnd() { flag = false; }
    } refreshEnd{inRefresh};

    const juce::MessageManagerLock lock;
    if (!lock.lockWasGained())
        return;

    MidiManager* manager = MidiManager::instance();
    const int n = manager->GetDevCount(isInput ? 1 : 0);
    const int remembered = getSelectedId();

    clear(juce::dontSendNotification);
    addItem(kNoneText, kNoneId);
    for (int i = 0; i < n; ++i)
    {
        MidiManagerDev* e = manager->GetDevDescriptor(i, isInput ? 1 : 0);
        if (e != nullptr && e->Exists())
            addItem(JuceStringFrom(e->GetName()), i + 1);
    }
    const bool rememberedAdded = remembered != 0 && indexOfItemId(remembered) >= 0;

    if (useAlias)
    {
        selectCurrentDev();
    }
    else
    {
        setSelectedId(rememberedAdded ? remembered : kNoneId, juce::dontSendNotification);
        checkForChange();
    }
}

void ComboBoxMidi::selectCurrentDev()
{
    if (!useAlias)
    {
        checkForChange();
        return;
    }
    if (getNumItems() == 0)
    {
        refresh();
        return;
    }

    // Creating the alias tells the alias listeners, this box among them: the nested call shows
    // the same selection as this one.
    Vn::TMidiAlias* alias =
        TMidiAliasManager::instance()->GetAliasByName(StringFrom(aliasName), aliasType(), 1);
    const KString deviceName = alias != nullptr ? alias->deviceName : KString();

    int id = kNoneId;
    if (!deviceName.isEmpty())
    {
        MidiManager* manager = MidiManager::instance();
        const int index = manager->GetDevIndex(deviceName, isInput ? 1 : 0);
        MidiManagerDev* e = manager->GetDevDescriptor(index, isInput ? 1 : 0);
        if (e != nullptr && e->IsOpen())
            id = index + 1;
    }

    {
        const juce::MessageManagerLock lock;
        if (!lock.lockWasGained())
            return;
        setSelectedId(id, juce::dontSendNotification);
    }
    checkForChange();
}

void ComboBoxMidi::checkForChange()
{
    const int id = getSelectedId();
    if (id == lastSelectedId)
        return;
    lastSelectedId = id;
    for (int i = 0; i < midiListeners.count(); ++i)
        midiListeners.get(i)->OnComboBoxMidiChange(this);
}

// ---------------------------------------------------------------------------------------------
// notifications

void ComboBoxMidi::OnMidiDeviceListChanged()
{
    refresh();
}

void ComboBoxMidi::OnMidiAliasListChanged()
{
    selectCurrentDev();
}

void ComboBoxMidi::OnAfterOpenMidiDevice(int /*index*/, int eventIsInput)
{
    if ((eventIsInput != 0) == isInput)
        selectCurrentDev();
}

void ComboBoxMidi::OnAfterCloseMidiDevice(int /*index*/, int eventIsInput)
{
    if ((eventIsInput != 0) == isInput)
        selectCurrentDev();
}

// ---------------------------------------------------------------------------------------------
// the user's choice

void ComboBoxMidi::comboBoxChanged(juce::ComboBox* /*box*/)
{
    if (!useAlias)
        return;

    MidiManager* manager = MidiManager::instance();
    const Vn::MidiDirection direction = isInput ? Vn::MidiDirection::Input : Vn::MidiDirection::Output;
    MidiManagerDev* dev = manager->GetDevDescriptor(getSelectedId() - 1, Vn::IsInputDirection(direction));
    const KString name = dev != nullptr ? dev->GetName() : KString();
    const KString alias = StringFrom(aliasName);

    // The shown selection is not set here: the opens and closes below and the end of the alias
    // update each make the box select what is really open.
    TMidiAliasManager* aliases = TMidiAliasManager::instance();
    aliases->BeginUpdate();
    try
    {
        try
        {
            aliases->ModifyAlias(alias, aliasType(), alias, name, true);
            for (int i = 0; i < manager->GetDevCount(Vn::IsInputDirection(direction)); ++i)
            {
                if (dev != nullptr && i == dev->GetIndex())
                {
                    try
                    {
                        manager->Open(i, direction, Vn::MidiErrors::Throw);
                        // Suspended or not plugged in: the manager opens it when it can.
                        if (dev->IsPending())
                            throw Vn::Exception(kNotPluggedInText);
                    }
                    catch (const Vn::Exception& e)
                    {
                        JuceUtils::ErrorDlg(
                            JuceStringFrom(Vn::UString::FormatS2(kOpenErrorFormat, name, KString(e.what()))));
                    }
                }
                else
                {
                    manager->Close(i, direction, Vn::MidiErrors::ToListeners,
                                   Vn::MidiClose::EvenWhileSuspended);
                }
            }
        }
        catch (const Vn::Exception& e)
        {
            JuceUtils::ErrorDlg(juce::String(kChoiceErrorPrefix) + juce::String::fromUTF8(e.what()));
        }
    }
    catch (...)
    {
        aliases->EndUpdate();
        throw;
    }
    aliases->EndUpdate();
}
