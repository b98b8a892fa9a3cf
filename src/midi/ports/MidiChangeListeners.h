#pragma once

namespace Vn
{

// The change signals of the MIDI layer's observable collections: the manager's port tables, the
// alias set and the routes. They sit below all three so that each collection can tell the others
// without knowing them.

// Told after a refresh that changed something (or was forced) when the refresh was asked to
// notify, and when a removed factory took entries with it. Called in registration order.
class TMidiDeviceListListener
{
public:
    virtual void OnMidiDeviceListChanged() = 0;

protected:
    ~TMidiDeviceListListener() = default;
};

// Told after a change of the alias set or of any alias, synchronously, in registration order (once
// per outermost EndUpdate while the alias manager batches).
class TMidiAliasChangeListener
{
public:
    virtual void OnMidiAliasListChanged() = 0;

protected:
    ~TMidiAliasChangeListener() = default;
};

// Told after a change of the routes, synchronously, in registration order (once per outermost
// EndUpdate while the router batches).
class TMidiRouteChangeListener
{
public:
    virtual void OnMidiRouteListChanged() = 0;

protected:
    ~TMidiRouteChangeListener() = default;
};

} // namespace Vn
