#pragma once

#include "KString.h"

#include <map>

namespace Vn
{

// Maps texts, without regard to letter case, to numeric IDs. IDs come from one counter shared by
// all sets, so an ID is unique across sets and 0 is never an ID.
//
// Not synchronized, and the shared counter is a plain integer: all sets must be used from one
// thread at a time.
class THashStringSet
{
public:
    // The next ID to hand out; starts at 1 and only grows (Clear does not reset it).
    static unsigned int IDCounter;

    THashStringSet() = default;
    virtual ~THashStringSet() = default;

    // The ID stored for text (compared upper-cased). When absent: with add != 0 a new entry takes
    // the next ID from IDCounter; with add == 0 the result is 0.
    unsigned int getID(const KString& text, int add);

    // Removes all entries; the IDs already handed out are not reused.
    void Clear() { ids.clear(); }

    int Count() const { return (int)ids.size(); }

private:
    std::map<KString, unsigned int> ids; // upper-cased text -> ID
};

} // namespace Vn
