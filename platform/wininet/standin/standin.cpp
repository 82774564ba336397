// A WinInet for systems without one: the calls the transport plugin makes,
// over plain sockets and OpenSSL, enough to run the plugin against real HTTP
// and HTTPS servers on the loopback interface. Test equipment: built as
// libwininet.so for the test programs only, never installed.
//
// Handles are small numbers, as WinInet's are. Every request opens its own
// connection when it is sent and keeps it until the answer is read or the
// handle is closed. The dialog is no dialog: tests decide what it answers
// (wininet_standin_* below).
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/wininet/wininet.h"

// C linkage keeps the exported names unmangled, so each one can be found under its plain WinInet
// name.
#define STANDIN_API extern "C" __attribute__((visibility("default")))

namespace {

constexpr DWORD kInvalidHandle = 6;     // ERROR_INVALID_HANDLE
constexpr DWORD kInvalidParameter = 87; // ERROR_INVALID_PARAMETER
constexpr DWORD kInsufficientBuffer = 122;
constexpr DWORD kInvalidOption = 12009;  // ERROR_INTERNET_INVALID_OPTION
// Slot 0 is never handed out, so at most 4095 handles can be open at once.
constexpr size_t kMaxHandles = 4096;
// Bounds a single line as well as the status line and headers together, so a peer that never ends
// its head cannot grow memory without limit.
constexpr size_t kMaxAnswerHead = 65536;
constexpr DWORD kDefaultTimeoutMs = 60000;

// kFree marks an unused slot. It is also the default kind, so resetting a slot to Handle() frees
// it.
enum Kind { kFree, kRoot, kConnection, kRequest };

// One slot type serves all three kinds of handle, and the kind tells which group of fields has
// meaning. A request refers to its connection, and a connection to its root, by slot index rather
// than by pointer.
struct Handle {
    Kind kind = kFree;
    // root
    std::string agent;
    // Indexed directly by the INTERNET_OPTION_*_TIMEOUT number. The highest of these is 6, hence
    // seven entries; 0 means never set.
    DWORD timeouts[7] = {};
    INTERNET_STATUS_CALLBACK callback = nullptr;
    // connection
    size_t root = 0;
    std::string host;
    INTERNET_PORT port = 0;
    // Given to InternetConnectA and passed back through the root's status callback. The context
    // given to HttpOpenRequestA is ignored.
    DWORD_PTR context = 0;
    // request
    size_t connection = 0;
    std::string path;
    DWORD flags = 0;
    std::vector<std::string> headers;  // "Key: value" without line end
    std::string user, password;
    DWORD ignore = 0;  // SECURITY_FLAG_IGNORE_* accepted for this request
    // -1 means no connection. hang_up restores that value, which makes hanging up twice harmless.
    int sock = -1;
    SSL_CTX *tls_context = nullptr;
    SSL *tls = nullptr;
    DWORD status = 0;
    // Set once the answer's head has been read. Until then the status and the body cannot be asked
    // for.
    bool answered = false;
    bool chunked = false;
    // The connection ends with this answer, either because the peer said so or because HTTP/1.0
    // implies it.
    bool closing = false;
    // True only for an unchunked answer with a Content-Length. With neither length nor chunks, the
    // body runs until the peer closes.
    bool length_known = false;
    uint64_t remaining = 0;  // of the body, or of the current chunk
    bool body_done = false;
    std::string pending;     // bytes read beyond what was asked for
};

// The scripted answer of InternetErrorDlg, together with a record of how it was last called.
struct Dialog {
    DWORD answer = ERROR_CANCELLED;
    std::string user, password;
    int calls = 0;
    DWORD error = 0, flags = 0;
    HWND window = nullptr;
};

// Guards the handle table and the test controls. It is held across network waits too, so a locked
// call on another thread blocks until a send or read is done. It is not recursive: code that
// already holds it must not enter a locking API function.
std::mutex lock;
// Sized once and not resized afterwards, so pointers and references to slots stay valid while
// other handles are made.
std::vector<Handle> handles(kMaxHandles);
DWORD fail_open_with = 0;
std::string ca_file;
Dialog dialog;
// Kept only as an address for tests to compare; nothing reads through it.
const void *last_body = nullptr;
int sends = 0;
// Each thread sees its own last error, as on Windows. Successful calls do not clear it, so it
// means something only after a call has failed.
thread_local DWORD last_error = 0;

// Returns 0 so that one statement can record the error and leave. Functions returning bool use it
// as well, where the 0 becomes false.
BOOL fail(DWORD error) {
    last_error = error;
    return 0;
}

size_t index_of(HINTERNET h) { return static_cast<size_t>(reinterpret_cast<uintptr_t>(h)); }
HINTERNET handle_of(size_t i) { return reinterpret_cast<HINTERNET>(static_cast<uintptr_t>(i)); }

// Turns a handle into its slot, telling a number that is not open (error 6) from an open handle of
// the wrong kind (12018). The caller must hold the lock.
Handle *get(HINTERNET h, Kind kind) {
    size_t i = index_of(h);
    if (i == 0 || i >= kMaxHandles || handles[i].kind == kFree) {
        last_error = kInvalidHandle;
        return nullptr;
    }
    if (handles[i].kind != kind) {
        last_error = ERROR_INTERNET_INCORRECT_HANDLE_TYPE;
        return nullptr;
    }
    return &handles[i];
}

HINTERNET make(Kind kind) {
    // Starts at 1 because handle 0 would be the null pointer, which callers take as failure. The
    // lowest free slot is reused, so a closed handle's number soon returns with a new meaning.
    for (size_t i = 1; i < kMaxHandles; i++) {
        if (handles[i].kind != kFree) continue;
        // Starts from a fresh Handle so that nothing set by an earlier user of the slot carries
        // over.
        handles[i] = Handle();
        handles[i].kind = kind;
        return handle_of(i);
    }
    last_error = ERROR_INTERNET_INTERNAL_ERROR;
    return nullptr;
}

// Drops the request's connection but keeps its headers, credentials and accepted certificate
// problems, so the same request can be sent again. The TLS object is freed before the socket it
// works on is closed.
void hang_up(Handle *r) {
    if (r->tls) SSL_free(r->tls);
    if (r->tls_context) SSL_CTX_free(r->tls_context);
    if (r->sock != -1) close(r->sock);
    r->tls = nullptr;
    r->tls_context = nullptr;
    r->sock = -1;
}

// Goes from a request by way of its connection to the root. The kinds are checked because closing
// a parent leaves its children open; null then means that there is no callback and no timeout
// setting to use.
Handle *root_of(const Handle *request) {
    const Handle &c = handles[request->connection];
    if (c.kind != kConnection || handles[c.root].kind != kRoot) return nullptr;
    return &handles[c.root];
}

DWORD timeout_ms(const Handle *request, DWORD option) {
    const Handle *root = root_of(request);
    DWORD v = root ? root->timeouts[option] : 0;
    // An unset timeout, or one set to 0, means 60000 ms rather than no waiting at all.
    return v ? v : kDefaultTimeoutMs;
}

// Tells the application that the request's connection has closed.
void notify_closed(Handle *r) {
    Handle *root = root_of(r);
    if (!root || !root->callback) return;
    // Everything the call needs is copied out first, since the table may change once the lock is
    // released.
    INTERNET_STATUS_CALLBACK cb = root->callback;
    DWORD_PTR context = handles[r->connection].context;
    // The callback wants the handle, not the slot's address; the distance from the start of the
    // table is its number.
    size_t index = static_cast<size_t>(r - handles.data());
    // The callback may call back into this library, and those calls take the same lock; holding it
    // here would deadlock. It is taken again afterwards because the caller's lock_guard still
    // expects to release it.
    lock.unlock();
    cb(handle_of(index), context, INTERNET_STATUS_CONNECTION_CLOSED, nullptr, 0);
    lock.lock();
}

// True when the socket can be used without blocking. A hang-up or socket error also counts as
// ready, and the read or write that follows then reports it. A timeout of 0 merely looks, without
// waiting.
bool wait_for(int sock, bool write, DWORD ms) {
    struct pollfd p = {sock, static_cast<short>(write ? POLLOUT : POLLIN), 0};
    return poll(&p, 1, static_cast<int>(ms)) > 0;
}

// Raw transfer on the request's connection; -1 with last_error on failure.
long raw_write(Handle *r, const char *p, size_t n) {
    size_t done = 0;
    // A single send may take only part of the data, so this goes on until all of it is out. The
    // timeout applies to each wait, not to the whole transfer.
    while (done < n) {
        if (!wait_for(r->sock, true, timeout_ms(r, INTERNET_OPTION_SEND_TIMEOUT))) {
            last_error = ERROR_INTERNET_TIMEOUT;
            return -1;
        }
        // MSG_NOSIGNAL makes a plain send to a closed peer return an error instead of raising
        // SIGPIPE, which would end the test program by default.
        long k = r->tls ? SSL_write(r->tls, p + done, static_cast<int>(n - done))
                        : send(r->sock, p + done, n - done, MSG_NOSIGNAL);
        if (k <= 0) {
            last_error = ERROR_INTERNET_CONNECTION_RESET;
            return -1;
        }
        done += static_cast<size_t>(k);
    }
    return static_cast<long>(done);
}

// Returns the bytes read, possibly fewer than asked for, 0 at the end of the stream, or -1 with
// last_error set. What an end means is left to the caller: it completes a body without a length
// but cuts short one that has a length or chunks.
long raw_read(Handle *r, char *p, size_t n) {
    if (!r->pending.empty()) {
        size_t k = r->pending.size() < n ? r->pending.size() : n;
        memcpy(p, r->pending.data(), k);
        r->pending.erase(0, k);
        return static_cast<long>(k);
    }
    if (r->sock == -1) return 0;
    // TLS may already hold decrypted bytes from an earlier record. The socket does not show these
    // as readable, so polling first could time out with data at hand.
    if (!(r->tls && SSL_pending(r->tls)) &&
        !wait_for(r->sock, false, timeout_ms(r, INTERNET_OPTION_RECEIVE_TIMEOUT))) {
        last_error = ERROR_INTERNET_TIMEOUT;
        return -1;
    }
    long k = r->tls ? SSL_read(r->tls, p, static_cast<int>(n)) : recv(r->sock, p, n, 0);
    if (k < 0 && !r->tls) {
        last_error = ERROR_INTERNET_CONNECTION_RESET;
        return -1;
    }
    // A failed TLS read is passed on as the end of the stream; only plain sockets report a reset
    // from here.
    return k < 0 ? 0 : k;
}

// Reads one line (without CR LF) of the answer's head or chunk framing.
bool read_line(Handle *r, std::string *line) {
    line->clear();
    char c;
    // Reads byte by byte so that nothing after the line is consumed; the body or chunk data that
    // follows is left for the next raw_read.
    while (line->size() < kMaxAnswerHead) {
        long k = raw_read(r, &c, 1);
        if (k < 0) return false;
        if (k == 0) return fail(ERROR_HTTP_INVALID_SERVER_RESPONSE);
        if (c == '\n') {
            // Only a CR directly before the LF is dropped, so a line ended by a bare LF is
            // accepted too.
            if (!line->empty() && line->back() == '\r') line->pop_back();
            return true;
        }
        line->push_back(c);
    }
    return fail(ERROR_HTTP_INVALID_SERVER_RESPONSE);
}

// Matches the whole key without regard to case. The colon must follow at once, so "Content-Length"
// does not match "Content-Length-X: 1".
bool header_is(const std::string &line, const char *key) {
    size_t n = strlen(key);
    return line.size() > n && strncasecmp(line.c_str(), key, n) == 0 && line[n] == ':';
}

std::string header_value(const std::string &line) {
    // Without a colon, find gives npos and adding 1 wraps to 0, so the whole line becomes the
    // value instead of an out-of-range substr.
    size_t i = line.find(':') + 1;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    return line.substr(i);
}

bool has_header(const Handle *r, const char *key) {
    for (const std::string &h : r->headers)
        if (header_is(h, key)) return true;
    return false;
}

std::string base64(const std::string &in) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Three bytes become four digits of six bits each: "a:b" is 0x613A62, which splits into 24,
    // 19, 41 and 34 and gives "YTpi". The unsigned char casts keep bytes from 0x80 up from being
    // sign-extended into the other bits.
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += digits[v >> 18];
        out += digits[v >> 12 & 63];
        out += digits[v >> 6 & 63];
        out += digits[v & 63];
    }
    // One or two bytes are left over. The missing bits count as zero and '=' fills the group to
    // four: "a" gives "YQ==" and "ab" gives "YWI=".
    if (i < in.size()) {
        unsigned v = (unsigned char)in[i] << 16;
        if (i + 1 < in.size()) v |= (unsigned char)in[i + 1] << 8;
        out += digits[v >> 18];
        out += digits[v >> 12 & 63];
        out += i + 1 < in.size() ? digits[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// Certificate problems found while the peer's chain was checked.
enum { kProblemCa = 1, kProblemDate = 2, kProblemName = 4 };

// OpenSSL calls this for each check of the chain. The SSL object is found through the store, and
// its app data points to the problem bits that connect_to keeps on its stack.
int record_problem(int ok, X509_STORE_CTX *store) {
    if (ok) return 1;
    SSL *tls = static_cast<SSL *>(
        X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    int *problems = static_cast<int *>(SSL_get_app_data(tls));
    switch (X509_STORE_CTX_get_error(store)) {
        case X509_V_ERR_CERT_NOT_YET_VALID:
        case X509_V_ERR_CERT_HAS_EXPIRED: *problems |= kProblemDate; break;
        case X509_V_ERR_HOSTNAME_MISMATCH: *problems |= kProblemName; break;
        // Anything that is neither a date nor a name problem counts as an unknown CA, so an
        // unforeseen error still stops the connection unless that flag was accepted.
        default: *problems |= kProblemCa; break;
    }
    return 1;  // go on: every problem is reported, then decided on
}

// Opens the socket and, for a secure request, completes TLS and judges the certificate. The
// request is written only after this returns true, so a peer with a certificate problem that was
// not accepted gets no headers, credentials or body.
bool connect_to(Handle *r) {
    const Handle &c = handles[r->connection];
    struct addrinfo hints = {};
    // Restricting the lookup to IPv4 is what lets the first result be copied into a sockaddr_in
    // below.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *found = nullptr;
    if (getaddrinfo(c.host.c_str(), nullptr, &hints, &found) || !found)
        return fail(ERROR_INTERNET_NAME_NOT_RESOLVED);
    struct sockaddr_in address;
    memcpy(&address, found->ai_addr, sizeof address);
    freeaddrinfo(found);
    // The lookup was made without a service name, so the port has to be filled in here, in network
    // byte order.
    address.sin_port = htons(c.port);
    r->sock = socket(AF_INET, SOCK_STREAM, 0);
    if (r->sock < 0) return fail(ERROR_INTERNET_CANNOT_CONNECT);
    if (connect(r->sock, reinterpret_cast<struct sockaddr *>(&address), sizeof address)) {
        hang_up(r);
        return fail(ERROR_INTERNET_CANNOT_CONNECT);
    }
    if (!(r->flags & INTERNET_FLAG_SECURE)) return true;
    r->tls_context = SSL_CTX_new(TLS_client_method());
    if (!r->tls_context) return fail(ERROR_INTERNET_INTERNAL_ERROR);
    // A new context trusts no CA by itself and the system's store is not loaded. Without a CA
    // file, a server certificate therefore ends up as a CA problem.
    if (!ca_file.empty()) SSL_CTX_load_verify_locations(r->tls_context, ca_file.c_str(), nullptr);
    SSL_CTX_set_verify(r->tls_context, SSL_VERIFY_PEER, record_problem);
    r->tls = SSL_new(r->tls_context);
    int problems = 0;
    SSL_set_app_data(r->tls, &problems);
    // The name is given twice for different ends: this one tells the server which certificate to
    // present, the next makes verification compare the certificate with the host.
    SSL_set_tlsext_host_name(r->tls, c.host.c_str());
    SSL_set1_host(r->tls, c.host.c_str());
    SSL_set_fd(r->tls, r->sock);
    if (SSL_connect(r->tls) != 1) {
        hang_up(r);
        return fail(ERROR_INTERNET_CANNOT_CONNECT);
    }
    // The bits live on this stack frame, so the pointer to them must not outlive the call.
    SSL_set_app_data(r->tls, nullptr);
    // Only the first problem not yet accepted is reported, in the order CA, date, name. With
    // problems 6 and nothing accepted the send fails with 12037; after the date flag is accepted
    // the next send fails with 12038; with both accepted it goes through.
    DWORD error = 0;
    if ((problems & kProblemCa) && !(r->ignore & SECURITY_FLAG_IGNORE_UNKNOWN_CA))
        error = ERROR_INTERNET_INVALID_CA;
    else if ((problems & kProblemDate) && !(r->ignore & SECURITY_FLAG_IGNORE_CERT_DATE_INVALID))
        error = ERROR_INTERNET_SEC_CERT_DATE_INVALID;
    else if ((problems & kProblemName) && !(r->ignore & SECURITY_FLAG_IGNORE_CERT_CN_INVALID))
        error = ERROR_INTERNET_SEC_CERT_CN_INVALID;
    if (error) {
        hang_up(r);
        return fail(error);
    }
    return true;
}

// Reads the status line and headers, and from them settles how the body is delimited: by chunks,
// by a length, or by the peer closing.
bool read_answer_head(Handle *r) {
    std::string line;
    if (!read_line(r, &line)) return false;
    int major = 0, minor = 0;
    unsigned code = 0;
    // "HTTP/1.1 200 OK" yields 1, 1 and 200. The reason phrase is not needed, and a code outside
    // 100 to 999 is refused.
    if (sscanf(line.c_str(), "HTTP/%d.%d %u", &major, &minor, &code) != 3 || code < 100 ||
        code > 999)
        return fail(ERROR_HTTP_INVALID_SERVER_RESPONSE);
    r->status = code;
    // HTTP/1.0 closes after the answer unless told otherwise, HTTP/1.1 does not; a Connection
    // header below can turn either default around.
    r->closing = major == 1 && minor == 0;
    r->chunked = false;
    r->length_known = false;
    size_t total = line.size();
    for (;;) {
        if (!read_line(r, &line)) return false;
        total += line.size();
        if (total > kMaxAnswerHead) return fail(ERROR_HTTP_INVALID_SERVER_RESPONSE);
        if (line.empty()) break;
        std::string v = header_value(line);
        if (header_is(line, "Content-Length")) {
            r->length_known = true;
            r->remaining = strtoull(v.c_str(), nullptr, 10);
        } else if (header_is(line, "Transfer-Encoding")) {
            r->chunked = strcasecmp(v.c_str(), "chunked") == 0;
        } else if (header_is(line, "Connection")) {
            if (strcasecmp(v.c_str(), "close") == 0) r->closing = true;
            if (strcasecmp(v.c_str(), "keep-alive") == 0) r->closing = false;
        }
    }
    // Chunking wins over a Content-Length whichever came first. A remaining count of 0 makes
    // InternetReadFile begin by reading a chunk size.
    if (r->chunked) {
        r->length_known = false;
        r->remaining = 0;
    }
    // With a length of 0 there is nothing to read, so the answer is complete as soon as its head
    // is.
    r->body_done = !r->chunked && r->length_known && r->remaining == 0;
    return true;
}

// Marks the body as finished and decides about the connection. A chunked answer has length_known
// false, so it hangs up and notifies just like one read until close. Only an answer with a length
// and no close keeps its socket, until the request is sent again or its handle closed.
void end_of_answer(Handle *r) {
    r->body_done = true;
    if (r->closing || !r->length_known) {
        // Hangs up before telling the application, so the connection really is closed when the
        // callback runs.
        hang_up(r);
        notify_closed(r);
    }
}

}  // namespace

STANDIN_API DWORD GetLastError(void) { return last_error; }

STANDIN_API HWND GetDesktopWindow(void) {
    // Only its address matters: a non-null window value that stays the same from call to call.
    static int desktop;
    return &desktop;
}

STANDIN_API HINTERNET InternetOpenA(const char *agent, DWORD, const char *, const char *, DWORD) {
    std::lock_guard<std::mutex> hold(lock);
    if (fail_open_with) {
        last_error = fail_open_with;
        // The failure is used up by one call, so the next open succeeds again without the test
        // resetting anything.
        fail_open_with = 0;
        return nullptr;
    }
    HINTERNET h = make(kRoot);
    if (h) handles[index_of(h)].agent = agent ? agent : "";
    return h;
}

STANDIN_API BOOL InternetSetOptionA(HINTERNET h, DWORD option, void *value, DWORD length) {
    std::lock_guard<std::mutex> hold(lock);
    size_t i = index_of(h);
    // The kind is not fixed yet, unlike in get, because which one is right depends on the option.
    if (i == 0 || i >= kMaxHandles || handles[i].kind == kFree) return fail(kInvalidHandle);
    Handle &x = handles[i];
    if (!value) return fail(kInvalidParameter);
    switch (option) {
        case INTERNET_OPTION_CONNECT_TIMEOUT:
        case INTERNET_OPTION_SEND_TIMEOUT:
        case INTERNET_OPTION_RECEIVE_TIMEOUT:
            if (x.kind != kRoot || length != sizeof(DWORD)) return fail(kInvalidParameter);
            memcpy(&x.timeouts[option], value, sizeof(DWORD));
            return 1;
        case INTERNET_OPTION_USERNAME:
        case INTERNET_OPTION_PASSWORD: {
            if (x.kind != kRequest) return fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
            const char *text = static_cast<const char *>(value);
            // With a length, the text ends there or at an earlier NUL; a length of 0 means the
            // text is NUL-terminated.
            std::string v = length ? std::string(text, strnlen(text, length)) : text;
            (option == INTERNET_OPTION_USERNAME ? x.user : x.password) = v;
            return 1;
        }
        case INTERNET_OPTION_SECURITY_FLAGS:
            if (x.kind != kRequest || length != sizeof(DWORD)) return fail(kInvalidParameter);
            // Replaces the accepted problems as a whole, whereas InternetErrorDlg adds to them.
            memcpy(&x.ignore, value, sizeof(DWORD));
            return 1;
        default: return fail(kInvalidOption);
    }
}

STANDIN_API INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET h,
                                                               INTERNET_STATUS_CALLBACK cb) {
    std::lock_guard<std::mutex> hold(lock);
    Handle *root = get(h, kRoot);
    // Null cannot signal failure here, since it is also the answer when no callback was set
    // before.
    if (!root) return INTERNET_INVALID_STATUS_CALLBACK;
    INTERNET_STATUS_CALLBACK old = root->callback;
    root->callback = cb;
    return old;
}

namespace {
// Copies one URL part out with a terminating NUL. The capacity must leave room for that NUL, but
// the length handed back does not count it: "host" needs 5 bytes and reports 4.
bool put_part(const char *p, size_t n, char *buffer, DWORD *capacity) {
    if (!buffer) return true;  // not asked for
    if (n + 1 > *capacity) return fail(kInsufficientBuffer);
    memcpy(buffer, p, n);
    buffer[n] = 0;
    *capacity = static_cast<DWORD>(n);
    return true;
}
}  // namespace

STANDIN_API BOOL InternetCrackUrlA(const char *url, DWORD length, DWORD flags,
                                   URL_COMPONENTSA *parts) {
    if (!url || !parts || flags || parts->dwStructSize != sizeof *parts)
        return fail(kInvalidParameter);
    std::string u = length ? std::string(url, length) : std::string(url);
    size_t colon = u.find("://");
    if (colon == std::string::npos) return fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    std::string scheme = u.substr(0, colon);
    INTERNET_SCHEME number;
    INTERNET_PORT port;
    if (strcasecmp(scheme.c_str(), "http") == 0) {
        number = INTERNET_SCHEME_HTTP;
        port = INTERNET_DEFAULT_HTTP_PORT;
    } else if (strcasecmp(scheme.c_str(), "https") == 0) {
        number = INTERNET_SCHEME_HTTPS;
        port = INTERNET_DEFAULT_HTTPS_PORT;
    } else {
        return fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    }
    size_t start = colon + 3;
    // A query may follow the host with no slash between, so '?' ends the authority as well.
    size_t end = u.find_first_of("/?", start);
    if (end == std::string::npos) end = u.size();
    std::string authority = u.substr(start, end - start);
    // User information is dropped, up to the last '@', before the port is looked for; otherwise
    // the colon in "user:password@host" would be taken for the port's.
    if (authority.find('@') != std::string::npos) authority = authority.substr(authority.rfind('@') + 1);
    std::string host = authority;
    size_t pc = authority.rfind(':');
    if (pc != std::string::npos) {
        host = authority.substr(0, pc);
        std::string digits = authority.substr(pc + 1);
        // strtoul alone would accept signs and leading spaces, so only digits pass. Five of them
        // can still say 99999, hence the range check after it.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            return fail(ERROR_INTERNET_INVALID_URL);
        unsigned long p = strtoul(digits.c_str(), nullptr, 10);
        if (p == 0 || p > 65535) return fail(ERROR_INTERNET_INVALID_URL);
        port = static_cast<INTERNET_PORT>(p);
    }
    if (host.empty()) return fail(ERROR_INTERNET_INVALID_URL);
    // The query stays part of the path. The path is empty when the URL ends with the host.
    std::string path = u.substr(end);
    if (!put_part(host.data(), host.size(), parts->lpszHostName, &parts->dwHostNameLength) ||
        !put_part(path.data(), path.size(), parts->lpszUrlPath, &parts->dwUrlPathLength) ||
        !put_part(scheme.data(), scheme.size(), parts->lpszScheme, &parts->dwSchemeLength))
        return 0;
    parts->nScheme = number;
    parts->nPort = port;
    return 1;
}

STANDIN_API HINTERNET InternetConnectA(HINTERNET root, const char *host, INTERNET_PORT port,
                                       const char *, const char *, DWORD service, DWORD,
                                       DWORD_PTR context) {
    std::lock_guard<std::mutex> hold(lock);
    if (!get(root, kRoot)) return nullptr;
    if (service != INTERNET_SERVICE_HTTP || !host || !*host) {
        last_error = kInvalidParameter;
        return nullptr;
    }
    HINTERNET h = make(kConnection);
    if (!h) return nullptr;
    Handle &c = handles[index_of(h)];
    // Stored as an index; closing the root later does not close this connection.
    c.root = index_of(root);
    c.host = host;
    // A port of 0 asks for the default, which is 80 here even if the requests made later are
    // secure.
    c.port = port ? port : INTERNET_DEFAULT_HTTP_PORT;
    c.context = context;
    return h;
}

STANDIN_API HINTERNET HttpOpenRequestA(HINTERNET connection, const char *verb, const char *path,
                                       const char *, const char *, const char **, DWORD flags,
                                       DWORD_PTR) {
    std::lock_guard<std::mutex> hold(lock);
    if (!get(connection, kConnection)) return nullptr;
    if (!verb || strcmp(verb, "POST") != 0) {
        last_error = kInvalidParameter;  // the plugin only posts
        return nullptr;
    }
    HINTERNET h = make(kRequest);
    if (!h) return nullptr;
    Handle &r = handles[index_of(h)];
    r.connection = index_of(connection);
    // Completes what InternetCrackUrlA may give: an empty path becomes "/", and "?q=1" becomes
    // "/?q=1".
    r.path = path && *path ? path : "/";
    if (r.path[0] != '/') r.path = "/" + r.path;
    // INTERNET_FLAG_SECURE among these, not the port or the scheme, is what makes connect_to use
    // TLS.
    r.flags = flags;
    return h;
}

STANDIN_API BOOL HttpAddRequestHeadersA(HINTERNET request, const char *text, DWORD length,
                                        DWORD modifiers) {
    std::lock_guard<std::mutex> hold(lock);
    Handle *r = get(request, kRequest);
    if (!r) return 0;
    if (!text) return fail(kInvalidParameter);
    // A length of 0xFFFFFFFF, WinInet's -1, says that the text is NUL-terminated.
    std::string all = length == 0xFFFFFFFFu ? std::string(text) : std::string(text, length);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find("\r\n", start);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        start = end + 2;
        size_t colon = line.find(':');
        // Skips blank lines, which would otherwise end the request's head too early when sent.
        if (line.empty()) continue;
        if (colon == std::string::npos || colon == 0) return fail(kInvalidParameter);
        std::string key = line.substr(0, colon);
        // The lines this call has already added count too, so a key given twice in one text is
        // refused. Lines stored before a failure stay.
        if ((modifiers & HTTP_ADDREQ_FLAG_ADD_IF_NEW) && has_header(r, key.c_str()))
            return fail(12208);  // ERROR_HTTP_HEADER_ALREADY_EXISTS
        r->headers.push_back(line);
    }
    return 1;
}

// Connects, writes head and body, and reads the answer's head; the body is left to
// InternetReadFile. A retry is simply another call on the same handle: credentials or accepted
// certificate problems set in between by InternetErrorDlg or InternetSetOptionA take effect then.
STANDIN_API BOOL HttpSendRequestA(HINTERNET request, const char *, DWORD, void *body,
                                  DWORD body_length) {
    std::lock_guard<std::mutex> hold(lock);
    Handle *r = get(request, kRequest);
    if (!r) return 0;
    last_body = body;
    // Counted before connecting, so an attempt that fails is included.
    sends++;
    // A connection kept from an earlier send is not reused. The answered flag is cleared with it,
    // so the old status cannot be read if this send fails.
    hang_up(r);
    r->answered = false;
    r->pending.clear();
    if (!connect_to(r)) return 0;
    const Handle &c = handles[r->connection];
    std::string head = "POST " + r->path + " HTTP/1.1\r\n";
    // Each header made up here gives way to one the caller added, so none of them is sent twice.
    if (!has_header(r, "Host")) {
        head += "Host: " + c.host;
        if (c.port != INTERNET_DEFAULT_HTTP_PORT && c.port != INTERNET_DEFAULT_HTTPS_PORT)
            head += ":" + std::to_string(c.port);
        head += "\r\n";
    }
    const Handle *root = root_of(r);
    if (!has_header(r, "User-Agent") && root) head += "User-Agent: " + root->agent + "\r\n";
    if (!r->user.empty() && !has_header(r, "Authorization"))
        head += "Authorization: Basic " + base64(r->user + ":" + r->password) + "\r\n";
    for (const std::string &h : r->headers) head += h + "\r\n";
    // As WinInet does: every body sent is announced by its length, whatever
    // else the caller's header lines say.
    if (!has_header(r, "Content-Length"))
        head += "Content-Length: " + std::to_string(body_length) + "\r\n";
    head += "\r\n";
    if (raw_write(r, head.data(), head.size()) < 0 ||
        (body_length && raw_write(r, static_cast<const char *>(body), body_length) < 0) ||
        !read_answer_head(r)) {
        DWORD e = last_error;
        hang_up(r);
        return fail(e);
    }
    r->answered = true;
    // InternetReadFile does not enter its loop for a finished body, so an empty answer has to be
    // closed off and notified here.
    if (r->body_done) end_of_answer(r);
    return 1;
}

STANDIN_API BOOL HttpQueryInfoA(HINTERNET request, DWORD level, void *buffer, DWORD *length,
                                DWORD *) {
    std::lock_guard<std::mutex> hold(lock);
    Handle *r = get(request, kRequest);
    if (!r) return 0;
    if (!r->answered) return fail(ERROR_INTERNET_INVALID_OPERATION);
    // The status code as a number is the only thing that can be asked for.
    if (level != (HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER) || !buffer || !length)
        return fail(kInvalidParameter);
    if (*length < sizeof(DWORD)) return fail(kInsufficientBuffer);
    memcpy(buffer, &r->status, sizeof(DWORD));
    *length = sizeof(DWORD);
    return 1;
}

// Fills the buffer as far as the body's framing allows. Success with *read at 0 tells a caller
// with a non-empty buffer that the body is over.
STANDIN_API BOOL InternetReadFile(HINTERNET request, void *buffer, DWORD capacity, DWORD *read) {
    std::lock_guard<std::mutex> hold(lock);
    if (read) *read = 0;
    Handle *r = get(request, kRequest);
    if (!r) return 0;
    if (!r->answered || !read) return fail(ERROR_INTERNET_INVALID_OPERATION);
    char *out = static_cast<char *>(buffer);
    while (!r->body_done && *read < capacity) {
        // At a chunk boundary: the next line gives the size of the coming chunk in hexadecimal, so
        // "1A" means 26 bytes.
        if (r->chunked && r->remaining == 0) {
            std::string line;
            if (*read && r->pending.empty() && !(r->tls && SSL_pending(r->tls)) &&
                !wait_for(r->sock, false, 0))
                break;  // give what there is rather than wait for the next chunk
            if (!read_line(r, &line)) return 0;
            if (line.empty() && !read_line(r, &line)) return 0;  // CR LF after data
            r->remaining = strtoull(line.c_str(), nullptr, 16);
            // A chunk of size 0 ends the body. The trailer lines up to the blank one are read as
            // well, as they belong to this answer.
            if (r->remaining == 0) {
                do {  // trailer
                    if (!read_line(r, &line)) return 0;
                } while (!line.empty());
                end_of_answer(r);
                break;
            }
        }
        size_t want = capacity - *read;
        // Never asks for more than the body or chunk still holds, so the framing after a chunk is
        // left for read_line and the subtraction below cannot go under zero.
        if ((r->chunked || r->length_known) && r->remaining < want) want = r->remaining;
        long k = raw_read(r, out + *read, want);
        if (k < 0) return 0;
        if (k == 0) {
            // The peer closed. If more bytes or another chunk were still due, the answer was cut
            // short; without any framing this is how the body properly ends.
            if (r->length_known || r->chunked) return fail(ERROR_INTERNET_CONNECTION_RESET);
            end_of_answer(r);
            break;
        }
        *read += static_cast<DWORD>(k);
        if (r->chunked || r->length_known) r->remaining -= static_cast<uint64_t>(k);
        if (r->length_known && !r->chunked && r->remaining == 0) end_of_answer(r);
        if (!r->chunked && !r->length_known) break;  // until the peer closes: give what came
    }
    return 1;
}

STANDIN_API DWORD InternetErrorDlg(HWND window, HINTERNET request, DWORD error, DWORD flags,
                                   void **) {
    std::lock_guard<std::mutex> hold(lock);
    // Recorded before the handle is checked, so a call with a bad handle is counted too.
    dialog.calls++;
    dialog.error = error;
    dialog.flags = flags;
    dialog.window = window;
    Handle *r = get(request, kRequest);
    if (!r) return kInvalidHandle;
    DWORD answer = dialog.answer;
    if (error == ERROR_INTERNET_INCORRECT_PASSWORD) {
        // Typed credentials reach the request only if the caller asked for that by flag. The next
        // HttpSendRequestA turns them into an Authorization header.
        if (answer == ERROR_INTERNET_FORCE_RETRY && (flags & FLAGS_ERROR_UI_FLAGS_GENERATE_DATA)) {
            r->user = dialog.user;
            r->password = dialog.password;
        }
    } else if (answer == ERROR_SUCCESS && (flags & FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS)) {
        // Accepts just the problem the dialog was shown for; a second problem of the same
        // certificate fails the next send and needs its own dialog.
        if (error == ERROR_INTERNET_INVALID_CA) r->ignore |= SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        if (error == ERROR_INTERNET_SEC_CERT_DATE_INVALID)
            r->ignore |= SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
        if (error == ERROR_INTERNET_SEC_CERT_CN_INVALID)
            r->ignore |= SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    }
    return answer;
}

// Frees this handle alone: a root or connection does not take its children with it, so each has to
// be closed separately. No closing notice is sent from here.
STANDIN_API BOOL InternetCloseHandle(HINTERNET h) {
    std::lock_guard<std::mutex> hold(lock);
    size_t i = index_of(h);
    if (i == 0 || i >= kMaxHandles || handles[i].kind == kFree) return fail(kInvalidHandle);
    hang_up(&handles[i]);
    handles[i] = Handle();
    return 1;
}

// Controls and observations for the tests.

// The next InternetOpenA fails with this error.
STANDIN_API void wininet_standin_fail_open(DWORD error) {
    std::lock_guard<std::mutex> hold(lock);
    fail_open_with = error;
}

// The CA certificates HTTPS peers are checked against ("" for none).
STANDIN_API void wininet_standin_set_ca_file(const char *path) {
    std::lock_guard<std::mutex> hold(lock);
    ca_file = path ? path : "";
}

// What the dialog answers from now on; for the password dialog answering
// ERROR_INTERNET_FORCE_RETRY, the credentials the "user" typed.
STANDIN_API void wininet_standin_set_dialog(DWORD answer, const char *user, const char *password) {
    std::lock_guard<std::mutex> hold(lock);
    // Starting over also sets the call count and the recorded error, flags and window back, so
    // counts begin anew with each setting.
    dialog = Dialog();
    dialog.answer = answer;
    dialog.user = user ? user : "";
    dialog.password = password ? password : "";
}

// How often the dialog was shown, and with what.
STANDIN_API int wininet_standin_dialog_calls(DWORD *error, DWORD *flags, HWND *window) {
    std::lock_guard<std::mutex> hold(lock);
    if (error) *error = dialog.error;
    if (flags) *flags = dialog.flags;
    if (window) *window = dialog.window;
    return dialog.calls;
}

// A root handle's option as set (0 when never set), or -1 for no root.
STANDIN_API long wininet_standin_root_option(HINTERNET root, DWORD option) {
    std::lock_guard<std::mutex> hold(lock);
    Handle *x = get(root, kRoot);
    // The table of options has seven entries; larger numbers would read past its end.
    if (!x || option >= 7) return -1;
    return static_cast<long>(x->timeouts[option]);
}

// The flags a request was opened with, or -1 for no request.
STANDIN_API long wininet_standin_request_flags(HINTERNET request) {
    std::lock_guard<std::mutex> hold(lock);
    Handle *x = get(request, kRequest);
    return x ? static_cast<long>(x->flags) : -1;
}

// Handles open now.
STANDIN_API int wininet_standin_open_handles(void) {
    std::lock_guard<std::mutex> hold(lock);
    int n = 0;
    // Counts roots, connections and requests alike, which lets a test see whether each handle it
    // opened was closed.
    for (const Handle &h : handles) n += h.kind != kFree;
    return n;
}

// Requests sent so far, and where the body of the last one lay.
STANDIN_API int wininet_standin_sends(const void **last) {
    std::lock_guard<std::mutex> hold(lock);
    if (last) *last = last_body;
    return sends;
}
