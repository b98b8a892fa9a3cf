#include "AccessibilityBridge.h"

#include "atspi/AccessibleTree.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>
#include <tuple>

namespace
{

constexpr const char* ModuleName = "torvex-atspi.so";

// A node is the handler's own address, cast back without a lookup. It is valid only as long as
// that handler lives, so a node must not be used after its destroyed event.
const juce::AccessibilityHandler* handlerOf(Atspi::Node node)
{
    return static_cast<const juce::AccessibilityHandler*>(node);
}

// Dropping const is sound because the nodes handed out below come from non-const handlers; it is
// needed to reach the component, move the focus and hit-test.
juce::AccessibilityHandler* mutableHandlerOf(Atspi::Node node)
{
    return const_cast<juce::AccessibilityHandler*>(handlerOf(node));
}

std::string utf8(const juce::String& text)
{
    return text.toStdString();
}

// A control the user cannot reach now: disabled, or behind a modal window (a question box that
// is open). A reader must neither offer it nor press it.
bool isUnavailable(juce::Component& component)
{
    return !component.isEnabled() || component.isCurrentlyBlockedByAnotherModalComponent();
}

Atspi::Role roleOf(const juce::AccessibilityHandler& handler)
{
    using J = juce::AccessibilityRole;
    using R = Atspi::Role;
    switch (handler.getRole())
    {
    case J::button:
        return R::pushButton;
    case J::toggleButton:
        return R::toggleButton;
    case J::radioButton:
        return R::radioButton;
    case J::comboBox:
        return R::comboBox;
    case J::image:
        return R::image;
    case J::slider:
        return R::slider;
    case J::label:
    case J::staticText:
        return R::label;
    case J::editableText:
        return R::entry;
    case J::menuItem:
        return R::menuItem;
    case J::menuBar:
        return R::menuBar;
    case J::popupMenu:
        return R::menu;
    case J::table:
        return R::table;
    case J::cell:
        return R::tableCell;
    case J::list:
        return R::list;
    case J::listItem:
    case J::row:
        return R::listItem;
    case J::tree:
        return R::tree;
    case J::treeItem:
        return R::treeItem;
    case J::progressBar:
        return R::progressBar;
    case J::group:
        return R::panel;
    case J::scrollBar:
        return R::scrollBar;
    case J::tooltip:
        return R::toolTip;
    // A question box reads as an alert: a reader speaks its message as it opens.
    case J::dialogWindow:
        return dynamic_cast<const juce::AlertWindow*>(&handler.getComponent()) != nullptr ? R::alert
                                                                                          : R::dialog;
    // A window that holds the program until it is answered (the file chooser) is a dialog.
    case J::window:
        return handler.getComponent().isCurrentlyModal(false) ? R::dialog : R::frame;
    case J::splashScreen:
        return R::frame;
    case J::hyperlink:
        return R::link;
    case J::unspecified:
        return R::panel; // a component of the program's own that holds others
    case J::tableHeader:
    case J::column:
    case J::ignored:
        break;
    }
    return R::unknown;
}

// Appends the reachable controls below parent in reading order. A hidden child drops out with all
// it holds. A visible child without a usable handler is replaced, at its own place in the order,
// by its controls, so sorting happens within each container and not across the whole window.
void addChildren(juce::Component& parent, std::vector<Atspi::Node>& result)
{
    std::vector<juce::Component*> shown;
    for (juce::Component* child : parent.getChildren())
        if (child->isVisible())
            shown.push_back(child);
    // Compares explicit focus order first, then always-on-top, then y, then x. An explicit order
    // of 0 means unset and becomes the largest int: a child with order 2 at y 300 gives (2, 1,
    // 300, x) and precedes an unnumbered one at y 0, which gives (2147483647, 1, 0, x).
    const auto order = [](const juce::Component* c)
    {
        const int explicitOrder = c->getExplicitFocusOrder();
        return std::make_tuple(explicitOrder > 0 ? explicitOrder : std::numeric_limits<int>::max(),
                               c->isAlwaysOnTop() ? 0 : 1, c->getY(), c->getX());
    };
    // Stable, so children with equal keys keep the order in which the parent holds them.
    std::stable_sort(shown.begin(), shown.end(),
                     [&order](const juce::Component* a, const juce::Component* b)
                     { return order(a) < order(b); });
    for (juce::Component* child : shown)
    {
        juce::AccessibilityHandler* handler = child->getAccessibilityHandler();
        if (handler != nullptr && !handler->isIgnored())
            result.push_back(handler);
        else
            addChildren(*child, result); // a plain container: its controls belong to the parent
    }
}

// The question box (JUCE's AlertWindow) that holds handler's component, or is it; null: none.
const juce::Component* alertOf(const juce::AccessibilityHandler& handler)
{
    for (const juce::Component* c = &handler.getComponent(); c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<const juce::AlertWindow*>(c) != nullptr)
            return c;
    return nullptr;
}

// The JUCE windows and their handlers, as the bridge reads them.
class JuceTree final : public Atspi::Tree
{
public:
    std::string applicationName() override
    {
        auto* app = juce::JUCEApplicationBase::getInstance();
        return app != nullptr ? utf8(app->getApplicationName()) : std::string();
    }

    // One node for each visible desktop window. These are the roots of the tree: parent() gives
    // null for a window that has no parent component.
    std::vector<Atspi::Node> windows() override
    {
        std::vector<Atspi::Node> result;
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        {
            juce::Component& window = juce::ComponentPeer::getPeer(i)->getComponent();
            if (!window.isVisible())
                continue;
            if (auto* handler = window.getAccessibilityHandler())
                result.push_back(handler);
        }
        return result;
    }

    // The nearest enclosing component with a handler of its own, as children() walks down.
    Atspi::Node parent(Atspi::Node node) override
    {
        // Must skip the same components as addChildren(): if a button sits in a plain container
        // inside a panel, the panel lists the button as its child, and the button has to name the
        // panel as its parent.
        for (juce::Component* c = mutableHandlerOf(node)->getComponent().getParentComponent(); c != nullptr;
             c = c->getParentComponent())
            if (juce::AccessibilityHandler* handler = c->getAccessibilityHandler();
                handler != nullptr && !handler->isIgnored())
                return handler;
        return nullptr;
    }

    // JUCE's own list leaves out disabled controls (it is the list of what Tab reaches), but a
    // reader must find a disabled button and hear that it is disabled. The same order as Tab's:
    // explicit focus order, then top to bottom, left to right.
    std::vector<Atspi::Node> children(Atspi::Node node) override
    {
        std::vector<Atspi::Node> result;
        addChildren(mutableHandlerOf(node)->getComponent(), result);
        return result;
    }

    Atspi::Role role(Atspi::Node node) override { return roleOf(*handlerOf(node)); }

    std::string name(Atspi::Node node) override
    {
        const juce::AccessibilityHandler& handler = *handlerOf(node);
        const juce::String title = handler.getTitle();
        // A pop-up menu's window is named "menu", which a reader would say after the role.
        if (handler.getRole() == juce::AccessibilityRole::popupMenu)
            return utf8(title);
        // A question box's message, in its label, starts with the box's title: a reader has just
        // said that as the box's name.
        if (const juce::Component* box = alertOf(handler); box != nullptr && box != &handler.getComponent())
        {
            const juce::String titlePrefix = box->getName() + ". ";
            if (title.startsWith(titlePrefix))
                return utf8(title.substring(titlePrefix.length()));
        }
        if (title.isEmpty() && handler.getComponent().isOnDesktop())
            return utf8(handler.getComponent().getName()); // a window's title
        return utf8(title);
    }

    std::string description(Atspi::Node node) override
    {
        const juce::AccessibilityHandler& handler = *handlerOf(node);
        // JUCE's question box describes itself with its title and message, which its label
        // already carries: a reader would say them twice.
        if (roleOf(handler) == Atspi::Role::alert)
            return {};
        const juce::String description = handler.getDescription();
        return utf8(description.isNotEmpty() ? description : handler.getHelp());
    }

    bool hasValue(Atspi::Node node) override { return handlerOf(node)->getValueInterface() != nullptr; }

    std::string value(Atspi::Node node) override
    {
        if (auto* value = handlerOf(node)->getValueInterface())
            return utf8(value->getCurrentValueAsString());
        if (auto* text = handlerOf(node)->getTextInterface();
            text != nullptr && !text->isDisplayingProtectedText())
            return utf8(text->getText({0, text->getTotalNumCharacters()}));
        return {};
    }

    std::vector<std::string> choices(Atspi::Node node) override
    {
        std::vector<std::string> result;
        if (auto* box = dynamic_cast<juce::ComboBox*>(&mutableHandlerOf(node)->getComponent()))
            for (int i = 0; i < box->getNumItems(); ++i)
                result.push_back(utf8(box->getItemText(i)));
        return result;
    }

    int chosen(Atspi::Node node) override
    {
        auto* box = dynamic_cast<juce::ComboBox*>(&mutableHandlerOf(node)->getComponent());
        return box != nullptr ? box->getSelectedItemIndex() : -1;
    }

    Atspi::State state(Atspi::Node node) override
    {
        const juce::AccessibilityHandler& handler = *handlerOf(node);
        juce::Component& component = mutableHandlerOf(node)->getComponent();
        const juce::AccessibleState state = handler.getCurrentState();
        Atspi::State result;
        result.enabled = !isUnavailable(component);
        // JUCE tells of a menu item that cannot be chosen only by giving it nothing to do.
        if (handler.getRole() == juce::AccessibilityRole::menuItem &&
            !handler.getActions().contains(juce::AccessibilityActionType::press) &&
            !handler.getActions().contains(juce::AccessibilityActionType::showMenu))
            result.enabled = false;
        result.focusable = state.isFocusable() || component.getWantsKeyboardFocus();
        result.focused = handler.hasFocus(false);
        result.showing = component.isShowing();
        // A selector is no expandable control to a reader, as GTK's combo box is not: it would say
        // "collapsed" after every value.
        result.expandable = state.isExpandable() && handler.getRole() != juce::AccessibilityRole::comboBox;
        result.expanded = state.isExpanded();
        result.checkable = state.isCheckable();
        result.checked = state.isChecked();
        result.selectable = state.isSelectable();
        if (auto* text = handler.getTextInterface())
            result.editable = !text->isReadOnly();
        result.selected = state.isSelected();
        if (component.isOnDesktop())
        {
            result.modal = component.isCurrentlyModal(false);
            auto* peer = component.getPeer();
            result.active = peer != nullptr && peer->isFocused();
        }
        return result;
    }

    // The bridge works in physical pixels, JUCE in logical ones. On a single display at scale 2, a
    // control at (100, 50) sized 200 x 30 is reported at (200, 100) sized 400 x 60. childAt()
    // converts the other way.
    Atspi::Rect screenBounds(Atspi::Node node) override
    {
        const juce::Rectangle<int> logical = handlerOf(node)->getComponent().getScreenBounds();
        const juce::Rectangle<int> physical =
            juce::Desktop::getInstance().getDisplays().logicalToPhysical(logical);
        return {physical.getX(), physical.getY(), physical.getWidth(), physical.getHeight()};
    }

    // Lists only what the handler can do now. Each kind added here also needs its case in
    // perform(), where anything but press and showList is taken as toggle.
    std::vector<Atspi::Action> actions(Atspi::Node node) override
    {
        const juce::AccessibilityActions& actions = handlerOf(node)->getActions();
        std::vector<Atspi::Action> result;
        if (actions.contains(juce::AccessibilityActionType::press))
            result.push_back(Atspi::Action::press);
        if (actions.contains(juce::AccessibilityActionType::showMenu))
            result.push_back(Atspi::Action::showList);
        if (actions.contains(juce::AccessibilityActionType::toggle))
            result.push_back(Atspi::Action::toggle);
        return result;
    }

    bool perform(Atspi::Node node, Atspi::Action action) override
    {
        const juce::AccessibilityActionType type =
            action == Atspi::Action::press      ? juce::AccessibilityActionType::press
            : action == Atspi::Action::showList ? juce::AccessibilityActionType::showMenu
                                                : juce::AccessibilityActionType::toggle;
        juce::AccessibilityHandler* handler = mutableHandlerOf(node);
        return later(handler, [handler, type] { return handler->getActions().invoke(type); });
    }

    bool choose(Atspi::Node node, int index) override
    {
        juce::AccessibilityHandler* handler = mutableHandlerOf(node);
        auto* box = dynamic_cast<juce::ComboBox*>(&handler->getComponent());
        if (box == nullptr || index < 0 || index >= box->getNumItems())
            return false;
        return later(handler,
                     [box, index]
                     {
                         box->setSelectedItemIndex(index, juce::sendNotificationSync);
                         return true;
                     });
    }

    Atspi::Node focused() override
    {
        for (juce::Component* c = juce::Component::getCurrentlyFocusedComponent(); c != nullptr;
             c = c->getParentComponent())
            if (juce::AccessibilityHandler* handler = c->getAccessibilityHandler();
                handler != nullptr && !handler->isIgnored())
                return handler;
        return nullptr;
    }

    // False when the control is not on screen. True means that the focus was asked for, not that
    // it has arrived.
    bool focus(Atspi::Node node) override
    {
        juce::AccessibilityHandler* handler = mutableHandlerOf(node);
        if (!handler->getComponent().isShowing())
            return false;
        handler->grabFocus();
        return true;
    }

    // JUCE looks for the deepest element under the point, so the result may be a distant
    // descendant of node; it is null when no child is there.
    Atspi::Node childAt(Atspi::Node node, int screenX, int screenY) override
    {
        const juce::Point<int> logical =
            juce::Desktop::getInstance().getDisplays().physicalToLogical(juce::Point<int>(screenX, screenY));
        return mutableHandlerOf(node)->getChildAt(logical);
    }

private:
    // Runs act on the message thread after the current call, if the control can take it then
    // too: a question box may have opened in between.
    static bool later(juce::AccessibilityHandler* handler, std::function<bool()> act)
    {
        if (isUnavailable(handler->getComponent()))
            return false;
        juce::Component::SafePointer<juce::Component> component(&handler->getComponent());
        juce::MessageManager::callAsync(
            [component, handler, act = std::move(act)]
            {
                // The control may be gone by now, or have made itself a new handler.
                if (component != nullptr && component->getAccessibilityHandler() == handler &&
                    !isUnavailable(*component))
                    act();
            });
        return true;
    }
};

// The bridge's descriptors and timeouts in JUCE's run loop.
class JuceLoop final : public Atspi::Loop, private juce::Timer, private juce::AsyncUpdater
{
public:
    // The registered callbacks and the pending wake-up hold functions supplied by the bridge, so
    // none may stay behind in JUCE's loop. An AsyncUpdater must also have no update pending when
    // it is destroyed.
    ~JuceLoop() override
    {
        stopTimer();
        cancelPendingUpdate();
        for (int fd : fds)
            juce::LinuxEventLoop::unregisterFdCallback(fd);
    }

    // Watching a descriptor again replaces its callback and events: the old registration is
    // removed first, so one descriptor never has two.
    void watch(int fd, short events, std::function<void()> ready) override
    {
        if (fds.count(fd) != 0)
            juce::LinuxEventLoop::unregisterFdCallback(fd);
        fds.insert(fd);
        juce::LinuxEventLoop::registerFdCallback(
            fd, [ready = std::move(ready)](int) { ready(); }, events);
    }

    // A descriptor that is not being watched is ignored.
    void unwatch(int fd) override
    {
        if (fds.erase(fd) != 0)
            juce::LinuxEventLoop::unregisterFdCallback(fd);
    }

    // Holds a single wake-up: every call cancels the one before, so wakeAfter(50) followed at once
    // by wakeAfter(0) fires once, with the second function. A negative time or an empty function
    // only cancels.
    void wakeAfter(int ms, std::function<void()> wakeIn) override
    {
        stopTimer();
        cancelPendingUpdate();
        wake = std::move(wakeIn);
        if (ms < 0 || !wake)
            return;
        // Zero goes through the message queue, so even an immediate wake-up runs after this call
        // has returned, never within it.
        if (ms == 0)
            triggerAsyncUpdate();
        else
            startTimer(ms);
    }

private:
    // A JUCE timer repeats, so it is stopped to fire once. Stopping has to come before fire(): the
    // function may call wakeAfter(), and a later stop would cancel the timer just started.
    void timerCallback() override
    {
        stopTimer();
        fire();
    }

    void handleAsyncUpdate() override { fire(); }

    // Runs a copy, because wakeAfter() assigns to wake and would otherwise destroy the function
    // while it is executing.
    void fire()
    {
        // The call may ask for the next wake-up, which replaces this one.
        const std::function<void()> now = wake;
        if (now)
            now();
    }

    // The descriptors now registered with JUCE. It must stay in step with the registrations, since
    // the destructor removes exactly these.
    std::set<int> fds;
    std::function<void()> wake;
};

} // namespace

class AccessibilityBridge::Impl
{
public:
    Impl() { current = this; }

    ~Impl()
    {
        juce::LinuxAccessibilityHook::notify = nullptr;
        juce::LinuxAccessibilityHook::keyEvent = nullptr;
        bridge.reset();
        current = nullptr;
    }

    bool open(TorvexAtspiCreateBridge create)
    {
        bridge.reset(create(&tree, &loop));
        if (bridge == nullptr)
            return false;
        juce::LinuxAccessibilityHook::notify = &Impl::heard;
        juce::LinuxAccessibilityHook::keyEvent = &Impl::key;
        return true;
    }

    bool isPublished() const { return bridge != nullptr && bridge->isPublished(); }

private:
    using Kind = juce::LinuxAccessibilityHook::Kind;

    static bool key(const juce::LinuxAccessibilityHook::KeyEvent& key)
    {
        if (current == nullptr || current->bridge == nullptr)
            return false;
        Atspi::KeyEvent event;
        event.pressed = key.pressed;
        event.keySym = key.keySym;
        event.keyCode = key.keyCode;
        event.modifiers = key.modifiers;
        event.text = utf8(key.text);
        event.time = key.time;
        return current->bridge->keyEvent(event);
    }

    static void heard(const juce::AccessibilityHandler& handler, Kind kind)
    {
        if (current == nullptr || current->bridge == nullptr)
            return;
        Atspi::Bridge& bridge = *current->bridge;
        switch (kind)
        {
        case Kind::elementDestroyed:
            bridge.notify(&handler, Atspi::Event::destroyed);
            break;
        case Kind::focusChanged:
            // The handler that lost the focus hears this too; the one that has it speaks for both.
            if (handler.hasFocus(false))
                bridge.notify(&handler, Atspi::Event::focused);
            break;
        case Kind::windowOpened:
            bridge.notify(&handler, Atspi::Event::windowOpened);
            break;
        case Kind::windowClosed:
            bridge.notify(&handler, Atspi::Event::windowClosed);
            // A list, menu or box that closes gives the focus back: say where it went, after the
            // choice made in it has been carried out (JUCE runs it after the window is gone), so
            // that a reader says the selector with the value just chosen.
            juce::MessageManager::callAsync(
                []
                {
                    if (current != nullptr && current->bridge != nullptr)
                        if (Atspi::Node focused = current->tree.focused())
                            current->bridge->notify(focused, Atspi::Event::focused);
                });
            break;
        case Kind::windowActivated:
            bridge.notify(&handler, Atspi::Event::windowActivated);
            break;
        case Kind::windowDeactivated:
            bridge.notify(&handler, Atspi::Event::windowDeactivated);
            break;
        case Kind::valueChanged:
        case Kind::textChanged:
            bridge.notify(&handler, Atspi::Event::valueChanged);
            break;
        case Kind::titleChanged:
            bridge.notify(&handler, Atspi::Event::nameChanged);
            break;
        case Kind::enablementChanged:
        case Kind::visibilityChanged:
            bridge.notify(&handler, Atspi::Event::stateChanged);
            break;
        case Kind::rowSelectionChanged:
            bridge.notify(&handler, Atspi::Event::selectionMoved);
            break;
        case Kind::elementCreated:
        case Kind::elementMovedOrResized:
        case Kind::structureChanged:
        case Kind::textSelectionChanged:
            break;
        }
    }

    // Set for as long as an Impl lives; heard() does nothing while it is null.
    static inline Impl* current = nullptr;

    JuceTree tree;
    JuceLoop loop;
    std::unique_ptr<Atspi::Bridge> bridge; // declared last: it goes first
};

AccessibilityBridge::AccessibilityBridge(std::unique_ptr<Impl> implIn) : impl(std::move(implIn)) {}

// Defined here because deleting the unique_ptr needs the complete Impl, which the header only
// declares.
AccessibilityBridge::~AccessibilityBridge() = default;

// No null check is needed: start() alone builds this object, and it passes an existing Impl.
bool AccessibilityBridge::isPublished() const
{
    return impl->isPublished();
}

// The cheap checks of the environment come first, so a session without a use for the bridge
// returns before any module is loaded.
std::unique_ptr<AccessibilityBridge> AccessibilityBridge::start()
{
    // Compared as a number: "1" and "01" switch the bridge off, while "true" reads as 0 and leaves
    // it on.
    if (const char* off = std::getenv("NO_AT_BRIDGE"); off != nullptr && std::atoi(off) == 1)
        return nullptr;
    // No session bus, no screen reader: nothing to load.
    const juce::String busAddress = juce::SystemStats::getEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS", {});
    // A missing bus address is not yet the end: with XDG_RUNTIME_DIR set to /run/user/1000, an
    // existing /run/user/1000/bus is enough to go on.
    const juce::String runtimeDir = juce::SystemStats::getEnvironmentVariable("XDG_RUNTIME_DIR", {});
    if (busAddress.isEmpty() &&
        (runtimeDir.isEmpty() || !juce::File(runtimeDir).getChildFile("bus").exists()))
        return nullptr;

    // Beside the program in the build tree; in lib/<multiarch>/torvex-midi5 of an installation,
    // found from the program's own folder (bin/), never from the environment.
    const juce::File program = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
    // For a program at /usr/bin/app, the first candidate is in /usr/bin and the second in the
    // private library folder under /usr. The order matters: a build tree's own module wins.
    const juce::File candidates[] = {
        program.getSiblingFile(ModuleName),
        program.getParentDirectory()
            .getParentDirectory()
            .getChildFile(TORVEX_PRIVATE_LIBDIR)
            .getChildFile(ModuleName),
    };
    // The first candidate that exists decides. If it fails to load, the other one is not tried.
    for (const juce::File& module : candidates)
    {
        if (!module.existsAsFile())
            continue;
        // RTLD_NOW resolves the module's symbols here, so a missing library shows up as a null
        // handle and not as a crash at some later call. RTLD_LOCAL keeps those symbols out of the
        // lookup for libraries loaded afterwards. The full path avoids the library search.
        void* handle = dlopen(module.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        const auto create =
            handle != nullptr
                ? reinterpret_cast<TorvexAtspiCreateBridge>(dlsym(handle, "torvex_atspi_create_bridge"))
                : nullptr;
        // Covers both a failed dlopen and a module without the entry point. dlerror() describes
        // the latest failure, so no other dl call may come before the message.
        if (create == nullptr)
        {
            std::fprintf(
                stderr,
                "Screen readers: %s could not be loaded (%s); the window is not published over AT-SPI.\n",
                module.getFullPathName().toRawUTF8(), dlerror());
            return nullptr;
        }
        // The module stays loaded for the life of the process: GLib's types cannot be unloaded.
        auto impl = std::make_unique<Impl>();
        // A module that loads but makes no bridge ends the attempt without a message; the Impl is
        // destroyed on return.
        if (!impl->open(create))
            return nullptr;
        // Uses new because std::make_unique cannot reach the private constructor.
        return std::unique_ptr<AccessibilityBridge>(new AccessibilityBridge(std::move(impl)));
    }
    return nullptr;
}
