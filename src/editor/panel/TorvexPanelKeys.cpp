// The panel's keyboard shortcuts and the context menus of the program selector and the SEND
// button. Every key runs the same core operation as its button or menu item.

#include "TorvexContentPanel.h"

#include "KWindow.h"

using Vn::JuceStringFrom;

namespace
{

// Opens a control's context menu on a right click (the program selector itself opens its list on
// a left click only). A disabled control gets the click too: the SEND button's speed can be
// chosen before a port is.
class ContextMenuTrigger : public juce::MouseListener
{
public:
    explicit ContextMenuTrigger(std::function<void()> s) : show(std::move(s)) {}

    void mouseDown(const juce::MouseEvent& e) override
    {
        if (e.mods.isPopupMenu())
            show();
    }

private:
    std::function<void()> show;
};

// The window's keys while no control of the panel has the focus (at start, before the first
// click or Tab; a click on the background gives the focus to the first control, as JUCE does):
// the shortcuts, and Tab into the panel's first control (Shift+Tab: its last).
class WindowKeys : public juce::KeyListener
{
public:
    explicit WindowKeys(TorvexContentPanel& p) : panel(p) {}

    bool keyPressed(const juce::KeyPress& key, juce::Component*) override
    {
        // Keys from inside the panel have already been offered to it.
        if (panel.hasKeyboardFocus(true))
            return false;
        if (key.getKeyCode() == juce::KeyPress::tabKey && !key.getModifiers().isCtrlDown())
        {
            const std::unique_ptr<juce::ComponentTraverser> traverser = panel.createKeyboardFocusTraverser();
            std::vector<juce::Component*> all = traverser->getAllComponents(&panel);
            if (all.empty())
                return false;
            (key.getModifiers().isShiftDown() ? all.back() : all.front())->grabKeyboardFocus();
            return true;
        }
        return panel.keyPressed(key);
    }

private:
    TorvexContentPanel& panel;
};

} // namespace

void TorvexContentPanel::setUpKeys()
{
    programMenuTrigger = std::make_unique<ContextMenuTrigger>([this] { showProgramMenu(); });
    programBox()->addMouseListener(programMenuTrigger.get(), true);
    if (sendButton() != nullptr)
    {
        sendMenuTrigger = std::make_unique<ContextMenuTrigger>([this] { showSendMenu(); });
        sendButton()->addMouseListener(sendMenuTrigger.get(), false);
    }
    if (KWindow* w = KWindow::getInstance())
    {
        windowKeys = std::make_unique<WindowKeys>(*this);
        w->addKeyListener(windowKeys.get());
        windowWithKeys = w;
    }
}

void TorvexContentPanel::removeKeys()
{
    if (windowWithKeys != nullptr)
        windowWithKeys->removeKeyListener(windowKeys.get());
}

bool TorvexContentPanel::keyPressed(const juce::KeyPress& key)
{
    const juce::ModifierKeys mods = key.getModifiers();
    const int code = key.getKeyCode();
    if (mods.isAltDown())
        return false;
    if (!mods.isCtrlDown())
    {
        if (mods.isShiftDown() && code == juce::KeyPress::F10Key && programBox() != nullptr &&
            programBox()->hasKeyboardFocus(true))
        {
            showProgramMenu(true);
            return true;
        }
        if (mods.isShiftDown() && code == juce::KeyPress::F10Key && sendButton() != nullptr &&
            sendButton()->hasKeyboardFocus(false))
        {
            showSendMenu(true);
            return true;
        }
        return false;
    }
    // Letters arrive in either case, depending on Shift.
    const juce::juce_wchar letter =
        code < 256 ? juce::CharacterFunctions::toLowerCase((juce::juce_wchar)code) : 0;
    if (letter == 'z')
    {
        if (mods.isShiftDown())
            editor->redo();
        else
            editor->undo();
        return true;
    }
    if (mods.isShiftDown())
        return false;
    if (letter == 'y')
        editor->redo();
    else if (letter == 'o')
        editor->open();
    else if (letter == 's')
        editor->save();
    else if (letter == 'q')
    {
        // The window's close request: the save question, then the end of the program.
        if (KWindow* w = KWindow::getInstance())
            w->closeButtonPressed();
        else
            canQuit();
    }
    else if (code == juce::KeyPress::returnKey)
    {
        // Exactly when the button could be pressed: a port chosen and not waiting.
        if (editor->canSend())
            editor->send();
    }
    else if (code == juce::KeyPress::pageUpKey)
        editor->selectProgram(editor->currentProgram() - 1);
    else if (code == juce::KeyPress::pageDownKey)
        editor->selectProgram(editor->currentProgram() + 1);
    else
        return false;
    return true;
}

bool TorvexContentPanel::keyStateChanged(bool isKeyDown)
{
    // JUCE reports the menu key (X11 keysym 0xFF67) only as a key going down, never as a key
    // press; its code follows JUCE's numbering of the keys outside Latin-1, as F1Key does.
    const int menuKey = (juce::KeyPress::F1Key & ~0xFF) | 0x67;
    if (isKeyDown && programBox() != nullptr && programBox()->hasKeyboardFocus(true) &&
        juce::KeyPress::isKeyCurrentlyDown(menuKey))
    {
        showProgramMenu(true);
        return true;
    }
    return false;
}

juce::PopupMenu TorvexContentPanel::createProgramMenu()
{
    juce::PopupMenu menu;
    for (const Vn::TorvexEditor::MenuItem& item : editor->programMenu())
        menu.addItem(item.id, JuceStringFrom(item.text), item.enabled);
    return menu;
}

namespace
{

// A menu opened from the keyboard starts on its first item that can be chosen, as the desktop's
// menus do: the arrow keys move from there, and a screen reader says where the user is.
juce::PopupMenu::Options menuOptions(juce::Component* target,
                                     const std::vector<Vn::TorvexEditor::MenuItem>& items, bool fromKeyboard)
{
    juce::PopupMenu::Options options = juce::PopupMenu::Options().withTargetComponent(target);
    if (fromKeyboard)
        for (const Vn::TorvexEditor::MenuItem& item : items)
            if (item.enabled)
                return options.withInitiallySelectedItem(item.id);
    return options;
}

} // namespace

void TorvexContentPanel::showProgramMenu(bool fromKeyboard)
{
    if (programBox() == nullptr)
        return;
    juce::Component::SafePointer<TorvexContentPanel> safe(this);
    createProgramMenu().showMenuAsync(menuOptions(programBox(), editor->programMenu(), fromKeyboard),
                                      [safe](int item)
                                      {
                                          if (safe != nullptr)
                                              safe->programMenuItemChosen(item);
                                      });
}

juce::PopupMenu TorvexContentPanel::createSendMenu()
{
    juce::PopupMenu menu;
    for (const Vn::TorvexEditor::MenuItem& item : editor->sendMenu())
        menu.addItem(item.id, JuceStringFrom(item.text), item.enabled, item.ticked);
    return menu;
}

void TorvexContentPanel::showSendMenu(bool fromKeyboard)
{
    if (sendButton() == nullptr)
        return;
    juce::Component::SafePointer<TorvexContentPanel> safe(this);
    createSendMenu().showMenuAsync(menuOptions(sendButton(), editor->sendMenu(), fromKeyboard),
                                   [safe](int item)
                                   {
                                       if (safe != nullptr)
                                           safe->sendMenuItemChosen(item);
                                   });
}
