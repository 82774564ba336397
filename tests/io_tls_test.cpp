// The default send_hook and recv_hook through TLS: a connection set up by
// the test with a throw-away certificate, and a memory BIO pair.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "io_fixture.h"

using namespace io_test;

namespace {

// A server and a client TLS context; the server has a fresh self-signed
// certificate.
struct TlsContexts {
    SSL_CTX *server = nullptr;
    SSL_CTX *client = nullptr;
    TlsContexts() {
        EVP_PKEY *key = EVP_EC_gen("P-256");
        X509 *cert = X509_new();
        // The version field counts from zero, so 2 means X.509 v3.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        // The name still belongs to the certificate, so the entry added below edits the subject in
        // place. Reusing it as issuer makes the certificate self-signed.
        X509_NAME *name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char *>("localhost"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        // Signing comes last because the signature covers the fields set above.
        X509_sign(cert, key, EVP_sha256());
        server = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(server, cert);
        SSL_CTX_use_PrivateKey(server, key);
        client = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_verify(client, SSL_VERIFY_NONE, nullptr);
        // The server context holds its own references to certificate and key, so the local ones
        // can go.
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    ~TlsContexts() {
        SSL_CTX_free(server);
        SSL_CTX_free(client);
    }
};

// Completes a handshake over a socket pair, then lends the client end to the context s. The test
// drives the server end with plain OpenSSL calls.
class TlsTest : public LeakCheck {
protected:
    void SetUp() override {
        LeakCheck::SetUp();
        soap_init(&s);
        client = SSL_new(tls.client);
        server = SSL_new(tls.server);
        SSL_set_fd(client, pair.fd[0]);
        SSL_set_fd(server, pair.fd[1]);
        // Accept and connect each wait for the other's handshake messages, so one of them needs
        // its own thread.
        std::thread accept([this] { EXPECT_EQ(SSL_accept(server), 1); });
        ASSERT_EQ(SSL_connect(client), 1);
        accept.join();
        s.conn_socket = pair.fd[0];
        s.tls_connection = client;
    }
    void TearDown() override {
        // The fixture owns the socket and the SSL object. They are detached first so that
        // soap_done does not find them.
        s.conn_socket = -1;
        s.tls_connection = nullptr;
        soap_done(&s);
        SSL_free(client);
        SSL_free(server);
        ERR_clear_error();
        LeakCheck::TearDown();
    }
    // Everything the server side reads until the client closes.
    std::string server_read_all() {
        std::string r;
        char buf[16384];
        // SSL_read gives 0 after close_notify and a negative value on an error; both end the loop.
        int n;
        while ((n = SSL_read(server, buf, sizeof buf)) > 0) r.append(buf, (size_t)n);
        return r;
    }
    TlsContexts tls;
    SocketPair pair;
    SSL *client = nullptr;
    SSL *server = nullptr;
    struct soap s;
};

TEST_F(TlsTest, MessagesBothWays) {
    std::string request = pattern(3 * 65536 + 1);
    std::string got;
    // The peer drains the request while the main thread sends it. On one thread, about 196 KB
    // could fill the socket buffers and block the sender for good.
    std::thread peer([&] {
        got = server_read_all();
        std::string answer = "<r>" + pattern(200000) + "</r>";
        size_t at = 0;
        while (at < answer.size()) {
            int n = SSL_write(server, answer.data() + at, (int)(answer.size() - at));
            ASSERT_GT(n, 0);
            at += (size_t)n;
        }
        SSL_shutdown(server);
    });
    s.output_mode = MODE_XFER_CHUNKED;
    ASSERT_EQ(soap_begin_send(&s), 0);
    ASSERT_EQ(soap_send_raw(&s, request.data(), request.size()), 0);
    ASSERT_EQ(soap_end_send(&s), 0);
    SSL_shutdown(client);  // close_notify: the server's read loop ends

    s.timeout_recv = 10;
    ASSERT_EQ(soap_begin_recv(&s), 0);
    EXPECT_EQ(read_rest(&s), "<r>" + pattern(200000) + "</r>");
    // The join must precede the checks below, since the other thread writes got.
    peer.join();

    // The server saw the chunked body.
    ASSERT_EQ(got.compare(0, 7, "10000\r\n"), 0);
    // "10000\r\n", twice "\r\n10000\r\n", "\r\n1\r\n", then "\r\n0\r\n\r\n".
    EXPECT_EQ(got.size(), request.size() + 7 + 2 * 9 + 5 + 7);
}

TEST_F(TlsTest, PeerGoneEndsSendAndReceiveWithEof) {
    ASSERT_TRUE(portable::sigpipe_default());
    pair.close_end(1);
    std::string msg = pattern(1 << 20);
    s.output_mode = MODE_XFER_BUFFERED;
    ASSERT_EQ(soap_begin_send(&s), 0);
    // The closed peer may be noticed during the raw send or only when the rest is flushed, so both
    // calls may report it.
    int r = soap_send_raw(&s, msg.data(), msg.size());
    if (!r) r = soap_end_send(&s);
    EXPECT_EQ(r, STATUS_EOF);
    // OpenSSL keeps errors in a per-thread queue. Entries left by the failed send could distort
    // how the next read's result is judged.
    ERR_clear_error();
    EXPECT_EQ(soap_begin_recv(&s), STATUS_EOF);
}

// A memory BIO pair stands for a transport the TLS layer hands over.
TEST(TlsBioTest, BioCarriesBytesBothWays) {
    BIO *ours = nullptr, *theirs = nullptr;
    // Each direction holds 1 MiB, so the 65537 byte message fits whole and one thread can write
    // first and read afterwards.
    ASSERT_EQ(BIO_new_bio_pair(&ours, 1 << 20, &theirs, 1 << 20), 1);
    SocketPair pair;  // only gives the context a socket value
    struct soap s;
    soap_init(&s);
    s.conn_socket = pair.fd[0];
    s.tls_bio = ours;
    s.output_mode = MODE_XFER_BUFFERED;
    std::string msg = pattern(65537);
    ASSERT_EQ(soap_begin_send(&s), 0);
    ASSERT_EQ(soap_send_raw(&s, msg.data(), msg.size()), 0);
    ASSERT_EQ(soap_end_send(&s), 0);
    std::string back(msg.size(), '\0');
    ASSERT_EQ(BIO_read(theirs, &back[0], (int)back.size()), (int)msg.size());
    EXPECT_EQ(back, msg);

    ASSERT_EQ(BIO_write(theirs, "<a/>", 4), 4);
    ASSERT_EQ(soap_begin_recv(&s), 0);
    EXPECT_EQ(soap_getchar(&s), '<');
    EXPECT_EQ(soap_getchar(&s), 'a');
    EXPECT_EQ(soap_getchar(&s), '/');
    EXPECT_EQ(soap_getchar(&s), '>');
    // An empty BIO is the end of the input.
    EXPECT_EQ(soap_getchar(&s), -1);
    s.conn_socket = -1;
    s.tls_bio = nullptr;
    soap_done(&s);
    BIO_free(ours);
    BIO_free(theirs);
}

}  // namespace
