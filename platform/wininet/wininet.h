// WinInet as the transport plugin reaches it: the system's wininet.dll on
// Windows; elsewhere a provider library that the platform layer loads when
// the first root handle is asked for (none on an ordinary system, so the
// calls fail and the plugin leaves a context its own transport).
//
// Only the calls, types and constants the plugin uses are named here.
#ifndef QUILLON_PLATFORM_WININET_H
#define QUILLON_PLATFORM_WININET_H

#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
#include <wininet.h>
#define QUILLON_WININET_CALL WINAPI
#else
#define QUILLON_WININET_CALL

typedef void *HINTERNET;
typedef void *HWND;
typedef uint32_t DWORD;
typedef uintptr_t DWORD_PTR;
typedef int BOOL;
typedef uint16_t INTERNET_PORT;
typedef int INTERNET_SCHEME;

typedef void (*INTERNET_STATUS_CALLBACK)(HINTERNET handle, DWORD_PTR context, DWORD status,
                                         void *information, DWORD length);

// The parts of a URL InternetCrackUrlA fills in. A part is asked for by
// giving its buffer and capacity; a null buffer with a zero length leaves it.
struct URL_COMPONENTSA {
    DWORD dwStructSize;
    char *lpszScheme;
    DWORD dwSchemeLength;
    INTERNET_SCHEME nScheme;
    char *lpszHostName;
    DWORD dwHostNameLength;
    INTERNET_PORT nPort;
    char *lpszUserName;
    DWORD dwUserNameLength;
    char *lpszPassword;
    DWORD dwPasswordLength;
    char *lpszUrlPath;
    DWORD dwUrlPathLength;
    char *lpszExtraInfo;
    DWORD dwExtraInfoLength;
};

#define ERROR_SUCCESS 0
#define ERROR_CANCELLED 1223
#define INTERNET_OPEN_TYPE_PRECONFIG 0
#define INTERNET_SERVICE_HTTP 3
#define INTERNET_SCHEME_HTTP 3
#define INTERNET_SCHEME_HTTPS 4
#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_DEFAULT_HTTPS_PORT 443
#define INTERNET_OPTION_CONNECT_TIMEOUT 2
#define INTERNET_OPTION_SEND_TIMEOUT 5
#define INTERNET_OPTION_RECEIVE_TIMEOUT 6
#define INTERNET_OPTION_USERNAME 28
#define INTERNET_OPTION_PASSWORD 29
#define INTERNET_OPTION_SECURITY_FLAGS 31
#define SECURITY_FLAG_IGNORE_UNKNOWN_CA 0x00000100
#define SECURITY_FLAG_IGNORE_CERT_DATE_INVALID 0x00002000
#define SECURITY_FLAG_IGNORE_CERT_CN_INVALID 0x00001000
#define INTERNET_STATUS_CONNECTION_CLOSED 51
#define INTERNET_INVALID_STATUS_CALLBACK ((INTERNET_STATUS_CALLBACK)(intptr_t)-1)
#define INTERNET_FLAG_KEEP_CONNECTION 0x00400000
#define INTERNET_FLAG_SECURE 0x00800000
#define HTTP_ADDREQ_FLAG_ADD_IF_NEW 0x10000000
#define HTTP_QUERY_STATUS_CODE 19
#define HTTP_QUERY_FLAG_NUMBER 0x20000000
#define FLAGS_ERROR_UI_FILTER_FOR_ERRORS 0x01
#define FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS 0x02
#define FLAGS_ERROR_UI_FLAGS_GENERATE_DATA 0x04
#define ERROR_INTERNET_INVALID_URL 12005
#define ERROR_INTERNET_UNRECOGNIZED_SCHEME 12006
#define ERROR_INTERNET_NAME_NOT_RESOLVED 12007
#define ERROR_INTERNET_INVALID_OPERATION 12016
#define ERROR_INTERNET_INCORRECT_HANDLE_TYPE 12018
#define ERROR_INTERNET_INCORRECT_PASSWORD 12014
#define ERROR_INTERNET_TIMEOUT 12002
#define ERROR_INTERNET_INTERNAL_ERROR 12004
#define ERROR_INTERNET_CANNOT_CONNECT 12029
#define ERROR_INTERNET_CONNECTION_ABORTED 12030
#define ERROR_INTERNET_CONNECTION_RESET 12031
#define ERROR_INTERNET_FORCE_RETRY 12032
#define ERROR_INTERNET_SEC_CERT_DATE_INVALID 12037
#define ERROR_INTERNET_SEC_CERT_CN_INVALID 12038
#define ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR 12039
#define ERROR_INTERNET_POST_IS_NON_SECURE 12043
#define ERROR_INTERNET_INVALID_CA 12045
#define ERROR_HTTP_INVALID_SERVER_RESPONSE 12152
#endif

namespace quillon {
namespace platform {

// The calls, under their WinInet names.
struct wininet_calls {
    HINTERNET(QUILLON_WININET_CALL *InternetOpenA)
    (const char *agent, DWORD access, const char *proxy, const char *bypass, DWORD flags);
    BOOL(QUILLON_WININET_CALL *InternetSetOptionA)
    (HINTERNET handle, DWORD option, void *value, DWORD length);
    INTERNET_STATUS_CALLBACK(QUILLON_WININET_CALL *InternetSetStatusCallback)
    (HINTERNET handle, INTERNET_STATUS_CALLBACK callback);
    BOOL(QUILLON_WININET_CALL *InternetCrackUrlA)
    (const char *url, DWORD length, DWORD flags, URL_COMPONENTSA *components);
    HINTERNET(QUILLON_WININET_CALL *InternetConnectA)
    (HINTERNET root, const char *host, INTERNET_PORT port, const char *user,
     const char *password, DWORD service, DWORD flags, DWORD_PTR context);
    HINTERNET(QUILLON_WININET_CALL *HttpOpenRequestA)
    (HINTERNET connection, const char *verb, const char *path, const char *version,
     const char *referrer, const char **accept_types, DWORD flags, DWORD_PTR context);
    BOOL(QUILLON_WININET_CALL *HttpAddRequestHeadersA)
    (HINTERNET request, const char *headers, DWORD length, DWORD modifiers);
    BOOL(QUILLON_WININET_CALL *HttpSendRequestA)
    (HINTERNET request, const char *headers, DWORD headers_length, void *body,
     DWORD body_length);
    BOOL(QUILLON_WININET_CALL *HttpQueryInfoA)
    (HINTERNET request, DWORD level, void *buffer, DWORD *length, DWORD *index);
    BOOL(QUILLON_WININET_CALL *InternetReadFile)
    (HINTERNET request, void *buffer, DWORD capacity, DWORD *read);
    DWORD(QUILLON_WININET_CALL *InternetErrorDlg)
    (HWND window, HINTERNET request, DWORD error, DWORD flags, void **data);
    BOOL(QUILLON_WININET_CALL *InternetCloseHandle)(HINTERNET handle);
    HWND(QUILLON_WININET_CALL *GetDesktopWindow)(void);
    DWORD(QUILLON_WININET_CALL *GetLastError)(void);
};

// The process's WinInet. Never null: where no WinInet can be had, every
// call fails and GetLastError answers why.
const wininet_calls *wininet();

}  // namespace platform
}  // namespace quillon

#endif
