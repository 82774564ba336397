// What independent SOAP stacks make of the library's messages: requests of
// the example store service read by PHP's SoapServer in every binding of the
// peer WSDLs, answers and faults read by the zeep, node soap and PHP clients.
// Each peer runs as a program of tests/peers; a peer that is not installed
// is skipped.
#include <stdio.h>

#include <string>

#include "envelope_test_support.h"
#include "net_fixture.h"

#ifndef _WIN32

namespace {

using namespace envelope_test;
using PeerReaders = LeakCheck;

// Runs a peer program of tests/peers on input; what it printed.
std::string run_peer(const std::string &command, const std::string &input) {
    net_test::ScratchDir dir;
    EXPECT_FALSE(dir.path.empty());
    // The message goes through a file, so its quotes, ampersands and line ends never pass through
    // the shell.
    std::string in = dir.path + "/in.xml", out = dir.path + "/out.txt";
    if (FILE *f = fopen(in.c_str(), "wb")) {
        fwrite(input.data(), 1, input.size(), f);
        fclose(f);
    }
    // The command runs in the parent of the corpus directory, where the peer programs and WSDLs
    // are found by their bare names. It is pasted into the shell line as it is, so callers quote
    // what needs it. Error output joins the result: a peer that crashes shows its message in the
    // failed comparison, which is the only check on the run.
    net_test::run("cd '" + std::string(QUILLON_PEER_CORPUS_DIR) + "/..' && " + command + " < '" +
                  in + "' > '" + out + "' 2>&1");
    return net_test::read_file(out);
}

bool have_php_soap() {
    // Static, so PHP is started for this question only once per test process; the exit code 0
    // means that the class exists.
    static int have = net_test::run("php -r 'exit(class_exists(\"SoapServer\") ? 0 : 1);' "
                                    ">/dev/null 2>&1") == 0;
    return have;
}
bool have_zeep() {
    // Asks the same interpreter, by its full path, that later runs zeep_reads.py; another python3
    // on the PATH might have other modules.
    static int have = net_test::run("/usr/bin/python3 -c 'import zeep' >/dev/null 2>&1") == 0;
    return have;
}
std::string node_modules() { return std::string(QUILLON_PEER_CORPUS_DIR) + "/../../../tools/node_modules"; }
bool have_node_soap() {
    // Looks for node itself first and only then tries to load the soap module, with the NODE_PATH
    // that the real run uses too.
    static int have = net_test::have_program("node") &&
                      net_test::run("NODE_PATH='" + node_modules() +
                                    "' node -e 'require(\"soap\")' >/dev/null 2>&1") == 0;
    return have;
}

// The request every peer reads: the first record shared by the first and
// the third item.
struct Request {
    struct ex__Record alpha = {const_cast<char *>("alpha & <beta>"), 7, 266833.53549439867,
                               1767323045, nullptr};
    struct ex__Record gamma = {const_cast<char *>("gamma"), INT32_MIN, 0.1, 0, nullptr};
    // items points to the records of the same object, and store below points to items. A copied
    // Request would still refer to the original, so each test case builds its own. The order of
    // the members matters as well, since each one uses those above it.
    struct ex__Record *items[3] = {&alpha, &gamma, &alpha};
    struct ex__store store = {{items, 3}, const_cast<char *>("n")};
};

TEST_F(PeerReaders, PhpServesTheLibrarysRequests) {
    if (!have_php_soap()) GTEST_SKIP() << "PHP's SOAP extension is not installed";
    // The values as PHP prints them: 0.10000000000000001 is the double 0.1 with 17 digits, and
    // 1767323045 seconds after 1970 is 2026-01-02T03:04:05 UTC.
    const std::string records =
        "alpha & <beta>|7|266833.53549439867|2026-01-02T03:04:05+00:00\n"
        "gamma|-2147483648|0.10000000000000001|1970-01-01T00:00:00+00:00\n"
        "alpha & <beta>|7|266833.53549439867|2026-01-02T03:04:05+00:00\n";
    struct Case {
        const char *wsdl;
        const char *port;
        bool soap12;
        bool encoded;
        // In the encoded cases it starts with "same 1", which tells that the first and third item
        // arrived as one object. Literal messages carry no references, so the record is simply
        // written twice and that line is missing.
        const char *expected_tail;  // after the records
    } cases[] = {
        // The encoded requests keep the shared record one object.
        {"store_encoded.wsdl", "Encoded11", false, true, "same 1\nnote 'n'\n"},
        {"store_encoded.wsdl", "Encoded12", true, true, "same 1\nnote 'n'\n"},
        {"store.wsdl", "Document11", false, false, "note 'n'\n"},
        {"store.wsdl", "Document12", true, false, "note 'n'\n"},
        {"store.wsdl", "RpcLiteral11", false, false, "note 'n'\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.port);
        Request r;
        // Version and encoding style alone shape the message; the port is not known to the writer.
        // Document11 and RpcLiteral11 therefore test the same bytes against two bindings.
        WiredContext c(k.soap12 ? example::namespaces_soap12() : example::namespaces_soap11(),
                       k.encoded ? "" : nullptr);
        ASSERT_EQ(example::send_store(&c.s, nullptr, &r.store), STATUS_OK);
        std::string seen = run_peer(std::string("php php_reads.php ") + k.wsdl + " " + k.port,
                                    c.wire.sent);
        EXPECT_EQ(seen, records + k.expected_tail) << c.wire.sent;
    }
}

TEST_F(PeerReaders, PhpClientReadsTheLibrarysAnswersAndFaults) {
    if (!have_php_soap()) GTEST_SKIP() << "PHP's SOAP extension is not installed";
    struct Case {
        const char *wsdl;
        const char *port;
        bool soap12;
        bool encoded;
        bool fault;
        // A fault is printed as code|string. The same soap_sender_fault call has to arrive as
        // Client in SOAP 1.1 and as Sender in SOAP 1.2, and the angle brackets of "bad <input>"
        // show that the text was escaped on the way out.
        const char *expected;
    } cases[] = {
        {"store_encoded.wsdl", "Encoded11", false, true, false, "accepted 2\n"},
        {"store_encoded.wsdl", "Encoded12", true, true, false, "accepted 2\n"},
        {"store.wsdl", "Document11", false, false, false, "accepted 2\n"},
        {"store.wsdl", "Document12", true, false, false, "accepted 2\n"},
        {"store.wsdl", "RpcLiteral11", false, false, false, "accepted 2\n"},
        {"store_encoded.wsdl", "Encoded11", false, true, true, "fault SOAP-ENV:Client|bad <input>\n"},
        {"store_encoded.wsdl", "Encoded12", true, true, true, "fault SOAP-ENV:Sender|bad <input>\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.port) + (k.fault ? ", fault" : ""));
        WiredContext c(k.soap12 ? example::namespaces_soap12() : example::namespaces_soap11(),
                       k.encoded ? "" : nullptr);
        if (k.fault) {
            soap_sender_fault(&c.s, "bad <input>", nullptr);
            EXPECT_EQ(soap_send_fault(&c.s), STATUS_FAULT);
        } else {
            struct ex__storeResponse answer = {2};
            ASSERT_EQ(example::send_store_response(&c.s, &answer), STATUS_OK);
        }
        EXPECT_EQ(run_peer(std::string("php php_client_reads.php ") + k.wsdl + " " + k.port,
                           c.wire.sent),
                  k.expected)
            << c.wire.sent;
    }
}

TEST_F(PeerReaders, ClientsReadTheLibrarysAnswersAndFaults) {
    struct Peer {
        const char *name;
        // Called when the peer's turn comes, so one table holds both the check and the command.
        bool (*installed)();
        // Ends in a space because the port name is appended directly. These programs get no WSDL
        // argument, unlike the PHP ones.
        std::string command;
    } peers[] = {
        {"zeep", have_zeep, "/usr/bin/python3 zeep_reads.py "},
        {"node soap", have_node_soap, "NODE_PATH='" + node_modules() + "' node node_reads.js "},
    };
    struct Case {
        const char *port;
        bool soap12;
        bool fault;
        const char *expected;
    } cases[] = {
        {"Document11", false, false, "accepted 2\n"},
        {"Document12", true, false, "accepted 2\n"},
        {"Document11", false, true, "fault SOAP-ENV:Client|bad <input>\n"},
        {"Document12", true, true, "fault SOAP-ENV:Sender|bad <input>\n"},
    };
    if (!have_zeep() && !have_node_soap()) GTEST_SKIP() << "neither zeep nor node soap is installed";
    for (const Peer &p : peers) {
        // GTEST_SKIP would leave the whole test and drop the other peer with it, so a single
        // missing peer is only reported; the skip above is for when both are missing.
        if (!p.installed()) {
            printf("%s is not installed: its cases are left out\n", p.name);
            continue;
        }
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(p.name) + ", " + k.port + (k.fault ? ", fault" : ""));
            // The null style makes these messages literal, as both ports here are document
            // bindings.
            WiredContext c(k.soap12 ? example::namespaces_soap12() : example::namespaces_soap11(),
                           nullptr);
            if (k.fault) {
                soap_sender_fault(&c.s, "bad <input>", nullptr);
                EXPECT_EQ(soap_send_fault(&c.s), STATUS_FAULT);
            } else {
                struct ex__storeResponse answer = {2};
                ASSERT_EQ(example::send_store_response(&c.s, &answer), STATUS_OK);
            }
            EXPECT_EQ(run_peer(p.command + k.port, c.wire.sent), k.expected) << c.wire.sent;
        }
    }
}

}  // namespace

#endif
