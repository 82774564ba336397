// The WinInet stand-in's controls, for the WinInet tests on systems
// without WinInet.
#ifndef QUILLON_TESTS_WININET_STANDIN_H
#define QUILLON_TESTS_WININET_STANDIN_H

#include <stdio.h>
#include <stdlib.h>

#include "platform/wininet/wininet.h"

#ifndef _WIN32
#include <dlfcn.h>

// The stand-in's controls, from the library the plugin loads. The test
// program does not link it: the stand-in's OpenSSL must stay its own. It is
// loaded from where the build put it before the plugin first looks for it
// by name, which then finds it loaded.
namespace {
inline void *standin() {
    static void *library = dlopen(QUILLON_STANDIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    return library;
}
template <typename Fn>
inline Fn control(const char *name) {
    void *p = standin() ? dlsym(standin(), name) : nullptr;
    if (!p) {
        fprintf(stderr, "stand-in control %s missing: %s\n", name, dlerror());
        abort();
    }
    return reinterpret_cast<Fn>(p);
}
#define STANDIN(name, result, params, args)                              \
    inline result name params {                                                 \
        static auto fn = control<result(*) params>(#name);               \
        return fn args;                                                  \
    }
STANDIN(wininet_standin_fail_open, void, (DWORD e), (e))
STANDIN(wininet_standin_set_ca_file, void, (const char *p), (p))
STANDIN(wininet_standin_set_dialog, void, (DWORD a, const char *u, const char *p), (a, u, p))
STANDIN(wininet_standin_dialog_calls, int, (DWORD * e, DWORD *f, HWND *w), (e, f, w))
STANDIN(wininet_standin_root_option, long, (HINTERNET r, DWORD o), (r, o))
STANDIN(wininet_standin_request_flags, long, (HINTERNET r), (r))
STANDIN(wininet_standin_open_handles, int, (void), ())
STANDIN(wininet_standin_sends, int, (const void **l), (l))
#undef STANDIN
}  // namespace
#endif

#endif
