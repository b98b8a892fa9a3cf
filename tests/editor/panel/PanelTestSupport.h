#pragma once

// The editor panel's test bench: a panel started as the main window starts it, over a fresh
// virtual MIDI service with one destination, in a home folder of its own, with every box and
// file chooser answered by a script (or, for random sessions, by the session) and the send timer
// ticked by hand.

#include "TorvexContentPanel.h"
#include "TorvexSession.h"

#include "AliasTestSupport.h"
#include "EditorTestFiles.h"
#include "MidiTestSupport.h"
#include "ShellTestSupport.h"
#include "TestMessageLoop.h"

#include "AppPaths.h"
#include "MidiServiceFactory.h"
#include "TorvexTables.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The dump a save would write now.
inline Bytes composedDump(TorvexContentPanel& panel)
{
    Bytes out(Vn::TorvexDumpModel::DumpSize);
    panel.getModel().saveToMem(out.data(), static_cast<int>(out.size()));
    return out;
}

// The value a selector shows (its item id - 1), -1 for nothing.
inline int valueOf(juce::ComboBox* box)
{
    return box->getSelectedId() - 1;
}

// The text a selector shows: its item's, or when nothing is selected the text JUCE draws then.
inline std::string shown(juce::ComboBox* box)
{
    if (box->getSelectedId() == 0 && box->getText().isEmpty())
        return box->getTextWhenNothingSelected().toStdString();
    return box->getText().toStdString();
}

// Every selector shows exactly the core's state: its rows (text, id = value + 1), the id and text
// it shows, whether it can be used, and the background that tells the user so.
inline void expectSelectorsShowTheCore(TorvexContentPanel& panel)
{
    const Vn::TorvexEditor& core = panel.getEditor();
    for (int sel = 0; sel < Vn::SelCount; ++sel)
    {
        SCOPED_TRACE("selector " + std::to_string(sel));
        juce::ComboBox* box = panel.selector(sel);
        const Vn::TorvexEditor::Items rows = core.items(sel);
        ASSERT_EQ(rows.count, box->getNumItems());
        for (int k = 0; k < rows.count; ++k)
        {
            EXPECT_EQ(rows.rows[k].value + 1, box->getItemId(k)) << "row " << k;
            EXPECT_EQ(std::string(rows.rows[k].text), box->getItemText(k).toStdString()) << "row " << k;
        }
        EXPECT_EQ(core.shownId(sel), box->getSelectedId());
        EXPECT_EQ(std::string(core.shownText(sel).c_str()), shown(box));
        EXPECT_EQ(core.isEnabled(sel), box->isEnabled());
        const uint32_t background = core.isEnabled(sel) ? Vn::TorvexColours::SelectorBackground
                                                        : Vn::TorvexColours::SelectorDisabledBackground;
        EXPECT_EQ(juce::Colour(background), box->findColour(juce::ComboBox::backgroundColourId));
    }
}

// The editor panel's surroundings for one test or one replayed session: a fresh virtual MIDI
// service with one destination, a home folder (and working folder) of its own, a message loop
// for the MIDI layer's timers, and the dialog seam answered by Dialogs. Made and torn down with
// the object; the members are destroyed in the order that matters: the panel first, then the
// dialogs, the timers' loop and the MIDI service.
template <class Dialogs>
class PanelBench
{
public:
    static constexpr const char* kPortName = "Torvex Port";

    PanelBench()
    {
        // Pictures are also looked for relative to the working folder; the home folder has none.
        savedCwd = juce::File::getCurrentWorkingDirectory();
        juce::File(home).setAsCurrentWorkingDirectory();

        Vn::destroyAliasSingletons();
        Vn::MidiServiceFactoryTestAccess::reset();
        Vn::VirtualMidiService::EndpointInfo info;
        info.name = kPortName;
        port = service().AddDestination(info);
    }

    ~PanelBench()
    {
        destroyPanel();
        savedCwd.setAsCurrentWorkingDirectory();
    }

    PanelBench(const PanelBench&) = delete;
    PanelBench& operator=(const PanelBench&) = delete;

    // A panel as the window makes it: on a new session, constructed, no controls yet.
    TorvexContentPanel& makePanel()
    {
        session = std::make_unique<TorvexSession>();
        panel = std::make_unique<TorvexContentPanel>(*session);
        return *panel;
    }

    // The window's start-up sequence, with the 20 ms pause left out. false when init refused.
    bool startPanelChecked(const juce::StringArray& files = {})
    {
        if (panel == nullptr)
            makePanel();
        panel->createComponents();
        panel->enableButtons();
        if (!panel->init(files))
            return false;
        panel->start(true);
        panel->enableButtons();
        return true;
    }

    // Deletes the panel, then its session, which shuts the MIDI layer down, and makes the singletons available
    // again for the next panel. The backend's initializer is kept out of the shutdown: the
    // manager's destructor would free it, and the next manager would have no MIDI service.
    void destroyPanel()
    {
        if (panel == nullptr)
            return;
        panel.reset();
        Vn::KList<Vn::MidiManagerInitializer*>* initializers = Vn::MidiManagerInitializers;
        Vn::MidiManagerInitializers = nullptr;
        session.reset();
        Vn::MidiManagerInitializers = initializers;
        Vn::MidiManagerTestAccess::clearDestroyed();
        Vn::TMidiAliasManagerTestAccess::clearDestroyed();
        Vn::TMidiRouterTestAccess::clearDestroyed();
        Vn::MidiServiceFactoryTestAccess::reset();
    }

    // The window's end: the question, then close (which writes the settings file).
    void closePanel()
    {
        panel->close();
        destroyPanel();
    }

    std::string path(const std::string& name) const { return home + "/" + name; }
    std::string settingsFile() const { return session->getSettingsFilePath().c_str(); }
    // The settings file a panel made now would use (the home folder is this bench's own).
    static std::string settingsFileBeforePanel() { return AppPaths::getSettingsFilePath().c_str(); }

    std::string title() const { return panel->getTitleText().toStdString(); }

    Vn::VirtualMidiService& service() { return midi.service; }

    // What the virtual service received, all packets joined.
    Bytes sentBytes()
    {
        Bytes out;
        for (const Vn::VirtualMidiService::SentPacket& p : service().SentPackets())
            out.insert(out.end(), p.bytes.begin(), p.bytes.end());
        return out;
    }

    Vn::VirtualMidiServiceScope midi;
    Vn::TestMessageLoop loop;
    Vn::TestTimerFactoryScope timers{&loop};
    Dialogs dialogs;
    std::unique_ptr<TorvexSession> session;
    std::unique_ptr<TorvexContentPanel> panel;
    Vn::MidiEndpointRef port = 0;
    TempHome homeFolder{"torvex-panel"};
    const std::string home = homeFolder.folder;

private:
    juce::File savedCwd;
};

class PanelTest : public ::testing::Test, public PanelBench<ScriptedDialogs>
{
protected:
    // The window's start-up sequence, with the 20 ms pause left out.
    TorvexContentPanel& startPanel(const juce::StringArray& files = {})
    {
        EXPECT_TRUE(startPanelChecked(files));
        return *panel;
    }

    // The user picks the item showing text; fails the test when no item shows it.
    void pick(juce::ComboBox* box, const std::string& text)
    {
        for (int i = 0; i < box->getNumItems(); ++i)
        {
            if (box->getItemText(i).toStdString() == text)
            {
                box->setSelectedId(box->getItemId(i), juce::sendNotificationSync);
                return;
            }
        }
        ADD_FAILURE() << "no item \"" << text << "\"";
    }

    // The user chooses the virtual destination in the MIDI port selector.
    void choosePort()
    {
        ComboBoxMidi* box = panel->midiPortBox();
        int id = 0;
        for (int i = 0; i < box->getNumItems(); ++i)
            if (box->getItemText(i).contains(kPortName))
                id = box->getItemId(i);
        ASSERT_NE(0, id) << "the port selector does not list " << kPortName;
        box->setSelectedId(id, juce::sendNotificationSync);
        ASSERT_TRUE(pumpUntil([&] { return box->getSelectedId() == id; }, 5000));
    }
};
