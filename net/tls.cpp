// TLS: one-time library set-up, the TLS context of a context, the server
// handshake and the fault texts of OpenSSL results.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "context/context_internal.h"
#include "net/net_internal.h"
#include "net/tls.h"
#include "platform/platform.h"

namespace quillon {
namespace {

// Process-wide, set once and never cleared.
bool g_tls_library_ready = false;

// The server handshake waits at most this many times, each this long
// (minus microseconds): a silent client is dropped after ten seconds.
constexpr int kAcceptWaits = 100;
constexpr int kAcceptWait = -100000;
// Longest chain of certificates verified.
constexpr int kVerifyDepth = 9;
// Session id context of a server that names none, so that resumed
// sessions also work when the server verifies clients.
const char kDefaultSessionIdContext[] = "quillon";

// The null name ends the table, not the code: soap_ssl_error loops until name is null and formats
// codes without an entry through OpenSSL.
const struct code_map kTlsErrorNames[] = {
    {SSL_ERROR_SSL, "SSL_ERROR_SSL"},
    {SSL_ERROR_ZERO_RETURN, "SSL_ERROR_ZERO_RETURN"},
    {SSL_ERROR_WANT_READ, "SSL_ERROR_WANT_READ"},
    {SSL_ERROR_WANT_WRITE, "SSL_ERROR_WANT_WRITE"},
    {SSL_ERROR_WANT_CONNECT, "SSL_ERROR_WANT_CONNECT"},
    {SSL_ERROR_WANT_X509_LOOKUP, "SSL_ERROR_WANT_X509_LOOKUP"},
    {SSL_ERROR_SYSCALL, "SSL_ERROR_SYSCALL"},
    {0, nullptr},
};

// Reports a receiver fault, because a context that cannot be set up is a matter of this side's
// files and settings, not of the peer.
int tls_setup_error(struct soap *s, const char *detail) {
    return soap_set_receiver_error(s, "SSL error", detail, STATUS_SSL_ERROR);
}

// Gives OpenSSL the key password (user data); 0 when it does not fit.
int tls_key_password_callback(char *buffer, int size, int, void *password) {
    if (!password) return 0;
    size_t n = strlen(static_cast<const char *>(password));
    // The negative test comes first, since the cast would turn a negative size into a huge one. An
    // 8-character password needs a size of at least 9 for its NUL, yet 8 is returned, as OpenSSL
    // expects the length without it.
    if (size < 0 || n + 1 > static_cast<size_t>(size)) return 0;
    memcpy(buffer, password, n + 1);
    return static_cast<int>(n);
}

long run_ssl_accept(void *ssl) { return SSL_accept(static_cast<SSL *>(ssl)); }

}  // namespace

// Passes OpenSSL's own verdict on, so a chain that fails verification stays failed. A replacement
// in tls_verify_hook can overrule it.
int tls_default_verify(int preverify_ok, struct x509_store_ctx_st *) { return preverify_ok; }

void tls_free_session(struct ssl_session_st *session) { SSL_SESSION_free(session); }

void tls_free_context(struct ssl_ctx_st *context) { SSL_CTX_free(context); }

// Creates the context when there is none and applies the tls_ fields to it. An existing context is
// kept and configured again, so a second call with other files adds to what is already loaded. The
// return is STATUS_OK or the status of the first step that failed.
int tls_default_auth(struct soap *s) {
    if (!g_tls_library_ready) soap_ssl_init();
    if (!s->tls_context) {
        s->tls_context = SSL_CTX_new(TLS_method());
        if (!s->tls_context) return tls_setup_error(s, "Can't setup context");
        // TLS_method negotiates the highest version both sides know; this sets the floor at TLS
        // 1.2.
        SSL_CTX_set_min_proto_version(s->tls_context, TLS1_2_VERSION);
        SSL_CTX_set_session_id_context(
            s->tls_context, reinterpret_cast<const unsigned char *>(kDefaultSessionIdContext),
            sizeof kDefaultSessionIdContext - 1);
    }
    SSL_CTX *ctx = s->tls_context;
    // The -1 reads the whole file. RAND_load_file returns the number of bytes read, so an empty
    // file counts as a failure too.
    if (s->tls_random_file && RAND_load_file(s->tls_random_file, -1) <= 0)
        return tls_setup_error(s, "Can't load randomness");
    if (s->tls_ca_file || s->tls_ca_path) {
        if (!SSL_CTX_load_verify_locations(ctx, s->tls_ca_file, s->tls_ca_path))
            return tls_setup_error(s, "Can't read CA file and directory");
        // These CA names go to the client in the certificate request and help it pick a
        // certificate. The context takes the list over, so it is not freed here.
        if (s->tls_ca_file && s->tls_require_client_auth)
            SSL_CTX_set_client_CA_list(ctx, SSL_load_client_CA_file(s->tls_ca_file));
    }
    // Adds the default CA locations to those loaded above instead of replacing them.
    if (!SSL_CTX_set_default_verify_paths(ctx))
        return tls_setup_error(s, "Can't read default CA file and/or directory");
    if (s->tls_key_file) {
        // The same PEM file must hold the certificate chain, with this side's own certificate
        // first, and the private key read below.
        if (!SSL_CTX_use_certificate_chain_file(ctx, s->tls_key_file))
            return tls_setup_error(s, "Can't read certificate key file");
        // Without a password the callback refuses an encrypted key instead
        // of OpenSSL asking on the terminal.
        SSL_CTX_set_default_passwd_cb_userdata(ctx, const_cast<char *>(s->tls_key_password));
        // Has to be in place before the key is loaded, because reading an encrypted key is what
        // calls it. The user data is the caller's own password pointer, which the callback only
        // reads.
        SSL_CTX_set_default_passwd_cb(ctx, tls_key_password_callback);
        if (!SSL_CTX_use_PrivateKey_file(ctx, s->tls_key_file, SSL_FILETYPE_PEM))
            return tls_setup_error(s, "Can't read key file");
    }
    // soap_ssl_server_context sets tls_temp_rsa exactly when no DH file is given. A client set-up
    // clears both fields and so takes neither branch.
    if (s->tls_temp_rsa) {
        // Temporary RSA keys are gone from TLS: ephemeral (EC)DH takes
        // their place, with parameters OpenSSL picks.
        SSL_CTX_set_dh_auto(ctx, 1);
    } else if (s->tls_dh_file) {
        BIO *bio = BIO_new_file(s->tls_dh_file, "r");
        if (!bio) return tls_setup_error(s, "Can't read DH file");
        EVP_PKEY *dh = PEM_read_bio_Parameters(bio, nullptr);
        BIO_free(bio);
        // set0 takes the parameters over when it succeeds.
        if (!dh || SSL_CTX_set0_tmp_dh_pkey(ctx, dh) != 1) {
            // Covers both failures: unreadable parameters, where dh is null and the call does
            // nothing, and refused ones, which still belong to this function.
            EVP_PKEY_free(dh);
            return tls_setup_error(s, "Can't set DH parameters");
        }
    }
    SSL_CTX_set_options(ctx, SSL_OP_ALL);
    int mode = SSL_VERIFY_NONE;
    // Client authentication outranks server authentication when both are set. Without
    // SSL_VERIFY_FAIL_IF_NO_PEER_CERT a client that sends no certificate would still complete the
    // handshake.
    if (s->tls_require_client_auth)
        mode = SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
    else if (s->tls_require_server_auth)
        mode = SSL_VERIFY_PEER;
    SSL_CTX_set_verify(ctx, mode, s->tls_verify_hook);
    SSL_CTX_set_verify_depth(ctx, kVerifyDepth);
    return STATUS_OK;
}

}  // namespace quillon

using namespace quillon;

extern "C" {

int soap_ssl_init(void) {
    if (g_tls_library_ready) return STATUS_OK;
    g_tls_library_ready = true;
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    // OpenSSL 3 seeds itself from the system; bytes from the system's
    // random source only add to that, on every platform alike.
    unsigned char seed[64];
    // When the system gives no bytes the buffer holds nothing usable, so seeding is skipped and
    // OpenSSL's own seeding stands.
    if (platform::random_bytes(seed, sizeof seed)) RAND_seed(seed, sizeof seed);
    memset(seed, 0, sizeof seed);
    ERR_clear_error();
    return STATUS_OK;
}

// Sets the library up on first use. The value takes all the bits of an int, so it can be negative;
// callers that need a range must reduce it themselves.
int soap_rand(void) {
    if (!g_tls_library_ready) soap_ssl_init();
    unsigned int r = 0;
    // An unseeded generator leaves r as it is; callers only need variety.
    RAND_bytes(reinterpret_cast<unsigned char *>(&r), sizeof r);
    return static_cast<int>(r);
}

// Stores the settings in the record and lets tls_auth_hook act on them. The strings are kept as
// pointers, so they must stay valid for as long as the hook may run, which can be as late as
// soap_ssl_accept.
int soap_ssl_server_context(struct soap *s, unsigned short flags, const char *key_file,
                            const char *key_password, const char *ca_file, const char *ca_path,
                            const char *dh_file, const char *random_file,
                            const char *session_id) {
    if (!s) return STATUS_SSL_ERROR;
    s->tls_key_file = key_file;
    s->tls_key_password = key_password;
    s->tls_ca_file = ca_file;
    s->tls_ca_path = ca_path;
    s->tls_dh_file = dh_file;
    s->tls_random_file = random_file;
    s->tls_temp_rsa = dh_file ? 0 : 1;
    s->tls_require_client_auth = (flags & TLS_VERIFY_CLIENT) ? 1 : 0;
    int r = s->tls_auth_hook(s);
    // Must follow the hook, which creates the context and, by default, gives a new one the
    // built-in id. A replaced hook may leave no context, hence the test.
    if (!r && session_id && s->tls_context) {
        // More than 32 bytes are refused by OpenSSL; that is not reported.
        SSL_CTX_set_session_id_context(s->tls_context,
                                       reinterpret_cast<const unsigned char *>(session_id),
                                       static_cast<unsigned>(strlen(session_id)));
        // A refused id leaves an entry in OpenSSL's error queue that would otherwise show up in
        // the text of a later, unrelated failure.
        ERR_clear_error();
    }
    return r;
}

int soap_ssl_client_context(struct soap *s, unsigned short flags, const char *key_file,
                            const char *key_password, const char *ca_file, const char *ca_path,
                            const char *random_file) {
    if (!s) return STATUS_SSL_ERROR;
    s->tls_key_file = key_file;
    s->tls_key_password = key_password;
    s->tls_ca_file = ca_file;
    s->tls_ca_path = ca_path;
    // Clears what an earlier server set-up of the same record may have left, so that
    // tls_default_auth skips the DH parameters.
    s->tls_dh_file = nullptr;
    s->tls_random_file = random_file;
    s->tls_temp_rsa = 0;
    // Read twice: tls_default_auth turns on peer verification by it, and tls_client_handshake then
    // checks the certificate and its host name.
    s->tls_require_server_auth = (flags & TLS_VERIFY_SERVER) ? 1 : 0;
    return s->tls_auth_hook(s);
}

// Runs the server handshake on the already accepted conn_socket. Failures before the handshake
// starts leave the socket open; from there on, soap_closesock ends the connection before the error
// is returned.
int soap_ssl_accept(struct soap *s) {
    if (!s) return STATUS_SSL_ERROR;
    int sock = s->conn_socket;
    if (sock == -1)
        return soap_set_receiver_error(s, "SSL error", "No socket in soap_ssl_accept()",
                                       STATUS_SSL_ERROR);
    if (!s->tls_context) {
        int r = s->tls_auth_hook(s);
        s->status = r;
        if (r) return r;
    }
    if (s->tls_connection) {
        SSL_clear(s->tls_connection);
    } else {
        s->tls_connection = SSL_new(s->tls_context);
        if (!s->tls_connection)
            return soap_set_receiver_error(s, "SSL error", "SSL_new() failed in soap_ssl_accept()",
                                           STATUS_SSL_ERROR);
    }
    s->input_mode |= MODE_TLS;
    s->output_mode |= MODE_TLS;
    // Keeps SSL_accept from blocking on a silent client, so that the loop below can count and
    // bound its waits.
    platform::socket_set_nonblocking(sock, true);
    BIO *bio = BIO_new_socket(sock, BIO_NOCLOSE);
    // One BIO serves both directions, and the connection takes it over. BIO_NOCLOSE leaves the
    // closing of the socket to close_socket_hook.
    SSL_set_bio(s->tls_connection, bio, bio);
    int r = 0;
    for (int waits = 0;; waits++) {
        r = static_cast<int>(platform::call_without_sigpipe(run_ssl_accept, s->tls_connection));
        if (r > 0) break;
        int e = SSL_get_error(s->tls_connection, r);
        // A wait that times out returns 0 and is followed by another try, just like one that ends
        // ready. Waits 0 to 99 are allowed; at 100 the pending WANT code is recorded as the error
        // and the loop ends with r still not positive.
        if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) && waits < kAcceptWaits) {
            if (net_wait(s, sock, e == SSL_ERROR_WANT_READ, e == SSL_ERROR_WANT_WRITE,
                         kAcceptWait) < 0) {
                platform::socket_set_nonblocking(sock, false);
                soap_set_receiver_error(s, format_transport_error(s),
                                        "SSL_accept() failed in soap_ssl_accept()",
                                        STATUS_TCP_ERROR);
                soap_closesock(s);
                // Set again because soap_closesock returns and stores the disconnect's own error
                // when that fails too.
                return s->status = STATUS_TCP_ERROR;
            }
            continue;
        }
        s->system_error = e;
        break;
    }
    net_settle_connection(s, sock);
    if (r <= 0) {
        // The text has to be made before soap_closesock, which frees the connection that
        // soap_ssl_error asks for the cause.
        soap_set_receiver_error(s, soap_ssl_error(s, r), "SSL_accept() failed in soap_ssl_accept()",
                                STATUS_SSL_ERROR);
        soap_closesock(s);
        return s->status = STATUS_SSL_ERROR;
    }
    if (s->tls_require_client_auth) {
        // Checked even after a completed handshake, since a verify hook can let a bad chain
        // through while OpenSSL still remembers the error.
        long verified = SSL_get_verify_result(s->tls_connection);
        if (verified != X509_V_OK) {
            // The text is OpenSSL's own, constant.
            soap_set_sender_error(
                s, X509_verify_cert_error_string(verified),
                "SSL certificate presented by peer cannot be verified in soap_ssl_accept()",
                STATUS_SSL_ERROR);
            soap_closesock(s);
            return s->status = STATUS_SSL_ERROR;
        }
        // The verify result is also X509_V_OK when no certificate came at all, so its presence
        // needs a test of its own. The reference gained here is released below.
        X509 *peer = SSL_get1_peer_certificate(s->tls_connection);
        if (!peer) {
            soap_set_sender_error(s, "SSL error",
                                  "No SSL certificate was presented by the peer in soap_ssl_accept()",
                                  STATUS_SSL_ERROR);
            soap_closesock(s);
            return s->status = STATUS_SSL_ERROR;
        }
        X509_free(peer);
    }
    return s->status = STATUS_OK;
}

// Builds the text in s->message_buffer and returns that buffer, so the result lasts only until the
// buffer is used again. Result is the return value of the failed OpenSSL call.
const char *soap_ssl_error(struct soap *s, int result) {
    if (!s) return "";
    // Asked before the queue is drained below, because SSL_get_error itself looks at the queue.
    // Without a connection a general SSL error is assumed.
    int e = s->tls_connection ? SSL_get_error(s->tls_connection, result) : SSL_ERROR_SSL;
    const char *name = nullptr;
    for (const struct code_map *m = kTlsErrorNames; m->name; m++)
        if (m->code == e) name = m->name;
    char *buf = s->message_buffer;
    size_t capacity = sizeof s->message_buffer;
    if (!name) {
        ERR_error_string_n(static_cast<unsigned long>(e), buf, capacity);
        return buf;
    }
    copy_text(buf, capacity, name);
    // Queued errors are appended to the name, one per line. With an empty queue, -1 points to the
    // system's last error and 0 to an unexpected end of input, and either text replaces the name.
    // Other results keep the bare name.
    if (ERR_peek_error()) {
        size_t n = strlen(buf);
        unsigned long err;
        while ((err = ERR_get_error()) != 0) {
            // Leaves room for the newline, one character and the NUL. With a capacity of 100, n =
            // 97 still fits a line, while n = 98 does not.
            if (n + 2 >= capacity) continue;  // drain the queue all the same
            buf[n++] = '\n';
            ERR_error_string_n(err, buf + n, capacity - n);
            n += strlen(buf + n);
        }
    } else if (result == -1) {
        char text[256];
        platform::error_text(platform::last_error(), text, sizeof text);
        snprintf(buf, capacity, "Error observed by underlying BIO: %s", text);
    } else if (result == 0) {
        copy_text(buf, capacity,
                  "EOF was observed that violates the protocol. The client probably provided "
                  "invalid authentication information.");
    }
    return buf;
}

}  // extern "C"
