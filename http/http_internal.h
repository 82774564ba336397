// HTTP internals shared by the files of this subsystem and with others.
#ifndef QUILLON_HTTP_INTERNAL_H
#define QUILLON_HTTP_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "context/context_internal.h"
#include "quillon.h"

namespace quillon {

// Longest header line the reader takes (folded continuation lines joined),
// its string end not counted. A longer line is refused, never cut: a cut
// value could frame the body differently from what the peer meant.
constexpr size_t kHeaderLineSize = 8192;

// Bounds on one received header block (interim 100 answers included): the
// number of lines and the bytes they take. They hold a peer that sends an
// endless header to bounded time and memory.
constexpr size_t kMaxHeaderLines = 1000;
constexpr size_t kMaxHeaderBytes = 256 * 1024;

// Room of the buffers cookies are decoded into and encoded in.
constexpr size_t kCookieBufferSize = 4096;

// The product name written in "User-Agent" and "Server".
constexpr char kProductName[] = "Quillon/2.7";

// http_reason_phrase (the reason phrase of an HTTP status number) is the
// context's: statuses report it too.

// The defaults of the HTTP slots, installed by soap_init and soap_done.
int http_default_post(struct soap *, const char *endpoint, const char *host, int port,
                      const char *path, const char *action, size_t count);
int http_default_get(struct soap *);
int http_default_header_line(struct soap *, const char *key, const char *value);
int http_default_response(struct soap *, int status, size_t count);
int http_default_parse(struct soap *);
int http_default_parse_header(struct soap *, const char *key, const char *value);

// The length-bounded receive step (http/body_frame.cpp): a body of exactly
// length bytes (Content-Length). Pushed by the header reader once the header
// has been read, at io_position = the first byte of the body; the bytes
// already buffered count as the body's first. The reader then sees the end
// of input after length bytes; bytes behind the body stay buffered for the
// next message and come back when the step is popped. A body that ends
// early ends the input and forgets keep-alive. At the end of the message the
// rest of the body is read and dropped, so that a kept-alive connection goes
// on behind it. Returns the step, or null (status set) when the stack is
// full.
extern const struct soap_frame_ops http_body_frame;
struct soap_frame_step *http_body_push(struct soap *s, size_t length);

// Decodes one header attribute name or value of text into buffer (capacity
// bytes, string end included): blanks, tabs and separators skipped, a quoted
// text copied as it stands, otherwise a token with %XX escapes decoded.
// Returns where the next separator (or the text's end) stands. Never reads
// past the text's string end.
const char *decode_header_token(char *buffer, size_t capacity, const char *text,
                                const char *separators);

// Writes one header line through http_header_line_hook: key, ": ", value.
// The first failure is left in status and returned.
// "Authorization" or "Proxy-Authorization" with Basic credentials when user
// and password are both set and short enough; nothing otherwise.
int put_basic_credentials(struct soap *s, const char *key, const char *user, const char *password);

inline int http_header(struct soap *s, const char *key, const char *value) {
    int r = s->http_header_line_hook(s, key, value);
    if (r) s->status = r;
    return r;
}

// Writes the HTTP header of a message: a request (http_post_hook, with the
// endpoint fields and soap_action of the context) when code is COMMAND_POST
// or above, else an answer with status code (http_response_hook). The header
// goes out buffered whatever the body's transfer kind, and is flushed before
// a chunked body (or always, with flush); active_mode is as before
// afterwards. The one place a message's header is written. The hook's
// status, also left in status.
int http_send_header(struct soap *s, int code, size_t count, bool flush);

// Writes a request or status line that the caller forms with format into
// scratch_buffer. A line that would not fit is refused with
// STATUS_HTTP_ERROR (a cut line would name another target).
int http_formatted_line(struct soap *s, const char *key, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Stores the cookies of a "Cookie" or "Set-Cookie" value. With a host (a
// client reading the answer of that host), a cookie must belong to the
// host's domain or it is dropped; one without a domain gets the host, one
// without a path the directory of request_path.
void http_store_cookies(struct soap *s, const char *value, const char *host,
                        const char *request_path);

// Case-insensitive comparison of a NUL-ended text with a name of n
// characters.
bool http_name_is(const char *text, const char *name, size_t n);
template <size_t N>
inline bool http_name_is(const char *text, const char (&name)[N]) {
    return http_name_is(text, name, N - 1);
}

}  // namespace quillon

#endif
