// Messages written by five independent SOAP stacks (zeep, spyne, SOAP::Lite,
// PHP's SOAP extension, node's soap) for the example vocabulary's store
// service, captured by tests/peers/generate.sh: each read whole and one byte
// per read, its values compared with what the peer was given.
#include <stdio.h>
#include <string.h>

#include <string>

#include "envelope_test_support.h"

namespace {

using namespace envelope_test;
using PeerCorpus = LeakCheck;

std::string corpus_file(const std::string &name) {
    std::string path = std::string(QUILLON_PEER_CORPUS_DIR) + "/" + name;
    std::string text;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        fclose(f);
    }
    EXPECT_FALSE(text.empty()) << "no corpus file " << path;
    return text;
}

// What every peer was given: two records, the first of which an encoded
// request shares between the first and the third item.
struct Expected {
    const char *name;
    int32_t count;
    double weight;
    int64_t stamp;
};
const Expected kRecords[] = {
    {"alpha & <beta>", 7, 266833.53549439867, 1767323045},
    {"gamma \xc3\xa9\xe4\xb8\xad", INT32_MIN, 0.1, 0},
};

void expect_record(const struct ex__Record *r, const Expected &e) {
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, e.name);
    EXPECT_EQ(r->count, e.count);
    EXPECT_EQ(r->weight, e.weight);
    EXPECT_EQ(r->stamp, e.stamp);
    EXPECT_EQ(r->link, nullptr);
}

TEST_F(PeerCorpus, RequestsReadWithTheirValues) {
    struct Case {
        const char *file;
        bool shared;       // three items, the third the first one's record
        const char *note;  // null: nil
    } cases[] = {
        {"zeep-document11-request.xml", false, nullptr},
        {"zeep-document12-request.xml", false, nullptr},
        {"zeep-rpcliteral11-request.xml", false, "n"},
        {"php-document11-request.xml", false, nullptr},
        {"php-document12-request.xml", false, nullptr},
        {"php-rpcliteral11-request.xml", false, "n"},
        {"php-encoded11-request.xml", true, "n"},
        {"php-encoded12-request.xml", true, "n"},
        {"soaplite-encoded11-request.xml", true, "n"},
        {"node-document11-request.xml", false, nullptr},
        {"node-document12-request.xml", false, nullptr},
        {"node-rpcliteral11-request.xml", false, "n"},
        // Elements qualified, the null note left out.
        {"spyne-document11-request.xml", false, nullptr},
        {"spyne-document12-request.xml", false, nullptr},
    };
    for (const Case &k : cases) {
        std::string message = corpus_file(k.file);
        for (const wire::Feed &feed : wire::whole_and_bytewise()) {
            SCOPED_TRACE(std::string(k.file) + ", " + feed.name);
            WiredContext c;
            // Texts as UTF-8, as the peers write them (the default reads
            // them into Latin-1).
            c.s.input_mode |= MODE_UTF8_STRINGS;
            c.feed(message, feed);
            struct ex__Session *session = nullptr;
            struct ex__store got = {};
            ASSERT_EQ(example::recv_store(&c.s, &session, &got), STATUS_OK);
            EXPECT_EQ(session, nullptr);
            ASSERT_EQ(got.records.__size, k.shared ? 3 : 2);
            expect_record(got.records.__ptr[0], kRecords[0]);
            expect_record(got.records.__ptr[1], kRecords[1]);
            if (k.shared) {
                EXPECT_EQ(got.records.__ptr[2], got.records.__ptr[0]);
            }
            if (!k.note) {
                EXPECT_EQ(got.note, nullptr);
            } else {
                EXPECT_STREQ(got.note, k.note);
            }
        }
    }
}

TEST_F(PeerCorpus, AnswersAndFaults) {
    struct Case {
        const char *file;
        int status;  // STATUS_OK: an answer accepting two records
    } cases[] = {
        {"spyne-document11-response.xml", STATUS_OK},
        {"spyne-document12-response.xml", STATUS_OK},
        {"php-document11-response.xml", STATUS_OK},
        {"php-document12-response.xml", STATUS_OK},
        {"php-rpcliteral11-response.xml", STATUS_OK},
        {"php-encoded11-response.xml", STATUS_OK},
        {"php-encoded12-response.xml", STATUS_OK},
        {"soaplite-encoded11-response.xml", STATUS_OK},
        {"node-document11-response.xml", STATUS_OK},
        {"node-document12-response.xml", STATUS_OK},
        // Client.Authentication in each peer's form: qualified, unqualified
        // (PHP), as a SOAP 1.2 subcode (spyne), and in the SOAP 1.1 shape
        // inside a SOAP 1.2 envelope (node, SOAP::Lite).
        {"spyne-document11-fault.xml", STATUS_CLIENT_FAULT},
        {"spyne-document12-fault.xml", STATUS_CLIENT_FAULT},
        {"php-document11-fault.xml", STATUS_CLIENT_FAULT},
        {"php-document12-fault.xml", STATUS_CLIENT_FAULT},
        {"php-rpcliteral11-fault.xml", STATUS_CLIENT_FAULT},
        {"php-encoded11-fault.xml", STATUS_CLIENT_FAULT},
        {"php-encoded12-fault.xml", STATUS_CLIENT_FAULT},
        {"soaplite-encoded11-fault.xml", STATUS_CLIENT_FAULT},
        {"node-document11-fault.xml", STATUS_CLIENT_FAULT},
        {"node-document12-fault.xml", STATUS_CLIENT_FAULT},
    };
    for (const Case &k : cases) {
        std::string message = corpus_file(k.file);
        for (const wire::Feed &feed : wire::whole_and_bytewise()) {
            SCOPED_TRACE(std::string(k.file) + ", " + feed.name);
            WiredContext c;
            c.feed(message, feed);
            struct ex__storeResponse response = {};
            EXPECT_EQ(example::recv_store_response(&c.s, &response), k.status);
            if (k.status == STATUS_OK) {
                EXPECT_EQ(response.accepted, 2);
            } else {
                const char **text = soap_faultstring(&c.s);
                ASSERT_NE(text, nullptr);
                EXPECT_STREQ(*text, "bad token");
            }
        }
    }
}

TEST_F(PeerCorpus, EncodingStyleOnASoapTwelveEnvelopeIsRefused) {
    // SOAP::Lite puts encodingStyle on the SOAP 1.2 Envelope, where SOAP 1.2
    // does not allow it: each of its SOAP 1.2 messages is refused so, the
    // reason in the fault string.
    const char *files[] = {"soaplite-encoded12-request.xml", "soaplite-encoded12-response.xml",
                           "soaplite-encoded12-fault.xml"};
    for (const char *file : files) {
        std::string message = corpus_file(file);
        for (const wire::Feed &feed : wire::whole_and_bytewise()) {
            SCOPED_TRACE(std::string(file) + ", " + feed.name);
            WiredContext c;
            c.feed(message, feed);
            struct ex__storeResponse response = {};
            EXPECT_EQ(example::recv_store_response(&c.s, &response), STATUS_PROHIBITED);
            const char **text = soap_faultstring(&c.s);
            ASSERT_NE(text, nullptr);
            ASSERT_NE(*text, nullptr);
            EXPECT_NE(strstr(*text, "encodingStyle"), nullptr) << *text;
        }
    }
}

}  // namespace
