// WinInet where the system has none: the calls of a provider library
// "libwininet.so", loaded once per process from the ordinary library search
// path. Without one, the root handle cannot be opened and GetLastError
// answers ERROR_MOD_NOT_FOUND, as Windows does for a missing DLL.
#include <dlfcn.h>

#include "platform/wininet/wininet.h"

namespace quillon {
namespace platform {
namespace {

constexpr DWORD kModuleNotFound = 126;  // ERROR_MOD_NOT_FOUND

HINTERNET absent_open(const char *, DWORD, const char *, const char *, DWORD) { return nullptr; }
BOOL absent_set_option(HINTERNET, DWORD, void *, DWORD) { return 0; }
INTERNET_STATUS_CALLBACK absent_set_callback(HINTERNET, INTERNET_STATUS_CALLBACK) {
    return INTERNET_INVALID_STATUS_CALLBACK;
}
BOOL absent_crack(const char *, DWORD, DWORD, URL_COMPONENTSA *) { return 0; }
HINTERNET absent_connect(HINTERNET, const char *, INTERNET_PORT, const char *, const char *, DWORD,
                         DWORD, DWORD_PTR) {
    return nullptr;
}
HINTERNET absent_open_request(HINTERNET, const char *, const char *, const char *, const char *,
                              const char **, DWORD, DWORD_PTR) {
    return nullptr;
}
BOOL absent_add_headers(HINTERNET, const char *, DWORD, DWORD) { return 0; }
BOOL absent_send(HINTERNET, const char *, DWORD, void *, DWORD) { return 0; }
BOOL absent_query(HINTERNET, DWORD, void *, DWORD *, DWORD *) { return 0; }
BOOL absent_read(HINTERNET, void *, DWORD, DWORD *read) {
    if (read) *read = 0;
    return 0;
}
DWORD absent_dialog(HWND, HINTERNET, DWORD, DWORD, void **) { return ERROR_CANCELLED; }
BOOL absent_close(HINTERNET) { return 0; }
HWND absent_desktop() { return nullptr; }
DWORD absent_last_error() { return kModuleNotFound; }

const wininet_calls kAbsent = {
    absent_open,    absent_set_option,  absent_set_callback, absent_crack, absent_connect,
    absent_open_request, absent_add_headers, absent_send,   absent_query, absent_read,
    absent_dialog,  absent_close,       absent_desktop,      absent_last_error,
};

template <typename Fn>
bool bind(void *library, const char *name, Fn *slot) {
    void *p = dlsym(library, name);
    if (!p) return false;
    *slot = reinterpret_cast<Fn>(p);
    return true;
}

// Every call from the provider, or none: a provider lacking one is unusable.
wininet_calls load() {
    void *library = dlopen("libwininet.so", RTLD_NOW | RTLD_LOCAL);
    if (!library) return kAbsent;
    wininet_calls c;
    bool ok = bind(library, "InternetOpenA", &c.InternetOpenA) &&
              bind(library, "InternetSetOptionA", &c.InternetSetOptionA) &&
              bind(library, "InternetSetStatusCallback", &c.InternetSetStatusCallback) &&
              bind(library, "InternetCrackUrlA", &c.InternetCrackUrlA) &&
              bind(library, "InternetConnectA", &c.InternetConnectA) &&
              bind(library, "HttpOpenRequestA", &c.HttpOpenRequestA) &&
              bind(library, "HttpAddRequestHeadersA", &c.HttpAddRequestHeadersA) &&
              bind(library, "HttpSendRequestA", &c.HttpSendRequestA) &&
              bind(library, "HttpQueryInfoA", &c.HttpQueryInfoA) &&
              bind(library, "InternetReadFile", &c.InternetReadFile) &&
              bind(library, "InternetErrorDlg", &c.InternetErrorDlg) &&
              bind(library, "InternetCloseHandle", &c.InternetCloseHandle) &&
              bind(library, "GetDesktopWindow", &c.GetDesktopWindow) &&
              bind(library, "GetLastError", &c.GetLastError);
    if (ok) return c;
    dlclose(library);
    return kAbsent;
}

}  // namespace

const wininet_calls *wininet() {
    // Loaded once; the library stays loaded for the life of the process.
    static const wininet_calls calls = load();
    return &calls;
}

}  // namespace platform
}  // namespace quillon
