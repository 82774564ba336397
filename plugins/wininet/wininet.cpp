// WinInet transport: a client context whose requests go through WinInet.
// The library's request writer still produces the header lines; they are
// added to a WinInet request one by one, the body is collected and sent with
// the request in one call, and the answer's body is read back through
// WinInet (which keeps the answer's header to itself, so the input path sees
// the XML at once).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/wininet/wininet.h"
#include "plugins/wininet/wininet_internal.h"

namespace quillon {
namespace {

using platform::wininet;

constexpr uint64_t kUnknownLength = 0xFFFFFFFFu;
// A header line is formatted into a buffer of this size; a longer one is
// refused rather than cut.
constexpr size_t kHeaderLineSize = 4096;
// First capacity of a body whose length is not announced, so that small
// bodies need one allocation and doubling has something to double.
constexpr uint64_t kFirstCapacity = 4096;
// HttpSendRequestA takes the body's length as a 32-bit count; the largest
// value is the "unknown" mark.
constexpr uint64_t kLargestBody = kUnknownLength - 1;
// Host and path buffers of the URL split.
constexpr DWORD kUrlPartSize = 260;

constexpr DWORD kDialogFlags = FLAGS_ERROR_UI_FILTER_FOR_ERRORS |
                               FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                               FLAGS_ERROR_UI_FLAGS_GENERATE_DATA;

// The plugin's data: the public part the application may reach, then the
// capacity of the body buffer. body_expected marks only where the body ends,
// so a body of unknown length neither allocates the 4 GiB that mark stands
// for nor ends when its buffer happens to be full.
struct plugin_state {
    wininet_data data;
    uint64_t capacity;
};

plugin_state *plugin_data(struct soap *s) {
    // The public part is the first member: the data pointer is the state's.
    return static_cast<plugin_state *>(soap_lookup_plugin(s, WININET_PLUGIN_ID));
}

HINTERNET request_handle(const struct soap *s) {
    return reinterpret_cast<HINTERNET>(static_cast<intptr_t>(s->conn_socket));
}

void drop_body(plugin_state *st) {
    wininet_data *d = &st->data;
    free(d->body);
    d->body = nullptr;
    d->body_length = 0;
    d->body_expected = kUnknownLength;
    st->capacity = 0;
}

// Closes what a closed connection leaves behind; 1 when a connection is open.
int check_connection(struct soap *s, plugin_state *st) {
    wininet_data *d = &st->data;
    if ((d->connection_closed || !d->connection_handle) && s->conn_socket != -1) {
        wininet()->InternetCloseHandle(request_handle(s));
        s->conn_socket = -1;
    }
    if (s->conn_socket == -1 && d->connection_handle) {
        wininet()->InternetCloseHandle(d->connection_handle);
        d->connection_handle = nullptr;
    }
    d->connection_closed = 0;
    if (s->conn_socket == -1) drop_body(st);
    return d->connection_handle != nullptr;
}

void QUILLON_WININET_CALL status_callback(HINTERNET, DWORD_PTR context, DWORD status, void *,
                                          DWORD) {
    if (status != INTERNET_STATUS_CONNECTION_CLOSED || !context) return;
    plugin_state *st = plugin_data(reinterpret_cast<struct soap *>(context));
    if (st && st->data.connection_handle) st->data.connection_closed = 1;
}

int wininet_connect(struct soap *s, const char *endpoint, const char *, int) {
    plugin_state *st = plugin_data(s);
    s->status = STATUS_OK;
    if (!st) return -1;
    wininet_data *d = &st->data;
    // A request still open would be lost with its handles.
    if (d->connection_handle) {
        d->connection_closed = 1;
        check_connection(s, st);
    }
    const platform::wininet_calls *w = wininet();
    char host[kUrlPartSize];
    char path[kUrlPartSize];
    URL_COMPONENTSA url;
    memset(&url, 0, sizeof url);
    url.dwStructSize = sizeof url;
    url.lpszHostName = host;
    url.dwHostNameLength = kUrlPartSize;
    url.lpszUrlPath = path;
    url.dwUrlPathLength = kUrlPartSize;
    if (!w->InternetCrackUrlA(endpoint, 0, 0, &url)) {
        s->status = static_cast<int>(w->GetLastError());
        return -1;
    }
    HINTERNET connection = w->InternetConnectA(d->internet_handle, host, url.nPort, "", "",
                                               INTERNET_SERVICE_HTTP, 0,
                                               reinterpret_cast<DWORD_PTR>(s));
    if (!connection) {
        s->status = static_cast<int>(w->GetLastError());
        return -1;
    }
    DWORD flags = d->request_flags;
    if (s->output_mode & MODE_KEEP_ALIVE) flags |= INTERNET_FLAG_KEEP_CONNECTION;
    if (url.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
    HINTERNET request = w->HttpOpenRequestA(connection, "POST", path, "HTTP/1.1", nullptr,
                                            nullptr, flags, reinterpret_cast<DWORD_PTR>(s));
    if (!request) {
        s->status = static_cast<int>(w->GetLastError());
        w->InternetCloseHandle(connection);
        return -1;
    }
    // The engine keeps the request in conn_socket, a 32-bit value where -1
    // means none; a handle that does not come back intact from it is unusable.
    intptr_t value = reinterpret_cast<intptr_t>(request);
    if (value < 0 || value > INT32_MAX) {
        w->InternetCloseHandle(request);
        w->InternetCloseHandle(connection);
        s->status = ERROR_INTERNET_INTERNAL_ERROR;
        return -1;
    }
    d->connection_handle = connection;
    return static_cast<int>(value);
}

int strcasecmp_ascii(const char *a, const char *b) {
    for (;; a++, b++) {
        int x = *a >= 'A' && *a <= 'Z' ? *a + 32 : *a;
        int y = *b >= 'A' && *b <= 'Z' ? *b + 32 : *b;
        if (x != y || !x) return x - y;
    }
}

int wininet_header_line(struct soap *s, const char *key, const char *value) {
    plugin_state *st = plugin_data(s);
    s->status = STATUS_OK;
    if (!st || !check_connection(s, st)) return STATUS_EOF;
    wininet_data *d = &st->data;
    if (key && !value) {
        // The request line: WinInet forms its own, the body starts afresh.
        d->body_length = 0;
        d->body_expected = kUnknownLength;
        d->chunk_header_next = (s->output_mode & MODE_XFER_MASK) == MODE_XFER_CHUNKED;
        return STATUS_OK;
    }
    if (!key) return STATUS_OK;
    if (strcmp(key, "Content-Length") == 0) d->body_expected = strtoull(value, nullptr, 10);
    // WinInet announces the length of every body it sends; a chunked body
    // goes without its framing (below), so its Transfer-Encoding stays back.
    // A request announcing both would be refused by a careful server.
    if ((s->output_mode & MODE_XFER_MASK) == MODE_XFER_CHUNKED &&
        strcasecmp_ascii(key, "Transfer-Encoding") == 0)
        return STATUS_OK;
    char line[kHeaderLineSize];
    int n = snprintf(line, sizeof line, "%s: %s\r\n", key, value);
    if (n < 0 || static_cast<size_t>(n) >= sizeof line) return STATUS_OUT_OF_MEMORY;
    wininet()->HttpAddRequestHeadersA(request_handle(s), line, static_cast<DWORD>(n),
                                      HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    return STATUS_OK;
}

// The size at the start of a chunk header, saturating instead of wrapping.
uint64_t chunk_size(const char *bytes, size_t n) {
    uint64_t size = 0;
    for (size_t i = 0; i < n; i++) {
        char c = bytes[i];
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else break;
        if (size > (UINT64_MAX >> 4)) return UINT64_MAX;
        size = size << 4 | digit;
    }
    return size;
}

bool is_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A chunk header of size zero: "\r\n0\r\n..." after data, or "0\r\n..." when
// the body has no data chunk at all.
bool is_last_chunk(const char *bytes, size_t n) {
    if (n >= 2 && bytes[0] == '\r' && bytes[1] == '\n') {
        bytes += 2;
        n -= 2;
    }
    return n >= 1 && bytes[0] == '0' && (n == 1 || !is_alnum(bytes[1]));
}

// Takes the chunk framing out of a collected chunked body, in place: the
// data of its chunks, in order. The new length, or -1 when the framing is
// broken.
int64_t unchunk(char *body, uint64_t length) {
    uint64_t in = 0, out = 0;
    for (;;) {
        if (in + 2 <= length && body[in] == '\r' && body[in + 1] == '\n') in += 2;
        uint64_t size = chunk_size(body + in, static_cast<size_t>(length - in));
        // The rest of the chunk header line (extensions included).
        while (in < length && body[in] != '\n') in++;
        if (in == length) return -1;
        in++;
        if (size == 0) return static_cast<int64_t>(out);
        if (size > length - in) return -1;
        memmove(body + out, body + in, static_cast<size_t>(size));
        out += size;
        in += size;
    }
}

uint64_t add_saturating(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Makes room for n more bytes; false when the memory cannot be had. A first
// buffer takes the announced length, or the estimate a first chunk header
// gives, when the piece fits in it.
bool reserve(plugin_state *st, size_t n, uint64_t estimate) {
    wininet_data *d = &st->data;
    uint64_t need = add_saturating(d->body_length, n);
    if (d->body && need <= st->capacity) return true;
    uint64_t capacity = st->capacity;
    if (!d->body) capacity = estimate ? estimate : kFirstCapacity;
    if (!capacity) capacity = kFirstCapacity;
    while (capacity < need) capacity = capacity > UINT64_MAX / 2 ? UINT64_MAX : capacity * 2;
    if (capacity > SIZE_MAX) return false;
    char *body = static_cast<char *>(realloc(d->body, static_cast<size_t>(capacity)));
    if (!body) return false;
    d->body = body;
    st->capacity = capacity;
    return true;
}

// 1 when the system's dialog resolved the problem and the request is to be
// sent again.
int error_dialog(HINTERNET request, DWORD error) {
    const platform::wininet_calls *w = wininet();
    DWORD answer = w->InternetErrorDlg(w->GetDesktopWindow(), request, error, kDialogFlags, nullptr);
    if (error == ERROR_INTERNET_INCORRECT_PASSWORD) return answer == ERROR_INTERNET_FORCE_RETRY;
    return answer == ERROR_SUCCESS;
}

int ask(wininet_data *d, HINTERNET request, DWORD code, DWORD dialog_error) {
    int answer = d->error_hook ? d->error_hook(request, code) : 2;
    if (answer == 2) answer = error_dialog(request, dialog_error);
    return answer;
}

bool resolvable(DWORD error) {
    switch (error) {
        case ERROR_INTERNET_INCORRECT_PASSWORD:
        case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
        case ERROR_INTERNET_SEC_CERT_CN_INVALID:
        case ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR:
        case ERROR_INTERNET_POST_IS_NON_SECURE:
        case ERROR_INTERNET_INVALID_CA: return true;
        default: return false;
    }
}

// Sends the collected body with the request, as often as the application or
// the dialog ask for it.
int send_request(struct soap *s, wininet_data *d, const char *body, uint64_t length) {
    const platform::wininet_calls *w = wininet();
    HINTERNET request = request_handle(s);
    for (;;) {
        if (!w->HttpSendRequestA(request, nullptr, 0, const_cast<char *>(body),
                                 static_cast<DWORD>(length))) {
            DWORD error = w->GetLastError();
            s->status = static_cast<int>(error);
            if (!resolvable(error) || ask(d, request, error, error) != 1) return STATUS_HTTP_ERROR;
        } else {
            DWORD code = 0;
            DWORD size = sizeof code;
            if (!w->HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code,
                                   &size, nullptr)) {
                s->status = static_cast<int>(w->GetLastError());
                return STATUS_HTTP_ERROR;
            }
            if (code != 401 && code != 407) return s->status = STATUS_OK;
            if (ask(d, request, code, ERROR_INTERNET_INCORRECT_PASSWORD) != 1) {
                s->status = static_cast<int>(code);
                return STATUS_HTTP_ERROR;
            }
        }
        d->connection_closed = 0;
    }
}

int wininet_send(struct soap *s, const char *bytes, size_t n) {
    plugin_state *st = plugin_data(s);
    s->status = STATUS_OK;
    if (!st) return STATUS_EOF;
    wininet_data *d = &st->data;
    // A zero-length piece ends the body where it stands.
    if (!n) d->body_expected = d->body_length;
    if (!check_connection(s, st)) return STATUS_EOF;
    bool chunked = (s->active_mode & MODE_XFER_MASK) == MODE_XFER_CHUNKED;
    bool header_piece = chunked && d->chunk_header_next;
    const char *whole = nullptr;
    uint64_t estimate = 0;
    if (!d->body_length && n) {
        if (chunked)
            estimate = add_saturating(add_saturating(n, chunk_size(bytes, n)), 16);
        else if (n == d->body_expected)
            whole = bytes;
        else if (d->body_expected != kUnknownLength)
            estimate = d->body_expected;
    }
    if (!whole && n) {
        if (!reserve(st, n, estimate)) return STATUS_OUT_OF_MEMORY;
        memcpy(d->body + d->body_length, bytes, n);
        d->body_length += n;
        if (header_piece && is_last_chunk(bytes, n)) d->body_expected = d->body_length;
    }
    if (!whole && d->body_length < d->body_expected) {
        d->chunk_header_next = chunked ? !d->chunk_header_next : 0;
        return STATUS_OK;
    }
    uint64_t length = whole ? n : d->body_length;
    if (chunked && !whole) {
        int64_t data = unchunk(d->body, length);
        if (data < 0) {
            drop_body(st);
            return STATUS_HTTP_ERROR;
        }
        length = static_cast<uint64_t>(data);
    }
    int r = length > kLargestBody ? STATUS_OUT_OF_MEMORY
                                  : send_request(s, d, whole ? whole : d->body, length);
    drop_body(st);
    return r;
}

size_t wininet_recv(struct soap *s, char *buffer, size_t capacity) {
    s->status = STATUS_OK;
    const platform::wininet_calls *w = wininet();
    size_t total = 0;
    while (total < capacity) {
        size_t room = capacity - total;
        DWORD got = 0;
        if (!w->InternetReadFile(request_handle(s), buffer + total,
                                 static_cast<DWORD>(room > 0xFFFFFFFFu ? 0xFFFFFFFFu : room),
                                 &got)) {
            s->status = static_cast<int>(w->GetLastError());
            break;
        }
        if (!got) break;
        total += got;
    }
    return total;
}

int wininet_disconnect(struct soap *s) {
    plugin_state *st = plugin_data(s);
    s->status = STATUS_OK;
    if (st) {
        st->data.connection_closed = 1;
        check_connection(s, st);
    }
    return STATUS_OK;
}

int wininet_copy(struct soap *, struct plugin_record *, struct plugin_record *) {
    return STATUS_FATAL_ERROR;
}

void wininet_delete(struct soap *s, struct plugin_record *p) {
    plugin_state *st = static_cast<plugin_state *>(p->data);
    if (!st) return;
    st->data.connection_closed = 1;
    check_connection(s, st);
    if (st->data.internet_handle) wininet()->InternetCloseHandle(st->data.internet_handle);
    st->data.internet_handle = nullptr;
    free(st);
    p->data = nullptr;
}

// A time-out of whole seconds as WinInet's milliseconds; zero and negative
// (microsecond) values leave WinInet's own.
void set_timeout(HINTERNET root, DWORD option, int32_t seconds) {
    if (seconds <= 0) return;
    uint64_t ms = static_cast<uint64_t>(seconds) * 1000;
    DWORD value = ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(ms);
    wininet()->InternetSetOptionA(root, option, &value, sizeof value);
}

}  // namespace

int wininet_register(struct soap *s, struct plugin_record *p, void *argument) {
    p->id = WININET_PLUGIN_ID;
    p->copy_callback = wininet_copy;
    p->delete_callback = wininet_delete;
    plugin_state *st = static_cast<plugin_state *>(malloc(sizeof *st));
    if (!st) return STATUS_OUT_OF_MEMORY;
    memset(st, 0, sizeof *st);
    wininet_data *d = &st->data;
    d->request_flags = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument));
    d->body_expected = kUnknownLength;
    const platform::wininet_calls *w = wininet();
    d->internet_handle = w->InternetOpenA("Quillon", INTERNET_OPEN_TYPE_PRECONFIG, nullptr,
                                          nullptr, 0);
    if (!d->internet_handle) {
        s->status = static_cast<int>(w->GetLastError());
        free(st);
        return STATUS_OUT_OF_MEMORY;
    }
    p->data = st;
    set_timeout(d->internet_handle, INTERNET_OPTION_CONNECT_TIMEOUT, s->timeout_connect);
    set_timeout(d->internet_handle, INTERNET_OPTION_RECEIVE_TIMEOUT, s->timeout_recv);
    set_timeout(d->internet_handle, INTERNET_OPTION_SEND_TIMEOUT, s->timeout_send);
    w->InternetSetStatusCallback(d->internet_handle, status_callback);
    s->connect_hook = wininet_connect;
    s->disconnect_hook = wininet_disconnect;
    s->send_hook = wininet_send;
    s->recv_hook = wininet_recv;
    s->http_header_line_hook = wininet_header_line;
    return STATUS_OK;
}

}  // namespace quillon

extern "C" struct soap *soap_new_wininet(int input_mode, int output_mode) {
    struct soap *s = soap_new2(input_mode, output_mode);
    if (s) soap_register_plugin_arg(s, quillon::wininet_register, nullptr);
    return s;
}
