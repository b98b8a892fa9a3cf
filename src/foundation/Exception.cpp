#include "Exception.h"

namespace Vn
{

Exception::~Exception() = default;

void SetString(KString& out, const char* buffer, int bufferSize)
{
    out = KString();
    if (buffer == nullptr || bufferSize == 0 || bufferSize == 1)
        return;
    // The KString constructor stops at the zero byte or after n bytes, whichever comes first, so
    // a buffer without a terminator is never read beyond bufferSize.
    out = KString(buffer, bufferSize < 0 ? KString::kWhole : bufferSize);
}

} // namespace Vn
