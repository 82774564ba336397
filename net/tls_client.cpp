// The client side of TLS in the default connection: handshake with a
// saved session offered again, then the checks of the server certificate.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <string.h>

#include "context/context_internal.h"
#include "net/net_internal.h"
#include "platform/platform.h"

namespace quillon {
namespace {

inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(const char *a, size_t an, const char *b, size_t bn) {
    if (an != bn) return false;
    for (size_t i = 0; i < an; i++)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Ends a failed TLS set-up: the connection and the socket go, no session is
// kept. Returns status.
int tls_fail(struct soap *s, int status) {
    if (s->tls_connection) {
        SSL_free(s->tls_connection);
        s->tls_connection = nullptr;
    }
    ERR_clear_error();
    s->input_mode &= ~static_cast<uint32_t>(MODE_TLS);
    s->output_mode &= ~static_cast<uint32_t>(MODE_TLS);
    if (s->conn_socket != -1) {
        s->close_socket_hook(s, s->conn_socket);
        s->conn_socket = -1;
    }
    return s->status = status;
}

int tls_client_fault(struct soap *s, const char *string, const char *detail, int status) {
    soap_set_sender_error(s, string, detail, status);
    return tls_fail(s, status);
}

long run_ssl_connect(void *ssl) { return SSL_connect(static_cast<SSL *>(ssl)); }

// A host given as an IPv6 literal may stand in brackets.
void strip_brackets(const char *host, char *out, size_t capacity) {
    size_t n = strlen(host);
    if (n >= 2 && host[0] == '[' && host[n - 1] == ']') {
        host++;
        n -= 2;
    }
    if (n >= capacity) n = capacity - 1;
    memcpy(out, host, n);
    out[n] = '\0';
}

// Whether the certificate names host. The subject alternative names decide
// when they list any name of the host's kind (DNS names for a name, IP
// addresses for an address); only without them is the subject's common name
// looked at, and never for an address.
bool certificate_names_host(struct soap *s, X509 *cert, const char *host) {
    char bare[256];
    strip_brackets(host, bare, sizeof bare);
    platform::ip_address ip;
    bool is_address = platform::parse_numeric_address(bare, &ip);
    GENERAL_NAMES *names =
        static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    bool listed = false, matched = false;
    int count = names ? sk_GENERAL_NAME_num(names) : 0;
    for (int i = 0; i < count && !matched; i++) {
        const GENERAL_NAME *g = sk_GENERAL_NAME_value(names, i);
        if (!is_address && g->type == GEN_DNS) {
            listed = true;
            const ASN1_IA5STRING *v = g->d.dNSName;
            matched = tls_name_matches(reinterpret_cast<const char *>(ASN1_STRING_get0_data(v)),
                                       static_cast<size_t>(ASN1_STRING_length(v)), bare);
        } else if (is_address && g->type == GEN_IPADD) {
            listed = true;
            const ASN1_OCTET_STRING *v = g->d.iPAddress;
            int n = ASN1_STRING_length(v);
            matched = (n == 4 && ip.family == 4) || (n == 16 && ip.family == 6)
                          ? memcmp(ASN1_STRING_get0_data(v), ip.bytes, static_cast<size_t>(n)) == 0
                          : false;
        }
    }
    GENERAL_NAMES_free(names);
    if (listed || is_address) return matched;
    X509_NAME *subject = X509_get_subject_name(cert);
    if (!subject) return false;
    // The last common name is the most specific one.
    int last = -1;
    for (int i = X509_NAME_get_index_by_NID(subject, NID_commonName, -1); i >= 0;
         i = X509_NAME_get_index_by_NID(subject, NID_commonName, i))
        last = i;
    if (last < 0) return false;
    const ASN1_STRING *cn = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, last));
    int n = ASN1_STRING_length(cn);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof s->message_buffer) return false;
    memcpy(s->message_buffer, ASN1_STRING_get0_data(cn), static_cast<size_t>(n));
    s->message_buffer[n] = '\0';
    return tls_name_matches(s->message_buffer, static_cast<size_t>(n), bare);
}

}  // namespace

bool tls_name_matches(const char *name, size_t name_length, const char *host) {
    if (!name || !host) return false;
    // A name with a NUL inside would read as a shorter, other name.
    if (memchr(name, '\0', name_length)) return false;
    size_t host_length = strlen(host);
    // One trailing dot (a fully qualified name) on either side is ignored.
    if (name_length && name[name_length - 1] == '.') name_length--;
    if (host_length && host[host_length - 1] == '.') host_length--;
    if (!name_length || !host_length) return false;
    if (!memchr(name, '*', name_length)) return equal_ignoring_case(name, name_length, host, host_length);
    // A wildcard only as the whole left-most label, above at least two
    // labels ("*.example.com", never "*.com", "f*.example.com" or "a.*.com"),
    // and never for an address.
    if (name_length < 3 || name[0] != '*' || name[1] != '.') return false;
    const char *rest = name + 1;  // ".example.com"
    size_t rest_length = name_length - 1;
    if (memchr(rest, '*', rest_length)) return false;
    if (!memchr(rest + 1, '.', rest_length - 1)) return false;
    platform::ip_address ip;
    if (platform::parse_numeric_address(host, &ip)) return false;
    const char *dot = static_cast<const char *>(memchr(host, '.', host_length));
    if (!dot || dot == host) return false;
    return equal_ignoring_case(rest, rest_length, dot, host_length - static_cast<size_t>(dot - host));
}

int tls_client_handshake(struct soap *s, const char *host, int port) {
    if (!s->tls_context && s->tls_auth_hook(s))
        return tls_client_fault(
            s, "SSL error",
            "SSL authentication failed in tcp_connect(): check password, key file, and ca file.",
            STATUS_SSL_ERROR);
    s->tls_connection = SSL_new(s->tls_context);
    if (!s->tls_connection) return tls_fail(s, STATUS_SSL_ERROR);
    if (s->tls_session) {
        if (!strcmp(s->tls_session_host, host) && s->tls_session_port == port)
            SSL_set_session(s->tls_connection, s->tls_session);
        SSL_SESSION_free(s->tls_session);
        s->tls_session = nullptr;
    }
    // The server's name, for servers of several names (not for addresses).
    platform::ip_address ip;
    if (!platform::parse_numeric_address(host, &ip)) SSL_set_tlsext_host_name(s->tls_connection, host);
    s->input_mode |= MODE_TLS;
    s->output_mode |= MODE_TLS;
    int sock = s->conn_socket;
    BIO *bio = BIO_new_socket(sock, BIO_NOCLOSE);
    SSL_set_bio(s->tls_connection, bio, bio);
    // The handshake reads and writes: without a connect time-out the
    // receive or send time-out bounds each of its waits.
    int timeout = s->timeout_connect ? s->timeout_connect
                                     : (s->timeout_recv ? s->timeout_recv : s->timeout_send);
    if (timeout) platform::socket_set_nonblocking(sock, true);
    for (;;) {
        int r = static_cast<int>(platform::call_without_sigpipe(run_ssl_connect, s->tls_connection));
        if (r > 0) break;
        int e = SSL_get_error(s->tls_connection, r);
        if (e != SSL_ERROR_NONE && e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
            return tls_client_fault(s, soap_ssl_error(s, r), "SSL connect failed in tcp_connect()",
                                    STATUS_SSL_ERROR);
        if (!timeout) break;
        int w = net_wait(s, sock, e != SSL_ERROR_WANT_WRITE, e == SSL_ERROR_WANT_WRITE, timeout);
        if (w == 0)
            return tls_client_fault(s, "Timeout", "connect failed in tcp_connect()",
                                    STATUS_TCP_ERROR);
        if (w < 0)
            return tls_client_fault(s, format_transport_error(s), "connect failed in tcp_connect()",
                                    STATUS_TCP_ERROR);
    }
    net_settle_connection(s, sock);
    if (!s->tls_require_server_auth) return STATUS_OK;
    long verified = SSL_get_verify_result(s->tls_connection);
    if (verified != X509_V_OK)
        return tls_client_fault(
            s, X509_verify_cert_error_string(verified),
            "SSL certificate presented by peer cannot be verified in tcp_connect()",
            STATUS_SSL_ERROR);
    X509 *peer = SSL_get1_peer_certificate(s->tls_connection);
    if (!peer)
        return tls_client_fault(s, "SSL error",
                                "No SSL certificate was presented by the peer in tcp_connect()",
                                STATUS_SSL_ERROR);
    bool named = certificate_names_host(s, peer, host);
    X509_free(peer);
    if (!named)
        return tls_client_fault(s, "SSL error", "SSL certificate host name mismatch in tcp_connect()",
                                STATUS_SSL_ERROR);
    return STATUS_OK;
}

}  // namespace quillon
