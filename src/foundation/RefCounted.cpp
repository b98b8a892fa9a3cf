#include "RefCounted.h"

#include "EH.h"

namespace Vn
{

RefCounted::~RefCounted()
{
    // Deleted other than by the last release: somebody still holds a reference.
    kassert(refCount == 0 ? 1 : 0);
}

} // namespace Vn
