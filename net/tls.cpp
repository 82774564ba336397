// TLS: one-time library set-up and the TLS state a context owns.
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include "net/net_internal.h"
#include "net/tls.h"

namespace quillon {
namespace {
// Process-wide, set once and never cleared.
bool g_tls_library_ready = false;
}  // namespace

int tls_default_auth(struct soap *s) { return s->status = STATUS_SSL_ERROR; }

int tls_default_verify(int preverify_ok, struct x509_store_ctx_st *) { return preverify_ok; }

void tls_free_session(struct ssl_session_st *session) { SSL_SESSION_free(session); }

void tls_free_context(struct ssl_ctx_st *context) { SSL_CTX_free(context); }

}  // namespace quillon

using namespace quillon;

extern "C" {

int soap_ssl_init(void) {
    if (!g_tls_library_ready) {
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
        g_tls_library_ready = true;
    }
    return STATUS_OK;
}

int soap_rand(void) {
    if (!g_tls_library_ready) soap_ssl_init();
    unsigned int r = 0;
    // An unseeded generator leaves r as it is; callers only need variety.
    RAND_bytes(reinterpret_cast<unsigned char *>(&r), sizeof r);
    return static_cast<int>(r);
}

}  // extern "C"
