// WinInet on Windows: the system's wininet.dll, imported at load time.
#include "platform/wininet/wininet.h"

namespace quillon {
namespace platform {

const wininet_calls *wininet() {
    static const wininet_calls calls = {
        InternetOpenA,    InternetSetOptionA,     InternetSetStatusCallback, InternetCrackUrlA,
        InternetConnectA, HttpOpenRequestA,       HttpAddRequestHeadersA,    HttpSendRequestA,
        HttpQueryInfoA,   InternetReadFile,       InternetErrorDlg,          InternetCloseHandle,
        GetDesktopWindow, GetLastError,
    };
    return &calls;
}

}  // namespace platform
}  // namespace quillon
