#pragma once

#include <functional>
#include <string>
#include <vector>

// The program's windows as a screen reader sees them, and the desktop bridge that reads them.
//
// The bridge speaks AT-SPI (through ATK and its D-Bus bridge) and lives in a module of its own,
// torvex-atspi.so, which the program loads after its window is shown: a program nobody listens
// to never loads the accessibility libraries. The bridge knows nothing of the toolkit; the
// program describes its controls through Atspi::Tree and runs the bridge's file descriptors in
// its own event loop through Atspi::Loop. No JUCE and no GLib here.
//
// Everything happens on the program's message thread.

namespace Atspi
{

// A window, control or item. Stays valid until the program reports Event::destroyed for it.
using Node = const void*;

enum class Role
{
    frame,
    dialog,
    alert,
    comboBox,
    pushButton,
    toggleButton,
    checkBox,
    radioButton,
    label,
    menu,
    menuBar,
    menuItem,
    list,
    listItem,
    panel,
    image,
    entry,
    scrollBar,
    slider,
    progressBar,
    toolTip,
    table,
    tableCell,
    tree,
    treeItem,
    link,
    unknown,
};

enum class Action
{
    press,    // a button's click, a menu item's choice
    showList, // opens a selector's list
    toggle,
};

struct State
{
    bool enabled = false;
    bool focusable = false;
    bool focused = false;
    bool showing = false;
    bool expandable = false;
    bool expanded = false;
    bool checkable = false;
    bool checked = false;
    bool selectable = false;
    bool selected = false;
    bool modal = false;
    bool editable = false; // a text field the user can type into
    bool active = false;   // a window with the keyboard focus
};

struct Rect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// What the bridge asks of the program. Nodes given to these functions are always valid.
class Tree
{
public:
    virtual ~Tree() = default;

    virtual std::string applicationName() = 0;
    virtual std::vector<Node> windows() = 0; // the shown top-level windows, oldest first
    virtual Node parent(Node node) = 0;      // null for a window
    virtual std::vector<Node> children(Node node) = 0;
    virtual Role role(Node node) = 0;
    virtual std::string name(Node node) = 0;        // UTF-8
    virtual std::string description(Node node) = 0; // a question box's message, a control's tip
    virtual bool hasValue(Node node) = 0;
    virtual std::string value(Node node) = 0; // the shown value, as text; a text field's text
    // A selector's items, in order (empty for anything else), and the index of the shown one (-1:
    // none). The bridge shows them as a list inside the selector, as the desktop's own toolkit
    // does, so that a reader finds the value as the selected item.
    virtual std::vector<std::string> choices(Node node) = 0;
    virtual int chosen(Node node) = 0;
    virtual State state(Node node) = 0;
    virtual Rect screenBounds(Node node) = 0; // physical pixels
    virtual std::vector<Action> actions(Node node) = 0;
    // Carries the action out after the current call has returned: pressing a button may open a
    // question box with a modal loop of its own, and the caller is waiting for its answer. False,
    // and nothing happens, when the node is disabled or a modal window blocks it.
    virtual bool perform(Node node, Action action) = 0;
    // Shows a selector's item index as a user's choice would, later as perform does; false when
    // the node cannot take it now.
    virtual bool choose(Node node, int index) = 0;
    virtual Node focused() = 0; // the node with the keyboard focus; null: none
    virtual bool focus(Node node) = 0;
    virtual Node childAt(Node node, int screenX, int screenY) = 0; // physical pixels; null: none
};

// What the bridge needs of the program's event loop.
class Loop
{
public:
    virtual ~Loop() = default;

    // Calls ready on the message thread whenever fd has one of events (poll() flags). Watching an
    // fd again replaces its earlier watch.
    virtual void watch(int fd, short events, std::function<void()> ready) = 0;
    virtual void unwatch(int fd) = 0;
    // Calls wake once, ms from now; a later call replaces an earlier one, a negative ms cancels.
    virtual void wakeAfter(int ms, std::function<void()> wake) = 0;
};

enum class Event
{
    focused,           // the node now has the keyboard focus
    valueChanged,      // the shown value
    nameChanged,       // a window's title, a control's label
    stateChanged,      // enabled or shown
    selectionMoved,    // the highlighted row of a list or menu
    windowOpened,      // the node is a window
    windowClosed,      // the node is a window
    windowActivated,   // the window system gave the window the keyboard focus
    windowDeactivated, // and took it away
    destroyed,         // the node is gone: the bridge forgets it
};

// A key of the program's windows, as the window system gave it (X11 terms).
struct KeyEvent
{
    bool pressed = true; // false: released
    unsigned keySym = 0; // with the modifiers applied
    unsigned keyCode = 0;
    unsigned modifiers = 0;
    std::string text;  // UTF-8, what the key types
    unsigned time = 0; // milliseconds, the window system's clock
};

// The bridge, as the program holds it. Deleting it ends the conversation with the desktop.
class Bridge
{
public:
    virtual ~Bridge() = default;
    virtual void notify(Node node, Event event) = 0;
    // Offers a key to the desktop's listeners (a screen reader's commands and key echo) before
    // the program handles it. True: a listener took it, and the program must not act on it.
    virtual bool keyEvent(const KeyEvent& key) = 0;
    // True once an assistive technology listens and the tree is published.
    virtual bool isPublished() const = 0;
};

} // namespace Atspi

// The module's one entry point. Returns null when the session has no message bus. Otherwise the
// bridge publishes the tree when the desktop's accessibility is enabled, now or later, and until
// then only waits on the session bus's descriptor: no thread, no timer.
extern "C" Atspi::Bridge* torvex_atspi_create_bridge(Atspi::Tree* tree, Atspi::Loop* loop);
using TorvexAtspiCreateBridge = Atspi::Bridge* (*)(Atspi::Tree*, Atspi::Loop*);
