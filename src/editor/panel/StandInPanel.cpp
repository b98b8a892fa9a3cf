// A small panel for the shell while the editor's panel is being built: the MIDI port selector and
// a line of text over the background, the settings file read at start and written at the end.
#include "AppPaths.h"
#include "ComboBoxMidi.h"
#include "JuceUtils.h"
#include "KContentBase.h"
#include "KWindow.h"
#include "MidiManager.h"
#include "OrvikSystem.h"
#include "TIniFile.h"
#include "TMidiAliasManager.h"

namespace
{

// Keeps the MIDI manager, the alias manager and the window position in one settings file: init
// reads them from it, close writes them back, and start brings the MIDI side to life in between.
class StandInPanel final : public KContentBase
{
public:
    // The path is taken once, so init and close work on the same file.
    StandInPanel() : settingsPath(AppPaths::getSettingsFilePath()) { Vn::MidiManager::instance()->iniFileEnabled = 1; }

    // The controls are destroyed by hand because members outlive the destructor's body: without
    // the resets, the port selector would still exist when OrvikSystem shuts down.
    ~StandInPanel() override
    {
        ports.reset();
        label.reset();
        Vn::OrvikSystem::shutdown();
    }

    void createComponents() override
    {
        KContentBase::createComponents();
        if (KWindow* w = KWindow::getInstance())
            w->setUsingNativeTitleBar(true);
        ports = std::make_unique<ComboBoxMidi>("MIDI Output Device", false);
        ports->setBounds(131, 18, 215, 19);
        addAndMakeVisible(*ports);
        label = std::make_unique<juce::Label>("l", "The editor panel is coming.");
        label->setColour(juce::Label::textColourId, juce::Colours::black);
        label->setBounds(24, 109, 300, 15);
        // The panel receives the label's mouse events too; without this, a press on the text would
        // reach only the label.
        label->addMouseListener(this, false);
        addAndMakeVisible(*label);
    }

    bool init(const juce::String& commandLine) override
    {
        // A refusal by the base class ends the start before any setting is read.
        if (!KContentBase::init(commandLine))
            return false;
        Vn::TIniFile ini(settingsPath);
        ini.ReadFromFileNoException();
        JuceUtils::loadWindowPosFromIni(this, ini, preferredWidth, preferredHeight);
        Vn::MidiManager::instance()->loadFromIniFile(ini);
        Vn::TMidiAliasManager::instance()->loadFromIniFile(ini);
        if (KWindow* w = KWindow::getInstance())
            w->setName("Torvex MIDI 5 - v2.0");
        return true;
    }

    void start(bool b) override
    {
        KContentBase::start(b);
        Vn::MidiManager::instance()->RefreshDevList(0, 0, 1);
        Vn::MidiManager::instance()->SetSuspended(0);
    }

    void close() override
    {
        KContentBase::close();
        Vn::TIniFile ini(settingsPath);
        // The file is read again before it is changed, so that entries the three savers below do
        // not touch are still in the object that is written back.
        ini.ReadFromFileNoException();
        JuceUtils::saveWindowPosToIni(this, ini);
        Vn::MidiManager::instance()->saveToIniFile(ini);
        Vn::TMidiAliasManager::instance()->saveToIniFile(ini);
        ini.WriteToFile();
    }

private:
    Vn::KString settingsPath;
    std::unique_ptr<ComboBoxMidi> ports;
    std::unique_ptr<juce::Label> label;
};

} // namespace

KContentBase* CreateContentPanel()
{
    return new StandInPanel();
}
