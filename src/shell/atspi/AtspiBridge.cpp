// The AT-SPI bridge: the program's Atspi::Tree as ATK objects, published on the accessibility bus
// by at-spi2's ATK bridge (libatk-bridge), with GLib's main context run from the program's own
// event loop. Built as the module torvex-atspi.so; see AccessibleTree.h.

#include "AccessibleTree.h"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <dbus/dbus.h>
#include <glib.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{

// Publishes the program's windows and controls to screen readers: nodes from Atspi::Tree get ATK
// objects on demand, and at-spi2's ATK bridge answers the desktop's questions from them. The
// bridge first waits on the session bus; once a status flag is set, publish() installs the ATK
// hooks, and from then on program events enter through notify() and keyEvent(), while desktop
// requests enter when pumpGlib() runs GLib's context. The ATK callbacks are free functions that
// reach the program through theBridge and treeOf(), and read it afresh for names, states and
// children. A node must be reported destroyed before its pointer dies, since the objects are keyed
// by it.
class AtspiBridge;
AtspiBridge* theBridge = nullptr; // ATK's root and listeners are process-wide, so is the bridge

// ---------------------------------------------------------------------------------------------
// The ATK objects

// A selector's items are no nodes of the program's: the bridge shows them as GTK shows a combo
// box's, a list (ATK's menu) inside the selector with one item per choice, the shown one selected.
// An object is a part of its node: the node itself, the list, or one item of the list.
constexpr int SelfPart = 0;
// Parts share the node pointer and differ by this number: with FirstItemPart at 2, a selector's
// third choice (index 2) is part 4, and itemIndex() turns 4 back into 2. Items must stay the
// highest range, because isItem() tests with >=.
constexpr int ListPart = 1;
constexpr int FirstItemPart = 2;

// The instance struct shared by the node types registered below. GObject zeroes a new instance, so
// the string fields start as null and defunct as false; objectFor() fills in the rest.
struct TorvexAtkNode
{
    // Must stay the first member: GObject treats the same pointer as an AtkObject, and asNode()
    // casts it back without a check.
    AtkObject parent;
    Atspi::Node node;
    int part;
    // Set when the node is gone or the bridge is being deleted. The desktop side may still hold a
    // reference then, so the object can outlive its node; treeOf() returns null for it and node is
    // no longer passed to the tree.
    bool defunct;
    bool isWindow;
    // sendStateChanges() compares against this to tell just the differences. The focus and
    // activation functions also write their own flags here as they announce them.
    Atspi::State lastState; // what the desktop was last told
    // Strings handed to ATK, which expects them to live as long as the object or the next call.
    char* name;
    char* description;
};

struct TorvexAtkNodeClass
{
    AtkObjectClass parent_class;
};

struct TorvexAtkApp
{
    AtkObject parent;
    char* name;
};

struct TorvexAtkAppClass
{
    AtkObjectClass parent_class;
};

GType torvex_atk_node_get_type();
GType torvex_atk_actionable_get_type();
GType torvex_atk_valued_get_type();
GType torvex_atk_window_get_type();
GType torvex_atk_combo_get_type();
GType torvex_atk_list_get_type();
GType torvex_atk_entry_get_type();
GType torvex_atk_item_get_type();
GType torvex_atk_app_get_type();

// No type check is made, so the pointer must be one of the node types, not the application object.
// Interface pointers such as AtkAction* may be passed too, because GObject interfaces share the
// instance's address.
TorvexAtkNode* asNode(gpointer object)
{
    return reinterpret_cast<TorvexAtkNode*>(object);
}

bool isItem(const TorvexAtkNode* object)
{
    return object->part >= FirstItemPart;
}

int itemIndex(const TorvexAtkNode* object)
{
    return object->part - FirstItemPart;
}

// Goes by the ATK role that objectFor() stored, so it costs no call into the program. The part
// test comes first because the list and items of a selector carry the same node.
bool isCombo(const TorvexAtkNode* object)
{
    return object->part == SelfPart && ATK_OBJECT(object)->role == ATK_ROLE_COMBO_BOX;
}

bool isList(const TorvexAtkNode* object)
{
    return object->part == ListPart;
}

// The top-level window that holds node (node itself for a window).
Atspi::Node windowOf(Atspi::Tree& tree, Atspi::Node node)
{
    // A null parent marks a window, so the walk stops there with node as the last one that had no
    // parent.
    while (Atspi::Node parent = tree.parent(node))
        node = parent;
    return node;
}

// Frees the old copy, which ends the life of a pointer returned earlier from the same field. A
// null field is fine, as g_free() ignores null.
void replaceString(char*& field, const std::string& text)
{
    g_free(field);
    field = g_strdup(text.c_str());
}

// The switch has no default label, so a compiler that warns about unhandled enum values can point
// out a role added to Atspi::Role and forgotten here. Such a role would reach the reader as
// unknown.
AtkRole atkRoleOf(Atspi::Role role)
{
    using R = Atspi::Role;
    switch (role)
    {
    case R::frame:
        return ATK_ROLE_FRAME;
    case R::dialog:
        return ATK_ROLE_DIALOG;
    case R::alert:
        return ATK_ROLE_ALERT;
    case R::comboBox:
        return ATK_ROLE_COMBO_BOX;
    case R::pushButton:
        return ATK_ROLE_PUSH_BUTTON;
    case R::toggleButton:
        return ATK_ROLE_TOGGLE_BUTTON;
    case R::checkBox:
        return ATK_ROLE_CHECK_BOX;
    case R::radioButton:
        return ATK_ROLE_RADIO_BUTTON;
    case R::label:
        return ATK_ROLE_LABEL;
    case R::menu:
        return ATK_ROLE_MENU;
    case R::menuBar:
        return ATK_ROLE_MENU_BAR;
    case R::menuItem:
        return ATK_ROLE_MENU_ITEM;
    case R::list:
        return ATK_ROLE_LIST;
    case R::listItem:
        return ATK_ROLE_LIST_ITEM;
    case R::panel:
        return ATK_ROLE_PANEL;
    case R::image:
        return ATK_ROLE_IMAGE;
    case R::entry:
        return ATK_ROLE_ENTRY;
    case R::scrollBar:
        return ATK_ROLE_SCROLL_BAR;
    case R::slider:
        return ATK_ROLE_SLIDER;
    case R::progressBar:
        return ATK_ROLE_PROGRESS_BAR;
    case R::toolTip:
        return ATK_ROLE_TOOL_TIP;
    case R::table:
        return ATK_ROLE_TABLE;
    case R::tableCell:
        return ATK_ROLE_TABLE_CELL;
    case R::tree:
        return ATK_ROLE_TREE;
    case R::treeItem:
        return ATK_ROLE_TREE_ITEM;
    case R::link:
        return ATK_ROLE_LINK;
    case R::unknown:
        break;
    }
    return ATK_ROLE_UNKNOWN;
}

const char* actionName(Atspi::Action action)
{
    switch (action)
    {
    case Atspi::Action::press:
        return "press";
    case Atspi::Action::showList:
        return "open list";
    case Atspi::Action::toggle:
        return "toggle";
    }
    return "";
}

const char* actionDescription(Atspi::Action action)
{
    switch (action)
    {
    case Atspi::Action::press:
        return "Presses the control";
    case Atspi::Action::showList:
        return "Opens the list of choices";
    case Atspi::Action::toggle:
        return "Toggles the control";
    }
    return "";
}

// ---------------------------------------------------------------------------------------------
// The bridge

class AtspiBridge final : public Atspi::Bridge
{
public:
    // Takes over the session connection, which the destructor closes, but keeps just references to
    // the tree and the loop: both must outlive the bridge. The blocking status questions are asked
    // here, so construction can wait up to StatusTimeoutMs for each of the two.
    AtspiBridge(Atspi::Tree& treeIn, Atspi::Loop& loopIn, DBusConnection* sessionIn)
        : tree(treeIn), loop(loopIn), session(sessionIn)
    {
        // Set before anything else, as publish() may run within this constructor and ATK's
        // callbacks find the bridge through this pointer.
        theBridge = this;
        dbus_connection_add_filter(session, &AtspiBridge::sessionFilter, this, nullptr);
        // The status lives on the accessibility bus's launcher, which may start or stop later.
        dbus_bus_add_match(session,
                           "type='signal',interface='org.freedesktop.DBus.Properties',"
                           "member='PropertiesChanged',path='/org/a11y/bus'",
                           nullptr);
        // A launcher that starts later may already have its status set and then sends no property
        // change, so its name appearing on the bus counts as a reason to ask again. The null error
        // argument makes libdbus send the request without waiting for the bus's reply.
        dbus_bus_add_match(session,
                           "type='signal',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                           "arg0='org.a11y.Bus'",
                           nullptr);
        int fd = -1;
        // Without a descriptor sessionFd stays -1, which the destructor and readSession() take as
        // nothing to unwatch.
        if (dbus_connection_get_unix_fd(session, &fd))
        {
            sessionFd = fd;
            loop.watch(fd, POLLIN, [this] { readSession(); });
        }
        if (accessibilityEnabled())
            publish();
        readSession(); // signals that arrived with the status reply
    }

    // The order matters: ATK's bridge is shut down while the objects, the root and theBridge still
    // exist, since its cleanup and the last pump may call back into them. theBridge is cleared
    // last, after which the ATK callbacks that look for it get null.
    ~AtspiBridge() override
    {
        if (published)
        {
            atk_bridge_adaptor_cleanup();
            // published is still true here, so this does run the context and lets pending work go
            // out. It also refreshes glibFds, so the loop below it unwatches the current set.
            pumpGlib();
            for (const auto& watched : glibFds)
                loop.unwatch(watched.first);
            // The watches and the timer hold callbacks that capture this, so the program's loop
            // must drop them before the bridge is gone. A negative time cancels the timer.
            loop.wakeAfter(-1, nullptr);
        }
        for (auto& entry : objects)
        {
            // The unref gives up the bridge's own reference, but someone else may hold another.
            // Marked defunct, a surviving object answers without its node.
            entry.second->defunct = true;
            g_object_unref(entry.second);
        }
        objects.clear();
        if (app != nullptr)
            g_object_unref(app);
        if (sessionFd >= 0)
            loop.unwatch(sessionFd);
        dbus_connection_remove_filter(session, &AtspiBridge::sessionFilter, this);
        // A private connection must be closed explicitly before its last reference is dropped;
        // libdbus does not close it on unref.
        dbus_connection_close(session);
        dbus_connection_unref(session);
        theBridge = nullptr;
    }

    bool isPublished() const override { return published; }

    // Turns a program event into ATK signals, then pumps GLib so that they leave at once. Events
    // that concern a node's details use existing(): a node without an object was never shown to
    // the desktop, so there is nothing to correct. Focus and window events use objectFor(), which
    // makes the object if needed.
    void notify(Atspi::Node node, Atspi::Event event) override
    {
        // Handled before the published test, so that no entry keeps a dead pointer whatever the
        // state of the bridge. An address can be reused by a new control, which would otherwise
        // inherit the old object.
        if (event == Atspi::Event::destroyed)
        {
            forget(node);
            return;
        }
        // Events before publishing are dropped rather than stored. announceActiveWindow() later
        // reads the active window and the focus from the tree itself.
        if (!published)
            return;

        switch (event)
        {
        case Atspi::Event::focused:
            focusMovedTo(node);
            break;
        case Atspi::Event::valueChanged:
            if (auto* object = existing(node))
                valueChangedOf(object);
            break;
        case Atspi::Event::nameChanged:
            if (auto* object = existing(node))
                g_object_notify(G_OBJECT(object), "accessible-name");
            break;
        case Atspi::Event::stateChanged:
            if (auto* object = existing(node))
                sendStateChanges(object);
            break;
        case Atspi::Event::selectionMoved:
            selectionMovedIn(node);
            break;
        case Atspi::Event::windowOpened:
            windowOpened(node);
            break;
        case Atspi::Event::windowClosed:
            windowClosed(node);
            break;
        case Atspi::Event::windowActivated:
            // The tree may name a control here, but just a node without a parent is a window and
            // can become activeWindow.
            if (tree.parent(node) == nullptr)
                activate(objectFor(node));
            break;
        case Atspi::Event::windowDeactivated:
            // Ignored unless this window is the active one. If the new window's activation was
            // reported first, activate() has already moved activeWindow on, and the late event for
            // the old window must not clear it.
            if (auto* window = existing(node); window != nullptr && window == activeWindow)
                deactivate();
            break;
        case Atspi::Event::destroyed:
            break;
        }
        pumpGlib();
    }

    // ---- what the ATK objects ask

    Atspi::Tree& getTree() { return tree; }
    // Compares object identity, so a selector with the focus does not make its list or items
    // focused as well.
    bool isFocused(const TorvexAtkNode* object) const { return object == focusedObject; }
    AtkObject* root() { return app; }

    // The object of a part of node, made on first use; the bridge keeps one reference.
    TorvexAtkNode* objectFor(Atspi::Node node, int part = SelfPart)
    {
        if (auto* object = existing(node, part))
            return object;
        // The type is picked once, in order of precedence: part, window, selector, text field,
        // value, actions. It decides which ATK interfaces the object has for its whole life, so a
        // plain control that gains a value or an action later keeps the type it got here until it
        // is destroyed. A window gets the window type even if it reports actions.
        const Atspi::Role role = tree.role(node);
        const bool isWindow = part == SelfPart && tree.parent(node) == nullptr;
        GType type = torvex_atk_node_get_type();
        AtkRole atkRole = atkRoleOf(role);
        if (part == ListPart)
        {
            type = torvex_atk_list_get_type();
            atkRole = ATK_ROLE_MENU;
        }
        else if (part >= FirstItemPart)
        {
            type = torvex_atk_item_get_type();
            atkRole = ATK_ROLE_MENU_ITEM;
        }
        else if (isWindow)
            type = torvex_atk_window_get_type();
        else if (role == Atspi::Role::comboBox)
            type = torvex_atk_combo_get_type(); // its value is its selected item, as GTK's
        else if (role == Atspi::Role::entry)
            type = torvex_atk_entry_get_type(); // its text, as text
        else if (tree.hasValue(node))
            type = torvex_atk_valued_get_type();
        else if (!tree.actions(node).empty())
            type = torvex_atk_actionable_get_type();
        auto* object = asNode(g_object_new(type, nullptr));
        // These fields must be filled before the object is handed to ATK or stored, because the
        // callbacks read node and part at once. The map takes over the reference that
        // g_object_new() returned.
        object->node = node;
        object->part = part;
        object->isWindow = isWindow;
        // Starting from the present state means that the first stateChanged event tells real
        // changes and not the whole state. Parts get an empty state, as sendStateChanges() is
        // called for whole nodes.
        object->lastState = part == SelfPart ? tree.state(node) : Atspi::State{};
        AtkObject* atk = ATK_OBJECT(object);
        atk->role = atkRole;
        objects.emplace(std::make_pair(node, part), object);
        return object;
    }

    // Climbs item, list, selector, parent control, window, application, making missing objects on
    // the way. The result is borrowed, as ATK expects of get_parent; a defunct object has no
    // parent, since its node may not be asked.
    AtkObject* parentOf(TorvexAtkNode* object)
    {
        if (object->defunct)
            return nullptr;
        if (object->part == ListPart)
            return ATK_OBJECT(objectFor(object->node));
        if (isItem(object))
            return ATK_OBJECT(objectFor(object->node, ListPart));
        if (Atspi::Node parent = tree.parent(object->node))
            return ATK_OBJECT(objectFor(parent));
        return app;
    }

    // The same lists, in the same order, that nodeChild() and appChild() index into, so that an
    // index in the parent and a child at that index agree. Meant for whole nodes;
    // nodeIndexInParent() deals with parts before it calls this.
    std::vector<Atspi::Node> siblingsOf(TorvexAtkNode* object)
    {
        if (Atspi::Node parent = tree.parent(object->node))
            return tree.children(parent);
        return tree.windows();
    }

    // ---- keys

    bool keyEvent(const Atspi::KeyEvent& key) override
    {
        // With no listener the key goes straight to the program, which spares building the event
        // for each key typed.
        if (!published || keyListeners.empty())
            return false;
        AtkKeyEventStruct event{};
        event.type = key.pressed ? ATK_KEY_EVENT_PRESS : ATK_KEY_EVENT_RELEASE;
        event.state = key.modifiers;
        event.keyval = key.keySym;
        // A key that types nothing is named by its key symbol, as GTK names it ("Tab", "Down").
        std::string text = key.text;
        // The cast matters where char is signed: the first byte of a letter such as é is 0xC3,
        // which would be negative and pass for a control character. A Tab arrives as byte 0x09 and
        // is renamed to "Tab"; 0x7f is the delete character.
        if (text.empty() || static_cast<unsigned char>(text[0]) < 0x20 || text[0] == 0x7f)
            text = keySymName(key.keySym);
        // Points into text, which must therefore live until the listeners have returned.
        event.string = const_cast<gchar*>(text.c_str());
        event.length = static_cast<gint>(text.size());
        event.keycode = static_cast<guint16>(key.keyCode);
        event.timestamp = key.time;
        bool taken = false;
        // A listener may remove itself while it is called.
        const std::map<guint, KeyListener> now = keyListeners;
        // A listener that takes the key does not stop the loop: the others still hear it, and one
        // taker is enough for the program to be told to leave the key alone.
        for (const auto& listener : now)
            if (listener.second.snoop(&event, listener.second.data) != 0)
                taken = true;
        pumpGlib();
        return taken;
    }

private:
    // Looks up without creating, so it can be used to ask whether the desktop has met this node or
    // part yet.
    TorvexAtkNode* existing(Atspi::Node node, int part = SelfPart) const
    {
        const auto found = objects.find(std::make_pair(node, part));
        return found == objects.end() ? nullptr : found->second;
    }

    // Forgets node and its parts.
    void forget(Atspi::Node node)
    {
        // The map is ordered by node, then by part, so a selector's entries lie side by side as
        // (node, 0), (node, 1), (node, 2) and so on. Starting at the lowest part and going on
        // while the node matches finds them all, even when some parts were never made.
        auto found = objects.lower_bound(std::make_pair(node, SelfPart));
        while (found != objects.end() && found->first.first == node)
        {
            TorvexAtkNode* object = found->second;
            // Taken out of the map before anything is announced, so a request answered during the
            // pump below does not find the object under its node. The local pointer still holds
            // the bridge's reference until the unref at the end.
            found = objects.erase(found);
            object->defunct = true;
            // These two pointers hold no reference of their own and would dangle after the unref.
            if (focusedObject == object)
                focusedObject = nullptr;
            if (activeWindow == object)
                activeWindow = nullptr;
            if (published)
            {
                atk_object_notify_state_change(ATK_OBJECT(object), ATK_STATE_DEFUNCT, TRUE);
                pumpGlib();
            }
            g_object_unref(object);
        }
    }

    // A selector says that its selection moved, as GTK's combo box does; a reader then speaks the
    // selected item. Other controls with a value say that the value changed.
    void valueChangedOf(TorvexAtkNode* object)
    {
        // The selector and its list both offer AtkSelection, so both tell the change; the list is
        // told just when someone has asked for it and its object exists.
        if (isCombo(object))
        {
            g_signal_emit_by_name(object, "selection-changed");
            if (auto* list = existing(object->node, ListPart))
                g_signal_emit_by_name(list, "selection-changed");
        }
        // A text field's typing is told by the key echo; a reader reads its text when it needs it.
        else if (ATK_IS_VALUE(object))
            g_object_notify(G_OBJECT(object), "accessible-value");
    }

    // Gives the X name for a key that types no text. A symbol that is neither in the table nor a
    // function key yields an empty string.
    static std::string keySymName(unsigned keySym)
    {
        // ATK's bridge wants the X name of the key; GDK, which knows them, is not loaded here.
        static const std::map<unsigned, const char*> names = {
            {0xff09, "Tab"},          {0xfe20, "ISO_Left_Tab"}, {0xff0d, "Return"},
            {0xff1b, "Escape"},       {0xff08, "BackSpace"},    {0xffff, "Delete"},
            {0xff63, "Insert"},       {0xff50, "Home"},         {0xff57, "End"},
            {0xff55, "Page_Up"},      {0xff56, "Page_Down"},    {0xff51, "Left"},
            {0xff52, "Up"},           {0xff53, "Right"},        {0xff54, "Down"},
            {0xff8d, "KP_Enter"},     {0xff9e, "KP_Insert"},    {0xff9f, "KP_Delete"},
            {0xff95, "KP_Home"},      {0xff9c, "KP_End"},       {0xff9a, "KP_Page_Up"},
            {0xff9b, "KP_Page_Down"}, {0xff96, "KP_Left"},      {0xff97, "KP_Up"},
            {0xff98, "KP_Right"},     {0xff99, "KP_Down"},      {0xff9d, "KP_Begin"},
            {0xffaf, "KP_Divide"},    {0xffaa, "KP_Multiply"},  {0xffab, "KP_Add"},
            {0xffad, "KP_Subtract"},  {0xffe1, "Shift_L"},      {0xffe2, "Shift_R"},
            {0xffe3, "Control_L"},    {0xffe4, "Control_R"},    {0xffe9, "Alt_L"},
            {0xffea, "Alt_R"},        {0xffeb, "Super_L"},      {0xffec, "Super_R"},
            {0xffe5, "Caps_Lock"},    {0xff7f, "Num_Lock"},     {0xff67, "Menu"},
            {0xff61, "Print"},        {0xff14, "Scroll_Lock"},  {0xff13, "Pause"},
            {0x0020, "space"},
        };
        if (const auto found = names.find(keySym); found != names.end())
            return found->second;
        // Function key symbols are consecutive, from F1 at 0xffbe to F35 at 0xffe0. For 0xffc9 the
        // difference is 11, so the name is F12.
        if (keySym >= 0xffbe && keySym <= 0xffe0)
            return "F" + std::to_string(keySym - 0xffbe + 1);
        return {};
    }

    // Tells the active window before the focus, so that a reader knows the window when the control
    // in it is announced. The window is checked even if the focus object is the same as before,
    // since the window may have been deactivated in between.
    void focusMovedTo(Atspi::Node node)
    {
        TorvexAtkNode* object = objectFor(node);
        // A list or menu that pops up is no window of its own to a reader (GTK's take no focus
        // from the window manager either): the window it belongs to stays the active one.
        TorvexAtkNode* window = objectFor(windowOf(tree, node));
        if (ATK_OBJECT(window)->role != ATK_ROLE_MENU)
            activate(window);
        if (focusedObject == object)
            return;
        // The old object loses its state first, so that two objects are not reported as focused at
        // the same time.
        if (focusedObject != nullptr)
        {
            focusedObject->lastState.focused = false;
            atk_object_notify_state_change(ATK_OBJECT(focusedObject), ATK_STATE_FOCUSED, FALSE);
        }
        // Set before the signal goes out: nodeStates() takes the focused state from this pointer,
        // and a listener may ask for the states as it hears the change.
        focusedObject = object;
        object->lastState.focused = true;
        atk_object_notify_state_change(ATK_OBJECT(object), ATK_STATE_FOCUSED, TRUE);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        atk_focus_tracker_notify(ATK_OBJECT(object));
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

    // A screen reader follows the active window: say when it changes.
    void activate(TorvexAtkNode* window)
    {
        if (activeWindow == window)
            return;
        // The former window is told as inactive first, which keeps a single active window in the
        // reader's view. Doing nothing for the same window lets focusMovedTo() call this on each
        // focus change without repeating the announcement.
        deactivate();
        activeWindow = window;
        window->lastState.active = true;
        atk_object_notify_state_change(ATK_OBJECT(window), ATK_STATE_ACTIVE, TRUE);
        g_signal_emit_by_name(window, "activate");
    }

    // Uses the objects alone and does not ask the tree, so it works whatever the program now says
    // about the window. Calling it with no active window does nothing.
    void deactivate()
    {
        if (activeWindow == nullptr)
            return;
        activeWindow->lastState.active = false;
        atk_object_notify_state_change(ATK_OBJECT(activeWindow), ATK_STATE_ACTIVE, FALSE);
        g_signal_emit_by_name(activeWindow, "deactivate");
        activeWindow = nullptr;
    }

    // Looks at direct children and treats the selected row as the focus, which makes a reader
    // speak it. With no row selected the focus stays where it was; with several, the last one ends
    // up focused.
    void selectionMovedIn(Atspi::Node node)
    {
        for (Atspi::Node child : tree.children(node))
            if (tree.state(child).selected)
                focusMovedTo(child);
    }

    void windowOpened(Atspi::Node node)
    {
        const std::vector<Atspi::Node> windows = tree.windows();
        const auto at = std::find(windows.begin(), windows.end(), node);
        // A window that the tree does not list is not announced: its index would be meaningless,
        // and a reader asking the application for its children would not find it.
        if (at == windows.end())
            return;
        TorvexAtkNode* window = objectFor(node);
        // The root's list of children grows first, then the window itself says that it was
        // created. The index is the place in tree.windows(), the same order that appChild() uses.
        g_signal_emit_by_name(app, "children-changed::add", static_cast<guint>(at - windows.begin()), window);
        g_signal_emit_by_name(window, "create");
    }

    void windowClosed(Atspi::Node node)
    {
        TorvexAtkNode* window = existing(node);
        if (window == nullptr)
            return;
        if (activeWindow == window)
        {
            g_signal_emit_by_name(window, "deactivate");
            activeWindow = nullptr;
        }
        // Where the focus goes back to is told next, and said again even if the program's focus
        // never left it: the reader's focus was in this window.
        if (focusedObject != nullptr)
        {
            focusedObject->lastState.focused = false;
            focusedObject = nullptr;
        }
        g_signal_emit_by_name(app, "children-changed::remove", static_cast<guint>(0), window);
        g_signal_emit_by_name(window, "destroy");
    }

    // Sends the difference between the last told state and the present one. One program flag can
    // stand for two ATK states: enabled is both enabled and sensitive, showing both visible and
    // showing, so each pair must change together, as nodeStates() reports them together.
    void sendStateChanges(TorvexAtkNode* object)
    {
        const Atspi::State now = tree.state(object->node);
        const Atspi::State before = object->lastState;
        // Stored before the signals, so that a nested call during them compares with the new state
        // and does not tell the same change twice.
        object->lastState = now;
        AtkObject* atk = ATK_OBJECT(object);
        if (now.enabled != before.enabled)
        {
            atk_object_notify_state_change(atk, ATK_STATE_ENABLED, now.enabled);
            atk_object_notify_state_change(atk, ATK_STATE_SENSITIVE, now.enabled);
        }
        if (now.showing != before.showing)
        {
            atk_object_notify_state_change(atk, ATK_STATE_VISIBLE, now.showing);
            atk_object_notify_state_change(atk, ATK_STATE_SHOWING, now.showing);
        }
        if (now.expanded != before.expanded)
            atk_object_notify_state_change(atk, ATK_STATE_EXPANDED, now.expanded);
        if (now.checked != before.checked)
            atk_object_notify_state_change(atk, ATK_STATE_CHECKED, now.checked);
    }

    // ---- the session bus: is anyone listening?

    bool readStatus(const char* property, bool& value)
    {
        DBusMessage* call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                         "org.freedesktop.DBus.Properties", "Get");
        if (call == nullptr)
            return false;
        // Asking must not start the launcher: a session without one has nobody listening.
        dbus_message_set_auto_start(call, FALSE);
        const char* interfaceName = "org.a11y.Status";
        // libdbus takes strings by the address of the pointer, hence the two variables and the &.
        dbus_message_append_args(call, DBUS_TYPE_STRING, &interfaceName, DBUS_TYPE_STRING, &property,
                                 DBUS_TYPE_INVALID);
        DBusError error;
        dbus_error_init(&error);
        DBusMessage* reply =
            dbus_connection_send_with_reply_and_block(session, call, StatusTimeoutMs, &error);
        dbus_message_unref(call);
        bool read = false;
        if (reply != nullptr)
        {
            DBusMessageIter iter;
            DBusMessageIter variant;
            if (dbus_message_iter_init(reply, &iter) &&
                dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT)
            {
                // Properties.Get wraps its result in a variant, so the boolean lies one level down
                // and needs an iterator of its own.
                dbus_message_iter_recurse(&iter, &variant);
                if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_BOOLEAN)
                {
                    // dbus_bool_t is a 32-bit type, and libdbus writes that many bytes; reading
                    // straight into a C++ bool would overrun it.
                    dbus_bool_t flag = FALSE;
                    dbus_message_iter_get_basic(&variant, &flag);
                    value = flag != FALSE;
                    read = true;
                }
            }
            dbus_message_unref(reply);
        }
        dbus_error_free(&error);
        return read;
    }

    // Either flag is enough, and a question that failed counts as no. Called at start and again
    // after a status signal while nothing is published.
    bool accessibilityEnabled()
    {
        bool enabled = false;
        bool screenReader = false;
        const bool known = readStatus("IsEnabled", enabled);
        readStatus("ScreenReaderEnabled", screenReader);
        return (known && enabled) || screenReader;
    }

    // Reads what has arrived without waiting (timeout 0), then dispatches until the queue is
    // empty, which runs sessionFilter() on the messages. The loop has to drain the queue: messages
    // already read make the descriptor unreadable, so nothing would wake the bridge for those left
    // over.
    void readSession()
    {
        // A bus that went away keeps its descriptor readable: stop watching it, or the loop spins.
        if (!dbus_connection_read_write(session, 0) || !dbus_connection_get_is_connected(session))
        {
            if (sessionFd >= 0)
                loop.unwatch(sessionFd);
            sessionFd = -1;
            return;
        }
        while (dbus_connection_dispatch(session) == DBUS_DISPATCH_DATA_REMAINS)
        {
        }
        if (statusMayHaveChanged)
        {
            // Cleared before asking, so that a signal dispatched later sets it anew. Once
            // published, the bridge stays so until it is deleted; turning accessibility off has no
            // effect here.
            statusMayHaveChanged = false;
            if (!published && accessibilityEnabled())
                publish();
        }
    }

    // Just notes that something changed: the status question is a blocking call on the same
    // connection, and it waits until readSession() has finished dispatching. A burst of signals
    // then costs one check. Returning not-yet-handled leaves the message to libdbus's other
    // handlers.
    static DBusHandlerResult sessionFilter(DBusConnection*, DBusMessage* message, void* data)
    {
        auto* self = static_cast<AtspiBridge*>(data);
        if (dbus_message_is_signal(message, "org.freedesktop.DBus.Properties", "PropertiesChanged") ||
            dbus_message_is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged"))
            self->statusMayHaveChanged = true;
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }

    // ---- publishing

    static AtkObject* getRoot() { return theBridge != nullptr ? theBridge->app : nullptr; }
    static const gchar* toolkitName() { return "JUCE"; }
    static const gchar* toolkitVersion() { return "7"; }

    struct Listener
    {
        guint signal;
        gulong hook;
    };

    // "Toolkit:Type:signal": an emission hook on that signal of that type. ATK's bridge falls
    // back to AtkWindow's signals when "window:…" is refused, as it is here.
    static guint addGlobalListener(GSignalEmissionHook listener, const gchar* eventType)
    {
        if (theBridge == nullptr)
            return 0;
        gchar** parts = g_strsplit(eventType, ":", 3);
        guint id = 0;
        if (g_strv_length(parts) == 3)
        {
            // Finds a type by name if it is already registered, and its signals if its class or
            // interface has been initialised. publish() sees to that for the interfaces before
            // ATK's bridge asks.
            const GType type = g_type_from_name(parts[1]);
            const guint signal = type != 0 ? g_signal_lookup(parts[2], type) : 0;
            if (signal != 0)
            {
                const gulong hook = g_signal_add_emission_hook(signal, 0, listener, nullptr, nullptr);
                // Event and key listeners draw from one counter that is raised before use, so ids
                // differ between the two maps and 0 stays free to mean failure.
                id = ++theBridge->lastListenerId;
                theBridge->listeners[id] = Listener{signal, hook};
            }
        }
        g_strfreev(parts);
        return id;
    }

    static void removeGlobalListener(guint id)
    {
        if (theBridge == nullptr)
            return;
        const auto found = theBridge->listeners.find(id);
        if (found == theBridge->listeners.end())
            return;
        // GLib needs both the signal and the hook id to remove a hook, which is why Listener keeps
        // the pair.
        g_signal_remove_emission_hook(found->second.signal, found->second.hook);
        theBridge->listeners.erase(found);
    }

    struct KeyListener
    {
        AtkKeySnoopFunc snoop;
        gpointer data;
    };

    // ATK's bridge listens to the keys here and hands them to the desktop's registry, which asks
    // the screen reader whether it takes them.
    static guint addKeyListener(AtkKeySnoopFunc snoop, gpointer data)
    {
        if (theBridge == nullptr || snoop == nullptr)
            return 0;
        const guint id = ++theBridge->lastListenerId;
        theBridge->keyListeners[id] = KeyListener{snoop, data};
        return id;
    }

    static void removeKeyListener(guint id)
    {
        if (theBridge != nullptr)
            theBridge->keyListeners.erase(id);
    }

    // Sets up ATK's process-wide hooks and the root object, then starts the ATK bridge. The order
    // is fixed: the ATK bridge asks for the root and adds its listeners while it starts, so both
    // must be in place by then.
    void publish()
    {
        // The interfaces whose signals the ATK bridge listens to must exist before it asks.
        for (GType type :
             {ATK_TYPE_ACTION, ATK_TYPE_COMPONENT, ATK_TYPE_VALUE, ATK_TYPE_TEXT, ATK_TYPE_WINDOW,
              ATK_TYPE_SELECTION, ATK_TYPE_DOCUMENT, ATK_TYPE_TABLE, ATK_TYPE_HYPERTEXT})
            g_type_default_interface_unref(g_type_default_interface_ref(type));
        // AtkUtil is a table of functions for the whole process; filling it in is how a toolkit
        // introduces itself to ATK. The class reference is kept, and the functions find the bridge
        // through theBridge, as ATK passes them no pointer to it.
        auto* utilClass = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
        utilClass->get_root = &AtspiBridge::getRoot;
        utilClass->get_toolkit_name = &AtspiBridge::toolkitName;
        utilClass->get_toolkit_version = &AtspiBridge::toolkitVersion;
        utilClass->add_global_event_listener = &AtspiBridge::addGlobalListener;
        utilClass->remove_global_event_listener = &AtspiBridge::removeGlobalListener;
        utilClass->add_key_event_listener = &AtspiBridge::addKeyListener;
        utilClass->remove_key_event_listener = &AtspiBridge::removeKeyListener;

        app = ATK_OBJECT(g_object_new(torvex_atk_app_get_type(), nullptr));
        app->role = ATK_ROLE_APPLICATION;
        replaceString(reinterpret_cast<TorvexAtkApp*>(app)->name, tree.applicationName());

        if (atk_bridge_adaptor_init(nullptr, nullptr) != 0)
        {
            std::fprintf(stderr, "Screen readers: the AT-SPI bridge could not start; the window stays "
                                 "unpublished.\n");
            return;
        }
        // Has to come before the pump below, which does nothing while this is false. That first
        // pump also hands GLib's descriptors to the program's loop.
        published = true;
        // The window that has the keyboard focus was activated before anyone listened: say so
        // once the desktop's registry has taken the program in (ATK's bridge registers it as it
        // starts, without waiting; what is said before then goes nowhere), so that a reader
        // announces the window as it appears. 500 ms was too short on a loaded machine (Orca
        // missed it while the whole test suite ran); 1.5 s was not.
        g_timeout_add(AnnounceDelayMs, &AtspiBridge::announceActiveWindow, nullptr);
        pumpGlib();
    }

    // Runs once from GLib's context, and returning G_SOURCE_REMOVE ends the timer. The bridge may
    // have been deleted during the delay, so it is looked up again through theBridge rather than
    // carried as a pointer.
    static gboolean announceActiveWindow(gpointer)
    {
        if (theBridge == nullptr || !theBridge->published)
            return G_SOURCE_REMOVE;
        Atspi::Tree& tree = theBridge->tree;
        for (Atspi::Node window : tree.windows())
            if (tree.state(window).active)
                theBridge->activate(theBridge->objectFor(window));
        // Comes after the windows, so the window that holds the focus ends up as the active one;
        // focusMovedTo() activates it if the loop above did not.
        if (Atspi::Node focused = tree.focused())
            theBridge->focusMovedTo(focused);
        return G_SOURCE_REMOVE;
    }

    // ---- GLib's main context, run from the program's loop

    void pumpGlib()
    {
        // A dispatched request can make the program send an event, and notify() pumps again. The
        // nested call returns here, and the outer loop picks up what it queued.
        if (!published || pumping)
            return;
        pumping = true;
        GMainContext* context = g_main_context_default();
        // The limit keeps a steady stream of requests from holding up the program's own events.
        // Work left after 64 rounds is not lost: watchGlib() finds the context ready and asks to
        // be woken after 0 ms.
        for (int i = 0; i < 64 && g_main_context_iteration(context, FALSE); ++i)
        {
        }
        pumping = false;
        watchGlib();
    }

    // Hands the context's descriptors and its next timeout to the program's loop.
    void watchGlib()
    {
        // Goes through the steps of a GLib loop round by hand: prepare, query, check, without the
        // poll in between, which the program's loop does instead. The context must be acquired for
        // this, and released before any callback pumps it again.
        GMainContext* context = g_main_context_default();
        if (!g_main_context_acquire(context))
            return;
        gint priority = 0;
        const bool ready = g_main_context_prepare(context, &priority);
        gint timeout = -1;
        std::vector<GPollFD> fds(16);
        gint count =
            g_main_context_query(context, priority, &timeout, fds.data(), static_cast<gint>(fds.size()));
        // The query returns how many descriptors there are, even if that is more than fit. With 20
        // descriptors and room for 16 the first call returns 20, and the second one, with the
        // larger array, gets them all.
        if (count > static_cast<gint>(fds.size()))
        {
            fds.resize(static_cast<size_t>(count));
            count = g_main_context_query(context, priority, &timeout, fds.data(), count);
        }
        g_main_context_check(context, priority, fds.data(), 0);
        g_main_context_release(context);

        std::map<int, short> wanted;
        // GLib may list a descriptor more than once, for different sources, while the program's
        // loop keeps one watch per descriptor. Combining the flags keeps both wishes: reading (1)
        // and writing (4) become 5.
        for (gint i = 0; i < count; ++i)
            wanted[fds[static_cast<size_t>(i)].fd] |= static_cast<short>(fds[static_cast<size_t>(i)].events);
        for (auto it = glibFds.begin(); it != glibFds.end();)
        {
            if (wanted.count(it->first) == 0)
            {
                loop.unwatch(it->first);
                it = glibFds.erase(it);
            }
            else
                ++it;
        }
        for (const auto& fd : wanted)
        {
            const auto known = glibFds.find(fd.first);
            // An unchanged watch is left alone, so that the usual pump costs the program's loop no
            // work. Changed flags fall through to watch(), which replaces the earlier one.
            if (known != glibFds.end() && known->second == fd.second)
                continue;
            glibFds[fd.first] = fd.second;
            loop.watch(fd.first, fd.second, [this] { pumpGlib(); });
        }
        // Ready sources need no waiting, hence 0. Otherwise the timeout goes through as it is:
        // GLib's -1 for no timer is a negative time to the loop, which cancels an earlier wake.
        loop.wakeAfter(ready ? 0 : timeout, [this] { pumpGlib(); });
    }

    static constexpr int StatusTimeoutMs = 500;
    static constexpr guint AnnounceDelayMs = 1500;

    Atspi::Tree& tree;
    Atspi::Loop& loop;
    DBusConnection* session;
    int sessionFd = -1;
    bool statusMayHaveChanged = false;
    bool published = false;
    bool pumping = false;
    AtkObject* app = nullptr; // ATK's root while published; the bridge holds one reference
    // Keyed by node and part; holds one reference for each object, given up in forget() or the
    // destructor. The pair's ordering is what forget() relies on.
    std::map<std::pair<Atspi::Node, int>, TorvexAtkNode*> objects;
    TorvexAtkNode* focusedObject = nullptr;
    TorvexAtkNode* activeWindow = nullptr;
    std::map<guint, Listener> listeners;
    std::map<guint, KeyListener> keyListeners;
    guint lastListenerId = 0;
    std::map<int, short> glibFds;
};

// ---------------------------------------------------------------------------------------------
// AtkObject for a node

Atspi::Tree* treeOf(gpointer object)
{
    return theBridge == nullptr || asNode(object)->defunct ? nullptr : &theBridge->getTree();
}

// The text of a selector's item (empty when the selector no longer has it).
std::string itemText(Atspi::Tree& tree, const TorvexAtkNode* item)
{
    const std::vector<std::string> choices = tree.choices(item->node);
    const int index = itemIndex(item);
    // An item object can outlast its choice: if a selector shrinks from five items to three, the
    // object for index 4 still exists and gets an empty text here.
    return index < static_cast<int>(choices.size()) ? choices[static_cast<size_t>(index)] : std::string();
}

// Asks the program afresh and keeps the copy in the object, as ATK does not free the returned
// string. It is good until the next call for this object. A defunct object returns the last name
// it had.
const gchar* nodeName(AtkObject* atk)
{
    TorvexAtkNode* self = asNode(atk);
    if (Atspi::Tree* tree = treeOf(atk))
        replaceString(self->name, isItem(self)   ? itemText(*tree, self)
                                  : isList(self) ? std::string()
                                                 : tree->name(self->node));
    return self->name;
}

const gchar* nodeDescription(AtkObject* atk)
{
    TorvexAtkNode* self = asNode(atk);
    if (Atspi::Tree* tree = treeOf(atk))
        replaceString(self->description,
                      self->part == SelfPart ? tree->description(self->node) : std::string());
    return self->description;
}

AtkObject* nodeParent(AtkObject* atk)
{
    // parentOf() makes the defunct test itself, so treeOf() is not needed here.
    return theBridge == nullptr ? nullptr : theBridge->parentOf(asNode(atk));
}

// A selector's children: its own (none, as a rule), then the list of its items.
gint nodeChildCount(AtkObject* atk)
{
    Atspi::Tree* tree = treeOf(atk);
    TorvexAtkNode* self = asNode(atk);
    if (tree == nullptr || isItem(self))
        return 0;
    if (isList(self))
        return static_cast<gint>(tree->choices(self->node).size());
    // A selector counts one child more than the program gives it, for the list that the bridge
    // adds.
    return static_cast<gint>(tree->children(self->node).size()) + (isCombo(self) ? 1 : 0);
}

// Returns a new reference, which the caller drops, as ATK's ref_child requires. The range test
// uses nodeChildCount(), so the added list of a selector is within it.
AtkObject* nodeChild(AtkObject* atk, gint index)
{
    Atspi::Tree* tree = treeOf(atk);
    TorvexAtkNode* self = asNode(atk);
    if (tree == nullptr || index < 0 || index >= nodeChildCount(atk))
        return nullptr;
    if (isList(self))
        return ATK_OBJECT(g_object_ref(theBridge->objectFor(self->node, FirstItemPart + index)));
    const std::vector<Atspi::Node> children = tree->children(self->node);
    // The list comes after the selector's own children: with none it is child 0, with two it is
    // child 2. For other controls the count test above has already turned such an index away.
    if (static_cast<size_t>(index) >= children.size())
        return ATK_OBJECT(g_object_ref(theBridge->objectFor(self->node, ListPart)));
    return ATK_OBJECT(g_object_ref(theBridge->objectFor(children[static_cast<size_t>(index)])));
}

gint nodeIndexInParent(AtkObject* atk)
{
    Atspi::Tree* tree = treeOf(atk);
    TorvexAtkNode* self = asNode(atk);
    if (tree == nullptr)
        return -1;
    // Gives -1 for an item whose choice no longer exists, as ATK has it for an object that is not
    // in its parent.
    if (isItem(self))
        return itemIndex(self) < static_cast<int>(tree->choices(self->node).size()) ? itemIndex(self) : -1;
    // Must match nodeChild(), which puts the list right after the selector's own children.
    if (self->part == ListPart)
        return static_cast<gint>(tree->children(self->node).size());
    const std::vector<Atspi::Node> siblings = theBridge->siblingsOf(self);
    const auto at = std::find(siblings.begin(), siblings.end(), self->node);
    return at == siblings.end() ? -1 : static_cast<gint>(at - siblings.begin());
}

// The states of a selector's list and items: usable as the selector is, never on screen (the
// list the user opens is a window of its own), the shown item selected.
Atspi::State partState(Atspi::Tree& tree, const TorvexAtkNode* self)
{
    const Atspi::State owner = tree.state(self->node);
    Atspi::State state;
    state.enabled = owner.enabled;
    if (isItem(self))
    {
        state.selectable = true;
        state.selected = tree.chosen(self->node) == itemIndex(self);
    }
    return state;
}

// The caller owns the returned set. A defunct object reports that state alone, since the others
// would have to come from its node.
AtkStateSet* nodeStates(AtkObject* atk)
{
    AtkStateSet* set = atk_state_set_new();
    Atspi::Tree* tree = treeOf(atk);
    if (tree == nullptr)
    {
        atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
        return set;
    }
    const Atspi::State state =
        asNode(atk)->part == SelfPart ? tree->state(asNode(atk)->node) : partState(*tree, asNode(atk));
    const auto add = [set](bool on, AtkStateType type)
    {
        if (on)
            atk_state_set_add_state(set, type);
    };
    add(state.enabled, ATK_STATE_ENABLED);
    add(state.enabled, ATK_STATE_SENSITIVE);
    add(state.showing, ATK_STATE_VISIBLE);
    add(state.showing, ATK_STATE_SHOWING);
    add(state.focusable, ATK_STATE_FOCUSABLE);
    // Focused is what the bridge last told: JUCE forgets which control has the focus for a reader
    // when a menu that had it closes, while the control keeps the keyboard focus.
    add(theBridge->isFocused(asNode(atk)), ATK_STATE_FOCUSED);
    add(state.expandable, ATK_STATE_EXPANDABLE);
    add(state.expanded, ATK_STATE_EXPANDED);
    add(state.checkable, ATK_STATE_CHECKABLE);
    add(state.checked, ATK_STATE_CHECKED);
    add(state.selectable, ATK_STATE_SELECTABLE);
    add(state.selected, ATK_STATE_SELECTED);
    add(state.modal, ATK_STATE_MODAL);
    add(state.editable, ATK_STATE_EDITABLE);
    add(state.active, ATK_STATE_ACTIVE);
    return set;
}

AtkAttributeSet* nodeAttributes(AtkObject* atk)
{
    // Built by prepending to a GLib list that starts out null. The list and its strings belong to
    // the caller, who frees them with g_free(), so they must come from GLib's allocator.
    AtkAttributeSet* attributes = nullptr;
    Atspi::Tree* tree = treeOf(atk);
    const auto add = [&attributes](const char* name, const std::string& value)
    {
        auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
        attribute->name = g_strdup(name);
        attribute->value = g_strdup(value.c_str());
        attributes = g_slist_prepend(attributes, attribute);
    };
    add("toolkit", "JUCE");
    // What a reader says as a selector's value when it reads attributes rather than the value.
    if (tree != nullptr && asNode(atk)->part == SelfPart && tree->hasValue(asNode(atk)->node))
        add("valuetext", tree->value(asNode(atk)->node));
    return attributes;
}

void nodeFinalize(GObject* object)
{
    TorvexAtkNode* self = asNode(object);
    g_free(self->name);
    g_free(self->description);
    // Names AtkObject's class outright. Looking up the parent of the object's own class would go
    // wrong for the derived types: theirs has this same function as its finalize, and the call
    // would never end.
    G_OBJECT_CLASS(g_type_class_peek(ATK_TYPE_OBJECT))->finalize(object);
}

// AtkComponent

void componentExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height,
                      AtkCoordType coords)
{
    // Stays zero for a defunct object, so the four results are written in any case. A selector's
    // list and items have no place of their own and report the selector's bounds.
    Atspi::Rect rect;
    if (Atspi::Tree* tree = treeOf(component))
    {
        rect = tree->screenBounds(asNode(component)->node);
        if (coords == ATK_XY_WINDOW)
        {
            // The tree speaks in screen pixels. A control at x 130 in a window at x 100 is at 30
            // within the window.
            const Atspi::Rect windowRect = tree->screenBounds(windowOf(*tree, asNode(component)->node));
            rect.x -= windowRect.x;
            rect.y -= windowRect.y;
        }
    }
    *x = rect.x;
    *y = rect.y;
    *width = rect.width;
    *height = rect.height;
}

gboolean componentGrabFocus(AtkComponent* component)
{
    Atspi::Tree* tree = treeOf(component);
    return tree != nullptr && tree->focus(asNode(component)->node);
}

AtkObject* componentChildAt(AtkComponent* component, gint x, gint y, AtkCoordType coords)
{
    Atspi::Tree* tree = treeOf(component);
    if (tree == nullptr)
        return nullptr;
    if (coords == ATK_XY_WINDOW)
    {
        // The reverse of componentExtents(): a point at 10, 20 in a window at 100, 50 becomes 110,
        // 70 on the screen, which is what childAt() expects.
        const Atspi::Rect windowRect = tree->screenBounds(windowOf(*tree, asNode(component)->node));
        x += windowRect.x;
        y += windowRect.y;
    }
    Atspi::Node child = tree->childAt(asNode(component)->node, x, y);
    return child == nullptr ? nullptr : ATK_OBJECT(g_object_ref(theBridge->objectFor(child)));
}

AtkLayer componentLayer(AtkComponent* component)
{
    return asNode(component)->isWindow ? ATK_LAYER_WINDOW : ATK_LAYER_WIDGET;
}

void componentInit(AtkComponentIface* iface)
{
    iface->get_extents = componentExtents;
    iface->grab_focus = componentGrabFocus;
    iface->ref_accessible_at_point = componentChildAt;
    iface->get_layer = componentLayer;
}

// AtkAction

std::vector<Atspi::Action> actionsOf(gpointer object)
{
    Atspi::Tree* tree = treeOf(object);
    if (tree == nullptr)
        return {};
    // An item is the bridge's own, so the tree has no actions for it. Its single press stands for
    // choosing it, which actionDo() carries out.
    if (isItem(asNode(object)))
        return {Atspi::Action::press};
    return tree->actions(asNode(object)->node);
}

gboolean actionDo(AtkAction* action, gint index)
{
    const std::vector<Atspi::Action> actions = actionsOf(action);
    // This test also covers a defunct object: its list of actions is empty, so any index fails and
    // theBridge is used below just when it exists.
    if (index < 0 || static_cast<size_t>(index) >= actions.size())
        return FALSE;
    TorvexAtkNode* self = asNode(action);
    if (isItem(self))
        return theBridge->getTree().choose(self->node, itemIndex(self)) ? TRUE : FALSE;
    // True means that the program accepted the action, not that it is done: the tree carries it
    // out after this call has returned, so the reader's request is answered first.
    return theBridge->getTree().perform(self->node, actions[static_cast<size_t>(index)]) ? TRUE : FALSE;
}

gint actionCount(AtkAction* action)
{
    return static_cast<gint>(actionsOf(action).size());
}

const gchar* actionNameAt(AtkAction* action, gint index)
{
    const std::vector<Atspi::Action> actions = actionsOf(action);
    if (index < 0 || static_cast<size_t>(index) >= actions.size())
        return nullptr;
    return actionName(actions[static_cast<size_t>(index)]);
}

const gchar* actionDescriptionAt(AtkAction* action, gint index)
{
    const std::vector<Atspi::Action> actions = actionsOf(action);
    if (index < 0 || static_cast<size_t>(index) >= actions.size())
        return nullptr;
    return actionDescription(actions[static_cast<size_t>(index)]);
}

void actionInit(AtkActionIface* iface)
{
    iface->do_action = actionDo;
    iface->get_n_actions = actionCount;
    iface->get_name = actionNameAt;
    iface->get_localized_name = actionNameAt;
    iface->get_description = actionDescriptionAt;
}

// AtkValue: the shown text is the value; there is no number behind it worth reading.

void valueAndText(AtkValue* value, gdouble* number, gchar** text)
{
    Atspi::Tree* tree = treeOf(value);
    if (number != nullptr)
        *number = 0.0;
    if (text != nullptr)
        *text = g_strdup(tree == nullptr ? "" : tree->value(asNode(value)->node).c_str());
}

void valueCurrent(AtkValue*, GValue* value)
{
    // The implementation must give the value its type before it can be set. The number is a fixed
    // 0, in step with valueAndText().
    g_value_init(value, G_TYPE_DOUBLE);
    g_value_set_double(value, 0.0);
}

AtkRange* valueRange(AtkValue*)
{
    return nullptr;
}

void valueInit(AtkValueIface* iface)
{
    iface->get_value_and_text = valueAndText;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    iface->get_current_value = valueCurrent;
    G_GNUC_END_IGNORE_DEPRECATIONS
    iface->get_range = valueRange;
}

void windowInit(AtkWindowIface*) {}

// AtkSelection of a selector and of its list: the shown item is the one selected child.

AtkObject* selectedItem(gpointer object)
{
    Atspi::Tree* tree = treeOf(object);
    if (tree == nullptr)
        return nullptr;
    const int chosen = tree->chosen(asNode(object)->node);
    if (chosen < 0 || chosen >= static_cast<int>(tree->choices(asNode(object)->node).size()))
        return nullptr;
    return ATK_OBJECT(theBridge->objectFor(asNode(object)->node, FirstItemPart + chosen));
}

gint selectionCount(AtkSelection* selection)
{
    return selectedItem(selection) != nullptr ? 1 : 0;
}

AtkObject* selectionRef(AtkSelection* selection, gint index)
{
    // With at most one item selected, index 0 is the one that can exist. This index counts
    // selected items, unlike the one in selectionIsSelected().
    AtkObject* item = index == 0 ? selectedItem(selection) : nullptr;
    return item != nullptr ? ATK_OBJECT(g_object_ref(item)) : nullptr;
}

// index is an item's index: the list's children are the items, and a selector's selection
// speaks of its items as GTK's does.
gboolean selectionIsSelected(AtkSelection* selection, gint index)
{
    Atspi::Tree* tree = treeOf(selection);
    return tree != nullptr && index >= 0 && tree->chosen(asNode(selection)->node) == index;
}

gboolean selectionAdd(AtkSelection* selection, gint index)
{
    Atspi::Tree* tree = treeOf(selection);
    return tree != nullptr && tree->choose(asNode(selection)->node, index) ? TRUE : FALSE;
}

void selectionInit(AtkSelectionIface* iface)
{
    iface->get_selection_count = selectionCount;
    iface->ref_selection = selectionRef;
    iface->is_child_selected = selectionIsSelected;
    iface->add_selection = selectionAdd;
}

// AtkText of a selector (the shown value) and of a text field (its text).

std::string shownText(gpointer object)
{
    Atspi::Tree* tree = treeOf(object);
    return tree == nullptr ? std::string() : tree->value(asNode(object)->node);
}

// Character offsets count code points, as ATK's do.
std::string textRange(const std::string& text, gint start, gint end)
{
    const glong length = g_utf8_strlen(text.c_str(), -1);
    // A negative end means up to the end of the text, ATK's way of asking for all of it. Too large
    // an end is cut, and start is then held between 0 and end, so the pointers below stay within
    // the string.
    if (end < 0 || end > length)
        end = static_cast<gint>(length);
    start = std::clamp<gint>(start, 0, end);
    // Turns character offsets into byte positions. In "Größe" the range 1 to 3 is "rö": it runs
    // from byte 1 to byte 4, as ö takes two bytes.
    const char* from = g_utf8_offset_to_pointer(text.c_str(), start);
    const char* to = g_utf8_offset_to_pointer(text.c_str(), end);
    return std::string(from, static_cast<size_t>(to - from));
}

gchar* textGet(AtkText* text, gint start, gint end)
{
    return g_strdup(textRange(shownText(text), start, end).c_str());
}

gint textCount(AtkText* text)
{
    return static_cast<gint>(g_utf8_strlen(shownText(text).c_str(), -1));
}

gunichar textCharacterAt(AtkText* text, gint offset)
{
    // At the end of the text the range comes out empty and the result is 0: for a text of 5
    // characters, offset 5 asks for 5 to 6, which is cut to 5 to 5.
    const std::string range = textRange(shownText(text), offset, offset + 1);
    return range.empty() ? 0 : g_utf8_get_char(range.c_str());
}

gint textCaret(AtkText*)
{
    return 0;
}

// The whole value is one line (and the unit asked for is not split further).
gchar* textAtOffset(AtkText* text, gint, AtkTextBoundary, gint* start, gint* end)
{
    // The offset and the unit are not looked at. The text is fetched once, so that the string
    // returned and the end offset belong to the same value.
    const std::string value = shownText(text);
    *start = 0;
    *end = static_cast<gint>(g_utf8_strlen(value.c_str(), -1));
    return g_strdup(value.c_str());
}

gint textSelectionCount(AtkText*)
{
    return 0;
}

void textInit(AtkTextIface* iface)
{
    iface->get_text = textGet;
    iface->get_character_count = textCount;
    iface->get_character_at_offset = textCharacterAt;
    iface->get_caret_offset = textCaret;
    iface->get_text_at_offset = textAtOffset;
    iface->get_n_selections = textSelectionCount;
}

// Runs for the base node type. GObject copies a parent's class structure into a derived class, so
// the derived types get these functions without an initialiser of their own.
void nodeClassInit(gpointer klass, gpointer)
{
    auto* atkClass = static_cast<AtkObjectClass*>(klass);
    atkClass->get_name = nodeName;
    atkClass->get_description = nodeDescription;
    atkClass->get_parent = nodeParent;
    atkClass->get_n_children = nodeChildCount;
    atkClass->ref_child = nodeChild;
    atkClass->get_index_in_parent = nodeIndexInParent;
    atkClass->ref_state_set = nodeStates;
    atkClass->get_attributes = nodeAttributes;
    G_OBJECT_CLASS(klass)->finalize = nodeFinalize;
}

// A node type: parent's, with one more ATK interface (and the node class's functions for the first).
template <class Iface>
GType registerNodeType(const char* name, GType parent, GType interfaceType, void (*init)(Iface*))
{
    GTypeInfo info{};
    info.class_size = sizeof(TorvexAtkNodeClass);
    // The base type has ATK_TYPE_OBJECT as its parent and fills in the class functions; the others
    // inherit them. The sizes are the same throughout, since no derived type adds fields, which
    // lets asNode() serve them all.
    info.class_init = parent == ATK_TYPE_OBJECT ? nodeClassInit : nullptr;
    info.instance_size = sizeof(TorvexAtkNode);
    // A static type stays registered for the life of the process and its name must be unique
    // there. The type system keeps pointers to functions of this module, so the module has to stay
    // loaded once a type exists.
    const GType type = g_type_register_static(parent, name, &info, GTypeFlags(0));
    GInterfaceInfo interfaceInfo{};
    interfaceInfo.interface_init = reinterpret_cast<GInterfaceInitFunc>(reinterpret_cast<void*>(init));
    g_type_add_interface_static(type, interfaceType, &interfaceInfo);
    return type;
}

GType torvex_atk_node_get_type()
{
    // The static variable registers the type on the first call and hands out the same one
    // afterwards, also to a later bridge in the same process.
    static const GType type =
        registerNodeType("TorvexAtkNode", ATK_TYPE_OBJECT, ATK_TYPE_COMPONENT, componentInit);
    return type;
}

GType torvex_atk_actionable_get_type()
{
    static const GType type =
        registerNodeType("TorvexAtkActionable", torvex_atk_node_get_type(), ATK_TYPE_ACTION, actionInit);
    return type;
}

GType torvex_atk_valued_get_type()
{
    // Derived from the actionable type, so a control with a value can offer actions too; if it has
    // none, the action count is simply 0.
    static const GType type =
        registerNodeType("TorvexAtkValued", torvex_atk_actionable_get_type(), ATK_TYPE_VALUE, valueInit);
    return type;
}

GType torvex_atk_combo_selection_get_type()
{
    // A step on the way to the selector's type, needed because registerNodeType() adds one
    // interface at a time. The selector thus ends up with component, action, selection and text.
    static const GType type = registerNodeType("TorvexAtkComboSelection", torvex_atk_actionable_get_type(),
                                               ATK_TYPE_SELECTION, selectionInit);
    return type;
}

GType torvex_atk_combo_get_type()
{
    static const GType type =
        registerNodeType("TorvexAtkCombo", torvex_atk_combo_selection_get_type(), ATK_TYPE_TEXT, textInit);
    return type;
}

GType torvex_atk_entry_get_type()
{
    static const GType type =
        registerNodeType("TorvexAtkEntry", torvex_atk_actionable_get_type(), ATK_TYPE_TEXT, textInit);
    return type;
}

GType torvex_atk_list_get_type()
{
    static const GType type =
        registerNodeType("TorvexAtkList", torvex_atk_node_get_type(), ATK_TYPE_SELECTION, selectionInit);
    return type;
}

GType torvex_atk_item_get_type()
{
    static const GType type =
        registerNodeType("TorvexAtkItem", torvex_atk_node_get_type(), ATK_TYPE_ACTION, actionInit);
    return type;
}

GType torvex_atk_window_get_type()
{
    static const GType type =
        registerNodeType("TorvexAtkWindow", torvex_atk_node_get_type(), ATK_TYPE_WINDOW, windowInit);
    return type;
}

// The application object: the root, whose children are the windows.

const gchar* appName(AtkObject* atk)
{
    return reinterpret_cast<TorvexAtkApp*>(atk)->name;
}

// Counts the windows as the program lists them now, so a count and a later appChild() call can
// differ if a window opens or closes between them. appChild() checks the index against its own
// list for that reason.
gint appChildCount(AtkObject*)
{
    return theBridge == nullptr ? 0 : static_cast<gint>(theBridge->getTree().windows().size());
}

AtkObject* appChild(AtkObject*, gint index)
{
    if (theBridge == nullptr || index < 0)
        return nullptr;
    const std::vector<Atspi::Node> windows = theBridge->getTree().windows();
    if (static_cast<size_t>(index) >= windows.size())
        return nullptr;
    return ATK_OBJECT(g_object_ref(theBridge->objectFor(windows[static_cast<size_t>(index)])));
}

AtkObject* appParent(AtkObject*)
{
    // The application is the top of the tree; parentOf() leads to it from a window, and the climb
    // ends here.
    return nullptr;
}

void appClassInit(gpointer klass, gpointer)
{
    auto* atkClass = static_cast<AtkObjectClass*>(klass);
    atkClass->get_name = appName;
    atkClass->get_n_children = appChildCount;
    atkClass->ref_child = appChild;
    atkClass->get_parent = appParent;
}

GType torvex_atk_app_get_type()
{
    static GType type = 0;
    if (type == 0)
    {
        GTypeInfo info{};
        info.class_size = sizeof(TorvexAtkAppClass);
        info.class_init = appClassInit;
        info.instance_size = sizeof(TorvexAtkApp);
        type = g_type_register_static(ATK_TYPE_OBJECT, "TorvexAtkApp", &info, GTypeFlags(0));
    }
    return type;
}

// The session bus, without starting one: a session that has none has no screen reader either.
DBusConnection* openSessionBus()
{
    std::string address;
    if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env != nullptr && *env != '\0')
        address = env;
    else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0')
    {
        const std::string path = std::string(runtime) + "/bus";
        if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
        {
            // The path becomes part of a D-Bus address, where characters such as a comma or a
            // space have to be escaped. The environment variable holds a finished address and is
            // used as it is.
            char* escaped = dbus_address_escape_value(path.c_str());
            address = std::string("unix:path=") + escaped;
            dbus_free(escaped);
        }
    }
    if (address.empty())
        return nullptr;
    DBusError error;
    dbus_error_init(&error);
    // A private connection is not shared with other users of libdbus in the process, so the bridge
    // may close it. Opened this way it is not yet known to the bus, and must register before it
    // can send or receive other messages.
    DBusConnection* connection = dbus_connection_open_private(address.c_str(), &error);
    if (connection != nullptr && !dbus_bus_register(connection, &error))
    {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
        connection = nullptr;
    }
    dbus_error_free(&error);
    if (connection != nullptr)
        dbus_connection_set_exit_on_disconnect(connection, FALSE);
    return connection;
}

} // namespace

extern "C" __attribute__((visibility("default"))) Atspi::Bridge* torvex_atspi_create_bridge(Atspi::Tree* tree,
                                                                                            Atspi::Loop* loop)
{
    // ATK's root and hooks exist once in a process, so a second bridge is refused while one lives.
    // After the first is deleted, theBridge is null again and a new one can be made.
    if (theBridge != nullptr || tree == nullptr || loop == nullptr)
        return nullptr;
    DBusConnection* session = openSessionBus();
    if (session == nullptr)
        return nullptr;
    // The caller owns the bridge and ends it with delete. The tree and the loop stay the caller's
    // and must live at least as long.
    return new AtspiBridge(*tree, *loop, session);
}
