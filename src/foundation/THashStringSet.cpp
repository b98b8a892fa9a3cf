/*
 * Finds a text's ID by its upper-cased form, so "abc" and "ABC" share one, drawing new IDs on
 * demand.
 */
#include "THashStringSet.h"

namespace Vn
{

unsigned int THashStringSet::IDCounter = 1;

unsigned int THashStringSet::getID(const KString& text, int add)
{
    KString key = text.toUpper();
    auto it = ids.find(key);
    if (it != ids.end())
        return it->second;
    if (!add)
        return 0;
    unsigned int id = IDCounter++;
    ids.emplace(key, id);
    return id;
}

} // namespace Vn
