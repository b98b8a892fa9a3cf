/*
 * Keeps the pairs of input and output aliases that form the MIDI routes, stores them in the
 * settings and tells listeners about changes. A route points to aliases that the alias manager
 * owns, and it is valid only while both pointers are set. Removing a route through the router
 * clears its input pointer but leaves the object in the list, so the positions of the others do
 * not shift. The router listens to the alias manager and invalidates routes whose alias was
 * removed. Query results are lists that share the router's route objects.
 */
#include "TMidiRouter.h"

#include "EH.h"
#include "Exception.h"
#include "TIniFile.h"
#include "TMidiAliasManager.h"

namespace Vn
{

const char* const SECTION_ROUTER = "MIDI.routes";
const char* const IDENT_INNAME = "In";
const char* const IDENT_OUTNAME = "Out";

TMidiRouter* TMidiRouter::inst = nullptr;
int TMidiRouter::hadAlreadyBeenDestroyed = 0;

namespace
{

KString keyOf(const char* ident, int n)
{
    return KString(ident) + KString::fromInt(n);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TMidiRoute

TMidiRoute::TMidiRoute(TMidiAlias* input, TMidiAlias* output) : inputAlias(input), outputAlias(output) {}

TMidiRoute::TMidiRoute(const KString& inputName, const KString& outputName)
    : inputAlias(nullptr), outputAlias(nullptr)
{
    InitByName(inputName, outputName);
}

TMidiRoute::TMidiRoute(TIniFile& file, int n) : inputAlias(nullptr), outputAlias(nullptr)
{
    LoadFromIni(file, n);
}

void TMidiRoute::InitByName(const KString& inputName, const KString& outputName)
{
    // Both names are checked before either lookup, so an illegal name on one side does not create
    // an alias for the other. A key missing from the settings reads as an empty name and therefore
    // gives an invalid route.
    if (IsLegalMidiAliasName(inputName) && IsLegalMidiAliasName(outputName))
    {
        TMidiAliasManager* aliases = TMidiAliasManager::instance();
        // A missing alias is created without a device, and the alias manager signals that change
        // at once unless changes are batched. The router's own handler can thus run here, before
        // this route is in its list.
        inputAlias = aliases->GetAliasByName(inputName, AliasMidiIn, 1);
        outputAlias = aliases->GetAliasByName(outputName, AliasMidiOut, 1);
    }
    else
    {
        inputAlias = nullptr;
        outputAlias = nullptr;
    }
}

int TMidiRoute::IsValid() const
{
    return inputAlias != nullptr && outputAlias != nullptr ? 1 : 0;
}

KString TMidiRoute::GetInputName() const
{
    return inputAlias != nullptr ? inputAlias->name : KString();
}

KString TMidiRoute::GetOutputName() const
{
    return outputAlias != nullptr ? outputAlias->name : KString();
}

int TMidiRoute::GetInputAliasUserID() const
{
    return IsValid() ? inputAlias->userID : -1;
}

int TMidiRoute::GetOutputAliasUserID() const
{
    // Asks for the whole route to be valid, not just the output. After RemoveRoute the output
    // pointer is still set, so GetOutputName gives the name while this gives -1.
    return IsValid() ? outputAlias->userID : -1;
}

void TMidiRoute::LoadFromIni(TIniFile& file, int n)
{
    InitByName(file.ReadString(SECTION_ROUTER, keyOf(IDENT_INNAME, n), KString()),
               file.ReadString(SECTION_ROUTER, keyOf(IDENT_OUTNAME, n), KString()));
}

void TMidiRoute::SaveToIni(TIniFile& file, int n) const
{
    file.WriteString(SECTION_ROUTER, keyOf(IDENT_INNAME, n), GetInputName());
    file.WriteString(SECTION_ROUTER, keyOf(IDENT_OUTNAME, n), GetOutputName());
}

// ---------------------------------------------------------------------------------------------
// TMidiRoutes

TMidiRoutes::~TMidiRoutes()
{
    ClearImpl();
}

int TMidiRoutes::GetCountOfValid() const
{
    int n = 0;
    for (TMidiRoute* r : list)
        n += r->IsValid();
    return n;
}

TMidiRoute* TMidiRoutes::GetRoute(int i) const
{
    return i >= 0 && i < list.count() ? list.get(i) : nullptr;
}

TMidiRoute* TMidiRoutes::GetRouteFast(int i) const
{
    kassert(i >= 0 && i < list.count());
    return list.get(i);
}

int TMidiRoutes::IndexOf(TMidiRoute* route) const
{
    return list.indexOf(route);
}

int TMidiRoutes::IndexOf(TMidiAlias* input, TMidiAlias* output) const
{
    // A removed route has a null input, so a search for null could otherwise match one.
    if (input == nullptr || output == nullptr)
        return -1;
    for (int i = 0; i < list.count(); ++i)
    {
        const TMidiRoute* r = list.get(i);
        if (r->inputAlias == input && r->outputAlias == output)
            return i;
    }
    return -1;
}

int TMidiRoutes::Exists(TMidiRoute* route) const
{
    return IndexOf(route) >= 0 ? 1 : 0;
}

int TMidiRoutes::Exists(TMidiAlias* input, TMidiAlias* output) const
{
    return IndexOf(input, output) >= 0 ? 1 : 0;
}

int TMidiRoutes::AddRouteImpl(TMidiRoute* route)
{
    // add returns the new count: in a list that held two routes it gives 3, and the new route is
    // at index 2.
    const int i = list.add(route) - 1;
    // The router sets itself as router of its own list. A list without one takes routes silently,
    // as query results need.
    if (router != nullptr)
        router->FireRouterChangeEvent();
    return i;
}

void TMidiRoutes::ClearImpl()
{
    // A list that does not own its routes just forgets them, since another list still holds the
    // objects.
    if (ownsRoutes)
    {
        for (TMidiRoute* r : list)
            delete r;
    }
    list.clear();
}

int TMidiRoutes::ContainsInUserID(int id) const
{
    if (id < 0)
        return 0;
    for (TMidiRoute* r : list)
    {
        if (r->IsValid() && r->inputAlias->userID == id)
            return 1;
    }
    return 0;
}

void TMidiRoutes::GetOutAliasesByInUserID(int id, TMidiAliasList& result) const
{
    // Cleared before the id is tested, so a negative id gives an empty result and not the previous
    // content.
    result.clear();
    // GetInputAliasUserID returns -1 for invalid routes, so an id of -1 would match the removed
    // ones below.
    if (id < 0)
        return;
    for (TMidiRoute* r : list)
    {
        // Add skips an alias already in the result: two routes that lead from this id to the same
        // output give that output once.
        if (r->GetInputAliasUserID() == id)
            result.Add(r->outputAlias);
    }
}

void TMidiRoutes::GetRoutesByInputAlias(TMidiAlias* alias, TMidiRouteList& result) const
{
    // result receives pointers to this list's own routes, so it must not own its routes; otherwise
    // clearing it would delete objects that are still in use here.
    result.Clear();
    for (TMidiRoute* r : list)
    {
        if (r->IsValid() && r->inputAlias == alias)
            result.AddRouteImpl(r);
    }
}

void TMidiRoutes::GetRoutesByInputName(const KString& name, TMidiRouteList& result) const
{
    result.Clear();
    for (TMidiRoute* r : list)
    {
        // Compares names and not alias objects, so routes from different input aliases that share
        // a name are all found.
        if (r->IsValid() && r->inputAlias->name.sameAs(name))
            result.AddRouteImpl(r);
    }
}

void TMidiRoutes::GetRoutesByInUserID(int id, TMidiRouteList& result) const
{
    result.Clear();
    if (id < 0)
        return;
    for (TMidiRoute* r : list)
    {
        if (r->IsValid() && r->inputAlias->userID == id)
            result.AddRouteImpl(r);
    }
}

// ---------------------------------------------------------------------------------------------
// TMidiRouteList

void TMidiRouteList::Delete(int i)
{
    if (i < 0 || i >= list.count())
        return;
    TMidiRoute* r = list.get(i);
    // Taken out before it is deleted, so the list never holds a pointer to a freed route. Later
    // routes move down by one, and no change is signalled from here.
    list.remove(i);
    if (ownsRoutes)
        delete r;
}

void TMidiRouteList::Clear()
{
    ClearImpl();
}

// ---------------------------------------------------------------------------------------------
// TMidiRouter: life cycle

TMidiRouter* TMidiRouter::instance()
{
    if (inst != nullptr)
        return inst;
    // Once the router is destroyed this throws, so code that may run during shutdown asks
    // IsInstanceAllocated first.
    if (hadAlreadyBeenDestroyed)
        throw Exception("Cannot re-instanciate TMidiRouter!");
    new TMidiRouter(); // stores itself in inst
    return inst;
}

int TMidiRouter::IsInstanceAllocated()
{
    return inst != nullptr ? 1 : 0;
}

TMidiRouter::TMidiRouter()
{
    routes.SetOwnsRoutes(1);
    routes.router = this;
    // The alias manager made from here (and the MidiManager it makes) must find this object.
    inst = this;
    try
    {
        TMidiAliasManager::instance()->AddAliasChangeListener(this);
    }
    catch (...)
    {
        // The destructor does not run when a constructor throws, so inst would be left pointing to
        // freed memory. hadAlreadyBeenDestroyed stays 0, and a later instance() can try again.
        inst = nullptr;
        throw;
    }
}

TMidiRouter::~TMidiRouter()
{
    // Asked first because instance() would create a new alias manager, or throw if it has already
    // been destroyed.
    if (TMidiAliasManager::IsInstanceAllocated())
        TMidiAliasManager::instance()->RemoveAliasChangeListener(this);
    routes.ClearImpl();
    listeners.clear();
    inst = nullptr;
    hadAlreadyBeenDestroyed = 1;
}

// ---------------------------------------------------------------------------------------------
// TMidiRouter: routes

int TMidiRouter::AddRoute(TMidiAlias* input, TMidiAlias* output)
{
    kassert(input != nullptr && output != nullptr);
    // Repeats the asserted condition, so a null alias gives -1 wherever the assertion lets the
    // call go on.
    if (input == nullptr || output == nullptr)
        return -1;
    // Only aliases of the opposite direction are refused; an AliasSerial alias can stand on either
    // side.
    if (input->type == AliasMidiOut || output->type == AliasMidiIn)
        return -1;
    const int i = routes.IndexOf(input, output);
    // An existing pair keeps its position, and no change is signalled.
    if (i >= 0)
        return i;
    return routes.AddRouteImpl(new TMidiRoute(input, output));
}

int TMidiRouter::AddRouteImpl(const KString& inputName, const KString& outputName)
{
    // Looks for no equal route, unlike AddRoute. Names that are not legal still add a route, which
    // is invalid but takes a position.
    return routes.AddRouteImpl(new TMidiRoute(inputName, outputName));
}

void TMidiRouter::ModifyRoute(TMidiRoute* route, TMidiAlias* input, TMidiAlias* output)
{
    if (route == nullptr)
    {
        kassert(input != nullptr && output != nullptr);
        if (input != nullptr && output != nullptr)
            routes.AddRouteImpl(new TMidiRoute(input->name, output->name));
        return;
    }
    // Setting the same pair again is not a change and sends no signal.
    if (route->inputAlias == input && route->outputAlias == output)
        return;
    route->inputAlias = input;
    route->outputAlias = output;
    FireRouterChangeEvent();
}

int TMidiRouter::RemoveRoute(TMidiAlias* input, TMidiAlias* output)
{
    // An unknown pair gives index -1, for which GetRoute returns null and the other overload
    // returns 0.
    return RemoveRoute(routes.IndexOf(input, output));
}

int TMidiRouter::RemoveRoute(int i)
{
    TMidiRoute* r = routes.GetRoute(i);
    if (r == nullptr || !r->IsValid())
        return 0;
    // One null pointer is enough to make IsValid fail. The object stays in the list until the list
    // is cleared, so pointers to it remain usable.
    r->inputAlias = nullptr;
    FireRouterChangeEvent();
    return 1;
}

void TMidiRouter::RemoveAll()
{
    int changed = 0;
    for (TMidiRoute* r : routes.list)
    {
        if (r->IsValid())
        {
            r->inputAlias = nullptr;
            changed = 1;
        }
    }
    // One signal covers all routes, and none is sent when every route was already invalid.
    if (changed)
        FireRouterChangeEvent();
}

int TMidiRouter::IsAliasUsed(TMidiAlias* alias) const
{
    if (alias == nullptr)
        return 0;
    for (TMidiRoute* r : routes.list)
    {
        if (r->inputAlias == alias || r->outputAlias == alias)
            return 1;
    }
    return 0;
}

void TMidiRouter::OnMidiAliasListChanged()
{
    int changed = 0;
    for (TMidiRoute* r : routes.list)
    {
        // Reading the type of a removed alias works because the alias manager keeps the object and
        // only sets its type to AliasNone.
        if (r->IsValid() && (r->inputAlias->type == AliasNone || r->outputAlias->type == AliasNone))
        {
            r->inputAlias = nullptr;
            changed = 1;
        }
    }
    if (changed)
        FireRouterChangeEvent();
}

void TMidiRouter::DetachAliases()
{
    // Called before the alias manager deletes its aliases. Invalid routes are included because a
    // removed route still holds its output pointer, which would otherwise dangle. No change is
    // signalled.
    for (TMidiRoute* r : routes.list)
    {
        r->inputAlias = nullptr;
        r->outputAlias = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// TMidiRouter: settings

void TMidiRouter::LoadFromIni(TIniFile& file)
{
    // The old routes are only invalidated and keep their places; loaded ones go behind them. Two
    // old and three loaded routes make a list of five.
    RemoveAll();
    // Ends at the first number without an "In" key. A key with an empty value does not end it, but
    // adds an invalid route.
    for (int n = 0; file.ValueExists(SECTION_ROUTER, keyOf(IDENT_INNAME, n)); ++n)
        routes.AddRouteImpl(new TMidiRoute(file, n));
    // Each added route has already signalled; this signal also reaches listeners when the file
    // holds no routes.
    FireRouterChangeEvent();
}

void TMidiRouter::SaveToIni(TIniFile& file)
{
    int n = 0;
    for (TMidiRoute* r : routes.list)
    {
        if (!r->IsValid())
            continue;
        // n advances only for routes that are written, so the numbers have no gaps: with the
        // middle one of three routes removed, the others become In0 and In1.
        r->SaveToIni(file, n);
        ++n;
    }
    // Deletes what a longer earlier save left behind. After two written routes, an old In2 would
    // otherwise be loaded as a third one.
    for (int k = n; file.ValueExists(SECTION_ROUTER, keyOf(IDENT_INNAME, k)); ++k)
    {
        file.DeleteKey(SECTION_ROUTER, keyOf(IDENT_INNAME, k));
        file.DeleteKey(SECTION_ROUTER, keyOf(IDENT_OUTNAME, k));
    }
}

} // namespace Vn
