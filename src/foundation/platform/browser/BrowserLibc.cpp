// What the browser's C library (emscripten's, without threads) lacks of what the foundation's
// Linux code calls. Compiled only into the WebAssembly build (src/editor/web).

#include <pthread.h>

extern "C"
{

// A robust mutex tells the next locker when its holder ended without unlocking. In the page one
// thread runs and no holder can end on its own, so a plain mutex is the same thing.
int pthread_mutexattr_setrobust(pthread_mutexattr_t*, int)
{
    return 0;
}

} // extern "C"
