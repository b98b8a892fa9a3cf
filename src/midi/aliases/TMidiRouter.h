#pragma once

#include "KList.h"
#include "KString.h"
#include "MidiChangeListeners.h"
#include "OrvikSystem.h"
#include "TChangeSignal.h"
#include "TMidiAlias.h"

namespace Vn
{

class TIniFile;
class TMidiRouter;
class TMidiRouteList;

// Settings file section of the routes and its keys ("In" + n: input alias name, "Out" + n: output
// alias name).
extern const char* const SECTION_ROUTER; // "MIDI.routes"
extern const char* const IDENT_INNAME;   // "In"
extern const char* const IDENT_OUTNAME;  // "Out"

// MIDI thru from one input alias to one output alias. The aliases are not owned (the alias
// manager owns them). A route is valid when both ends are set; removing a route clears its input
// end and leaves the object where it is.
class TMidiRoute
{
public:
    TMidiRoute(TMidiAlias* input, TMidiAlias* output);
    TMidiRoute(const KString& inputName, const KString& outputName);
    // LoadFromIni(file, n).
    TMidiRoute(TIniFile& file, int n);
    virtual ~TMidiRoute() = default;

    TMidiRoute(const TMidiRoute&) = delete;
    TMidiRoute& operator=(const TMidiRoute&) = delete;

    // With two legal alias names: the alias manager's input alias and output alias of these names
    // (created when missing); otherwise both ends null.
    void InitByName(const KString& inputName, const KString& outputName);
    int IsValid() const;
    // The alias's name, or "" for a missing end.
    KString GetInputName() const;
    KString GetOutputName() const;
    // The alias's userID when the route is valid, else -1.
    int GetInputAliasUserID() const;
    int GetOutputAliasUserID() const;
    // "In" + n and "Out" + n of the routes section.
    void LoadFromIni(TIniFile& file, int n);
    void SaveToIni(TIniFile& file, int n) const;

    TMidiAlias* inputAlias;  // null: removed or invalid
    TMidiAlias* outputAlias; // null: invalid
};

// An ordered list of routes; routes and aliases are compared by object identity. Owns its routes
// only when ownsRoutes is set. When router is set, every route appended through AddRouteImpl
// signals a change to that router.
class TMidiRoutes
{
public:
    TMidiRoutes() = default;
    // Deletes the routes when owning them.
    virtual ~TMidiRoutes();

    TMidiRoutes(const TMidiRoutes&) = delete;
    TMidiRoutes& operator=(const TMidiRoutes&) = delete;

    int GetCount() const { return list.count(); }
    int GetCountOfValid() const;
    // Null outside the list.
    TMidiRoute* GetRoute(int i) const;
    // i must be valid.
    TMidiRoute* GetRouteFast(int i) const;
    int IndexOf(TMidiRoute* route) const;
    // The first route with exactly these two ends; -1 also when either is null.
    int IndexOf(TMidiAlias* input, TMidiAlias* output) const;
    int Exists(TMidiRoute* route) const;
    int Exists(TMidiAlias* input, TMidiAlias* output) const;
    void SetOwnsRoutes(int owns) { ownsRoutes = owns; }
    // Appends route; returns its position.
    int AddRouteImpl(TMidiRoute* route);
    // Deletes the routes when owning them; empties the list.
    void ClearImpl();

    // 1 when a valid route's input alias has userID id (0 for a negative id).
    int ContainsInUserID(int id) const;
    // result becomes the output aliases of the routes whose input alias has userID id, each once,
    // in route order (empty for a negative id).
    void GetOutAliasesByInUserID(int id, TMidiAliasList& result) const;
    // The queries below empty result (deleting its routes if it owns them) and append this list's
    // valid routes that match; the routes stay this list's, so result must not own its routes.
    void GetRoutesByInputAlias(TMidiAlias* alias, TMidiRouteList& result) const;
    void GetRoutesByInputName(const KString& name, TMidiRouteList& result) const;
    void GetRoutesByInUserID(int id, TMidiRouteList& result) const;

    KList<TMidiRoute*> list;
    int ownsRoutes = 0;
    TMidiRouter* router = nullptr;
};

// The result type of the route queries.
class TMidiRouteList : public TMidiRoutes
{
public:
    // Removes entry i (later ones move up), deleting the route when owning; nothing outside.
    void Delete(int i);
    // Deletes the routes when owning, then empties the list.
    void Clear();
};

// The process-wide owner of all routes. Routes are deleted only with the router; removing a route,
// or removing one of its aliases in the alias manager, invalidates it in place. Tells the
// MidiManager's inputs where their MIDI goes (their thru lists), and loads and saves the routes in
// the settings section "MIDI.routes".
//
// Created by instance() (which creates the alias manager if needed); deleted by OrvikSystem at
// shutdown, after which instance() throws "Cannot re-instanciate TMidiRouter!".
//
// Threads: nothing is locked; callers use it from one thread at a time. Listeners are called
// synchronously.
class TMidiRouter : public TMidiAliasChangeListener,
                    public AutoDelete,
                    public TChangeSignal<TMidiRouteChangeListener, &TMidiRouteChangeListener::OnMidiRouteListChanged>
{
public:
    static TMidiRouter* instance();
    static int IsInstanceAllocated();

    // Invalidates every valid route one of whose aliases has been removed (one signal).
    void OnMidiAliasListChanged() override;
    ~TMidiRouter() override;

    TMidiRouter(const TMidiRouter&) = delete;
    TMidiRouter& operator=(const TMidiRouter&) = delete;

    // -1 for a null end, an output-type input or an input-type output. The position of the route
    // with exactly these ends when there is one; otherwise a new route (one signal).
    int AddRoute(TMidiAlias* input, TMidiAlias* output);
    // Appends a route made from the names (valid or not; no duplicate check), signals a change and
    // returns its position.
    int AddRouteImpl(const KString& inputName, const KString& outputName);
    // Null route: appends a route made from the names of input and output (both needed). Otherwise
    // sets both ends when either differs (one signal); no change when both are the same.
    void ModifyRoute(TMidiRoute* route, TMidiAlias* input, TMidiAlias* output);
    // Invalidates the route (clears its input end); 0 when not found or already invalid.
    int RemoveRoute(TMidiAlias* input, TMidiAlias* output);
    int RemoveRoute(int i);
    // Invalidates every valid route; one signal when any was valid.
    void RemoveAll();
    int IndexOf(TMidiAlias* input, TMidiAlias* output) const { return routes.IndexOf(input, output); }
    int Exists(TMidiAlias* input, TMidiAlias* output) const { return routes.Exists(input, output); }
    int GetValidCount() const { return routes.GetCountOfValid(); }
    // 1 when alias is either end of any route, removed routes (which keep their output) included.
    int IsAliasUsed(TMidiAlias* alias) const;

    // Batching (BeginUpdate, EndUpdate) and the change signal come from TChangeSignal.
    void FireRouterChangeEvent() { FireChange(); }
    void AddRouteChangeListener(TMidiRouteChangeListener* l) { AddListener(l); }
    void RemoveRouteChangeListener(TMidiRouteChangeListener* l) { RemoveListener(l); }

    // Invalidates the current routes (they stay in the list), then appends one route per "In" + n
    // from 0 up to the first missing key; illegal names give invalid routes.
    void LoadFromIni(TIniFile& file);
    // Writes the valid routes numbered from 0 and deletes the keys of higher numbers left from an
    // earlier save.
    void SaveToIni(TIniFile& file);

    // Clears both ends of every route without signalling: the alias manager calls it before it
    // deletes the aliases the routes point to.
    void DetachAliases();

    TMidiRoutes routes; // owned routes; their router is this

private:
    TMidiRouter();

    static TMidiRouter* inst;
    static int hadAlreadyBeenDestroyed;
    // Tests make a fresh instance per test; the program never re-creates one.
    friend class TMidiRouterTestAccess;
};

} // namespace Vn
