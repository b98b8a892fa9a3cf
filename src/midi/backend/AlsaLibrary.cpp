#include "AlsaLibrary.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace Vn
{
namespace AlsaLibrary
{

namespace
{

struct Loaded
{
    void* handle = nullptr;
    std::string error;
};

// Loaded once and kept to the end of the process: ALSA keeps its configuration and its handlers
// for the process's lifetime.
const Loaded& library()
{
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once,
                   []
                   {
                       loaded.handle = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
                       if (loaded.handle == nullptr)
                       {
                           const char* e = dlerror();
                           loaded.error = e != nullptr ? e : "libasound.so.2 cannot be loaded";
                       }
                   });
    return loaded;
}

} // namespace

void* symbol(const char* name)
{
    const Loaded& l = library();
    if (l.handle == nullptr)
        return nullptr;
    // The version these functions had when the program was built against the library's headers.
    return dlvsym(l.handle, name, "ALSA_0.9");
}

int available(const char** why)
{
    const Loaded& l = library();
    if (why != nullptr)
        *why = l.handle != nullptr ? nullptr : l.error.c_str();
    return l.handle != nullptr ? 1 : 0;
}

} // namespace AlsaLibrary
} // namespace Vn
