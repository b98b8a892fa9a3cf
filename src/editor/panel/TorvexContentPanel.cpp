/*
 * Builds the editor window's controls from the panel layout and connects them to the editor core,
 * which holds the state and makes the decisions. User actions go one way, from JUCE listener
 * callbacks into the core; the core answers through the front-end callbacks, and refresh copies
 * its state back to the screen. The session does the sending and the settings storage. The
 * controls must exist before refresh can show anything, and init remembers the command-line file
 * that start later hands to the core.
 */
#include "TorvexContentPanel.h"

#include "AppPaths.h"
#include "FileDialog.h"
#include "JuceUtils.h"
#include "KWindow.h"
#include "TIniFile.h"
#include "TorvexLook.h"
#include "TorvexSession.h"
#include "TorvexTexts.h"

using Vn::JuceStringFrom;
using Vn::KString;
using Vn::StringFrom;

TorvexContentPanel::TorvexContentPanel(TorvexSession& s) : session(s)
{
    Vn::TorvexFrontEnd& frontEnd = *this;
    // The lambda reads editor when a dump is sent, not now, so the current send speed applies. The
    // pointer is still null while the core is being constructed, so the core must not send from
    // its constructor.
    editor = std::make_unique<Vn::TorvexEditor>(
        frontEnd, [this](const uint8_t* data, int length, std::function<void(int)> done)
        { session.sendDump(data, length, editor->sendSpeed(), std::move(done)); });
    getModel().setResourceFolderFunc([] { return AppPaths::getResourceFolder(); });
}

TorvexContentPanel::~TorvexContentPanel()
{
    removeKeys();
    // The tooltips were made with a reference to this panel, so they go while it is still whole.
    // The look is detached next because JUCE components keep only a plain pointer to it.
    tooltips.reset();
    setLookAndFeel(nullptr);
}

// ---- the controls

namespace
{

juce::Justification justification(Vn::TorvexTextAlign align)
{
    return align == Vn::TorvexTextAlign::Right ? juce::Justification::centredRight
                                               : juce::Justification::centredLeft;
}

juce::Rectangle<int> boundsOf(const Vn::TorvexControlLayout& c)
{
    return {c.x, c.y, c.width, c.height};
}

} // namespace

void TorvexContentPanel::createComponents()
{
    KContentBase::createComponents();
    if (KWindow* w = KWindow::getInstance())
        w->setUsingNativeTitleBar(true);
    // The member owns the look; setLookAndFeel only points at it, so it has to outlive its use by
    // the panel and its children.
    lookAndFeel = std::make_unique<TorvexLook::LookAndFeel>();
    setLookAndFeel(lookAndFeel.get());
    tooltips = std::make_unique<IdleTooltips>(*this, 700);

    // A preferred width of 0 means none is set, and the layout is then made for 500 pixels.
    const int width = preferredWidth != 0 ? preferredWidth : Vn::TorvexPanelWidth;
    for (const Vn::TorvexControlLayout& c : Vn::TorvexPanelLayout(width))
    {
        juce::Component* control = nullptr;
        switch (c.kind)
        {
        case Vn::TorvexControlKind::PortSelector:
            portSelector = std::make_unique<TorvexAccessibleSelector<ComboBoxMidi>>(
                TorvexTexts::PortSelectorName, false);
            portSelector->addMidiListener(this);
            control = portSelector.get();
            break;
        case Vn::TorvexControlKind::Button:
        {
            auto button = std::make_unique<TorvexButton>("", c.tooltip);
            button->setButtonText(c.text);
            button->addListener(this);
            // Tab still reaches a button that cannot be pressed now (SEND without a port), so that
            // a screen reader says it is unavailable rather than skipping it.
            button->setFocusableWhenDisabled(true);
            // The plain pointer is taken before the move below empties button, since the shared
            // code after the switch still needs it. A name other than "open" or "save" lands in
            // the SEND member.
            control = button.get();
            (c.name == "open"   ? openButton
             : c.name == "save" ? saveButton
                                : sendButtonControl) = std::move(button);
            break;
        }
        case Vn::TorvexControlKind::Selector:
        {
            auto box = std::make_unique<TorvexAccessibleSelector<juce::ComboBox>>("");
            box->setTextWhenNothingSelected(c.text);
            box->addListener(this);
            // The selector number is the array index: step 16 is 5 + 15 = 20, and the last
            // selector is 24. refresh dereferences all of these slots unchecked, so the layout has
            // to supply each number below SelCount.
            control = box.get();
            selectors[static_cast<size_t>(c.selector)] = std::move(box);
            break;
        }
        case Vn::TorvexControlKind::Label:
        case Vn::TorvexControlKind::SmallLabel:
        {
            auto label = std::make_unique<juce::Label>("l", c.text);
            label->setFont(TorvexLook::labelFont(c.kind == Vn::TorvexControlKind::SmallLabel));
            label->setJustificationType(justification(c.align));
            label->setEditable(false, false);
            // A press and drag on a label moves the window, as on the background.
            label->addMouseListener(this, false);
            control = label.get();
            labels.push_back(std::move(label));
            break;
        }
        case Vn::TorvexControlKind::Link:
        {
            const juce::File guide(JuceStringFrom(AppPaths::getResourceFolder()) + "/" +
                                   TorvexTexts::UserGuideFile);
            link.reset(createLinkButton(juce::URL(guide).toString(false)));
            link->setTooltip(guide.getFullPathName());
            link->setDescription(TorvexTexts::UserGuideLinkDescription);
            control = link.get();
            break;
        }
        }
        if (!c.tooltip.empty())
            if (auto* client = dynamic_cast<juce::SettableTooltipClient*>(control))
                client->setTooltip(c.tooltip);
        control->setBounds(boundsOf(c));
        addAndMakeVisible(control);
        // Plain pointers in layout order, owned by the members above. setUpAccess relies on
        // controls[i] belonging to layout entry i.
        controls.push_back(control);
    }
    // Runs after the loop because it indexes the finished controls list; refresh comes last and
    // fills the still empty selectors.
    setUpAccess();
    setUpKeys();
    refresh();
}

void TorvexContentPanel::setUpAccess()
{
    setFocusContainerType(juce::Component::FocusContainerType::keyboardFocusContainer);
    // Only names, titles and order are used from this second layout, so its width does not matter
    // here.
    const std::vector<Vn::TorvexControlLayout> layout = Vn::TorvexPanelLayout(getPreferredWidth());
    for (size_t i = 0; i < layout.size(); ++i)
        if (!layout[i].title.empty())
            controls[i]->setTitle(layout[i].title);
    // Tab follows the layout row by row, left to right.
    int order = 1;
    // Numbering starts at 1 because JUCE takes 0 as no explicit order. A name missing from the
    // layout uses up no number.
    for (const std::string& name : Vn::TorvexTabOrder())
        for (size_t i = 0; i < layout.size(); ++i)
            if (layout[i].name == name)
            {
                controls[i]->setWantsKeyboardFocus(true);
                controls[i]->setExplicitFocusOrder(order++);
            }
}

void TorvexContentPanel::refresh()
{
    // Without the SEND button the controls are not built yet, and the selectors below would be
    // null.
    if (sendButtonControl == nullptr)
        return;
    for (int sel = 0; sel < Vn::SelCount; ++sel)
    {
        juce::ComboBox& box = *selectors[static_cast<size_t>(sel)];
        const Vn::TorvexEditor::Items rows = editor->items(sel);
        Vn::TorvexEditor::Items& was = filled[static_cast<size_t>(sel)];
        // Lists are compared by table pointer and count, not by text, so a box is refilled only
        // when the core switches it to another table or length.
        if (rows.rows != was.rows || rows.count != was.count)
        {
            box.clear(juce::dontSendNotification);
            // JUCE reserves item id 0 for nothing selected, so ids are the value plus one: MIDI
            // channel "1" has value 0 and gets id 1.
            for (int i = 0; i < rows.count; ++i)
                box.addItem(rows.rows[i].text, rows.rows[i].value + 1);
            was = rows;
        }
        // Set after any refill, since clearing drops the selection. Without notification,
        // comboBoxChanged does not mistake the update for a user's choice.
        const int id = editor->shownId(sel);
        if (box.getSelectedId() != id)
            box.setSelectedId(id, juce::dontSendNotification);
        TorvexLook::enableSelector(box, editor->isEnabled(sel));
    }
    sendButtonControl->setButtonText(JuceStringFrom(editor->sendButtonText()));
    sendButtonControl->setEnabled(editor->canSend());
    sendButtonControl->setTooltip(JuceStringFrom(editor->sendButtonTooltip()));
    if (KWindow* w = KWindow::getInstance())
        w->setName(getTitleText());
}

juce::String TorvexContentPanel::getTitleText() const
{
    return JuceStringFrom(editor->titleText());
}

void TorvexContentPanel::enableButtons()
{
    // Index 0, the first row, counts as no port, and so does -1 for nothing selected.
    if (portSelector != nullptr)
        editor->setPortChosen(portSelector->getSelectedItemIndex() > 0);
    refresh();
}

void TorvexContentPanel::OnComboBoxMidiChange(ComboBoxMidi*)
{
    enableButtons();
}

void TorvexContentPanel::comboBoxChanged(juce::ComboBox* box)
{
    for (int sel = 0; sel < Vn::SelCount; ++sel)
    {
        if (selectors[static_cast<size_t>(sel)].get() != box)
            continue;
        // The core gets the item id, which is the value plus one, the same form shownId returns.
        editor->choose(sel, box->getSelectedId());
        // A choice the core did not take is undone on screen.
        if (box->getSelectedId() != editor->shownId(sel))
            refresh();
        return;
    }
}

void TorvexContentPanel::buttonClicked(juce::Button* b)
{
    if (b == saveButton.get())
        editor->save();
    else if (b == openButton.get())
        editor->open();
    else if (b == sendButtonControl.get())
        editor->send();
}

bool TorvexContentPanel::isInterestedInFileDrag(const juce::StringArray&)
{
    // Every drag is accepted here; the core gets the paths on the drop and deals with them.
    return true;
}

void TorvexContentPanel::filesDropped(const juce::StringArray& files, int, int)
{
    std::vector<KString> paths;
    for (const juce::String& f : files)
        paths.push_back(StringFrom(f));
    editor->filesDropped(paths);
}

// ---- the core's questions

void TorvexContentPanel::ask(const Vn::TorvexQuestion& question, std::function<void(Vn::TorvexAnswer)> answer)
{
    const juce::String text = JuceStringFrom(question.text);
    switch (question.buttons)
    {
    case Vn::TorvexQuestion::Buttons::YesNoCancel:
    {
        int cancelled = 0;
        const bool yes = JuceUtils::Confirm(text, &cancelled);
        // Cancel is tested first, so the value of yes does not matter once cancelled is set.
        answer(cancelled != 0 ? Vn::TorvexAnswer::Cancel
               : yes          ? Vn::TorvexAnswer::Yes
                              : Vn::TorvexAnswer::No);
        return;
    }
    case Vn::TorvexQuestion::Buttons::YesNo:
        answer(JuceUtils::Confirm(text) ? Vn::TorvexAnswer::Yes : Vn::TorvexAnswer::No);
        return;
    case Vn::TorvexQuestion::Buttons::Ok:
        JuceUtils::ErrorDlg(text);
        answer(Vn::TorvexAnswer::Ok);
        return;
    }
}

void TorvexContentPanel::chooseFile(const Vn::TorvexFileRequest& r,
                                    std::function<void(const KString&)> chosen)
{
    chosen(
        Vn::askUserForFileDialog(r.title, r.prompt, r.patterns, r.typeName, r.initialPath, r.save ? 1 : 0));
}

void TorvexContentPanel::editorChanged()
{
    refresh();
}

void TorvexContentPanel::quitRequested()
{
    // This only tells the message loop to stop; the question about unsaved changes belongs to
    // canQuit.
    juce::JUCEApplicationBase::quit();
}

// ---- life cycle

namespace
{

std::vector<Vn::KString> kstringsOf(const juce::StringArray& texts)
{
    std::vector<Vn::KString> out;
    for (const juce::String& text : texts)
        out.push_back(StringFrom(text));
    return out;
}

} // namespace

bool TorvexContentPanel::init(const juce::StringArray& files)
{
    if (!KContentBase::init(files))
        return false;
    commandLineFile = JuceStringFrom(Vn::TorvexEditor::fileFromArguments(
        kstringsOf(files), StringFrom(juce::File::getCurrentWorkingDirectory().getFullPathName())));
    loadSettings();
    refresh();
    return true;
}

void TorvexContentPanel::start(bool b)
{
    KContentBase::start(b);
    // MIDI is started before the core, which may then open the remembered file.
    session.startMidi();
    editor->start(StringFrom(commandLineFile));
}

bool TorvexContentPanel::canQuit()
{
    // The program's boxes answer before quit returns.
    bool mayQuit = false;
    // With no answer mayQuit stays false and the program stays open. The lambda refers to a local
    // variable, so the core must not keep it for later.
    editor->quit([&mayQuit](bool ok) { mayQuit = ok; });
    return mayQuit;
}

void TorvexContentPanel::close()
{
    editor->close();
    KContentBase::close();
    // Saving comes last, after the core has closed; the core object still exists and writes its
    // own settings.
    saveSettings();
}

void TorvexContentPanel::secondInstanceStarted(const juce::StringArray& files, const juce::String& workingFolder)
{
    if (KWindow* w = KWindow::getInstance())
    {
        w->setMinimised(false);
        w->toFront(true);
    }
    // The folder is the one passed along with the second start's files, not this process's current
    // one.
    editor->handOver(kstringsOf(files), StringFrom(workingFolder));
}

void TorvexContentPanel::loadSettings()
{
    std::unique_ptr<Vn::TIniFile> ini = session.readSettings();
    // Fills preferredWidth and preferredHeight from the stored window position.
    JuceUtils::loadWindowPosFromIni(this, *ini, preferredWidth, preferredHeight);
    editor->readSettings(*ini);
}

void TorvexContentPanel::saveSettings()
{
    session.writeSettings(
        [this](Vn::TIniFile& ini)
        {
            // Window position and core settings go into the same ini, mirroring what loadSettings
            // reads.
            JuceUtils::saveWindowPosToIni(this, ini);
            editor->writeSettings(ini);
        });
}

KContentBase* CreateContentPanel(TorvexSession& session)
{
    return new TorvexContentPanel(session);
}
