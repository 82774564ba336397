// Whole exchanges between two contexts: requests with a header and shared,
// cyclic data in SOAP 1.1 rpc/encoded and SOAP 1.2 literal form, faults of
// every class written by one side and classified by the other, and bad
// messages that must end in a clear status.
#include <unistd.h>

#include <string>

#include "envelope/envelope_internal.h"
#include "envelope_test_support.h"
#include "portable.h"

namespace {

using namespace envelope_test;
using ExchangeTest = LeakCheck;

// Works through user_data, which has to point at a live std::string before the first byte arrives;
// Peers sets it together with the hook. Appending joins a message that comes in several pieces,
// and the count keeps zero bytes.
int capture_received(struct soap *s, const char *bytes, size_t count) {
    static_cast<std::string *>(s->user_data)->append(bytes, count);
    return STATUS_OK;
}

// Two contexts joined by a socket pair, without HTTP. The server side keeps
// a copy of every byte it receives.
struct Peers {
    struct soap client;
    struct soap server;
    // The server writes here through user_data. The destructor body ends both contexts before the
    // members are destroyed, so the string outlives that use.
    std::string received;
    int sv[2] = {-1, -1};
    // A null encoding_style selects the literal form, and the empty string the encoded one. The
    // pair is checked with EXPECT because the fatal ASSERT macros return from the function and
    // cannot be used in a constructor.
    Peers(const struct namespace_entry *table, const char *encoding_style) {
        EXPECT_TRUE(portable::socket_pair(sv));
        for (struct soap *s : {&client, &server}) {
            // This assignment replaces whatever mode bits were set, so MODE_GRAPH has to be added
            // after it; the other order would lose the graph and cyclic data could not be written
            // as references.
            s->input_mode = s->output_mode = MODE_NO_HTTP;
            s->namespace_table = table;
            s->encoding_style = encoding_style;
            // Literal messages keep shared and cyclic data only in graph
            // mode; otherwise they are trees.
            if (!encoding_style) s->output_mode |= MODE_GRAPH;
        }
        client.conn_socket = sv[0];
        server.conn_socket = sv[1];
        server.user_data = &received;
        server.recv_data_hook = capture_received;
    }
    // A socket is closed only if the context still has one, and the field is reset before soap_end
    // so that the context never holds a descriptor that is already closed.
    ~Peers() {
        for (struct soap *s : {&client, &server}) {
            if (s->conn_socket >= 0) quillon::platform::socket_close(s->conn_socket);
            s->conn_socket = -1;
            soap_end(s);
        }
    }
    // Ends one direction, so that the reader sees the end of the message.
    static void finish(struct soap &sender) {
        // Only the sending direction is shut. Without HTTP no length is announced, so the reader
        // needs this end, while the same socket stays open for the answer coming back.
        if (sender.conn_socket >= 0) portable::shutdown_send(sender.conn_socket);
    }
};

// The request data: alpha and beta point at each other, gamma at alpha, and
// alpha is in the array twice; beta and gamma share one name text.
struct RequestData {
    // The records hold addresses of their siblings, so a copy of this struct would point into the
    // original; build it in place and pass it by reference. Members are initialised in declaration
    // order, which is why b must stay ahead of c, which copies b.name.
    struct ex__Record a = {const_cast<char *>("alpha & <co>"), 1, 0.5, 1700000000, nullptr};
    struct ex__Record b = {const_cast<char *>("beta"), -2, -2.25, 1700003600, &a};
    // The name is the same pointer as beta's, not an equal text. The count is the largest 32-bit
    // signed value, and the stamp of 0 checks that a zero is carried like other values.
    struct ex__Record c = {b.name, 2147483647, 1e-3, 0, &a};
    struct ex__Record *items[4] = {&a, &b, &c, &a};
    // The note mixes a byte outside ASCII with quotation marks, both of which the writer and
    // reader have to carry unchanged. The space after the hex escape ends it; a hex digit there
    // would be taken into the escape.
    struct ex__store request = {{items, 4}, const_cast<char *>("note \xe9 \"quoted\"")};
    struct ex__Session session = {const_cast<char *>("session-42"), 7};
    // Alpha starts with a null link and gets beta here, which closes the cycle alpha, beta, alpha.
    RequestData() { a.link = &b; }
};

// A fatal check here returns from this helper only, so the caller carries on. Values are compared
// for the first three records; the fourth slot and the links are compared by address, which a
// reader that made equal copies would fail.
void expect_same_request(const RequestData &d, const struct ex__Session *session,
                         const struct ex__store &got) {
    ASSERT_NE(session, nullptr);
    EXPECT_STREQ(session->token, "session-42");
    EXPECT_EQ(session->sequence, 7);
    EXPECT_STREQ(got.note, d.request.note);
    ASSERT_EQ(got.records.__size, 4);
    struct ex__Record *const *r = got.records.__ptr;
    // All four pointers are checked before the loop below dereferences them; a null one ends the
    // comparison instead of crashing the test program.
    for (int i = 0; i < 4; i++) ASSERT_NE(r[i], nullptr) << i;
    const struct ex__Record *want[] = {&d.a, &d.b, &d.c};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(r[i]->name, want[i]->name);
        EXPECT_EQ(r[i]->count, want[i]->count);
        EXPECT_DOUBLE_EQ(r[i]->weight, want[i]->weight);
        EXPECT_EQ(r[i]->stamp, want[i]->stamp);
    }
    // The graph is rebuilt, not copied: one alpha, and the cycle closes.
    EXPECT_EQ(r[3], r[0]);
    EXPECT_EQ(r[0]->link, r[1]);
    EXPECT_EQ(r[1]->link, r[0]);
    EXPECT_EQ(r[2]->link, r[0]);
}

// Sends the request, reads it on the other side and answers it.
void round_trip(Peers &p, const RequestData &d) {
    // Both sides run on one thread, so nothing reads while the client writes: the whole message
    // has to fit in the socket buffers. The order is send, finish, then receive, since receiving
    // first would wait for bytes nobody sends.
    ASSERT_EQ(example::send_store(&p.client, &d.session, &d.request), STATUS_OK);
    Peers::finish(p.client);
    struct ex__Session *session = nullptr;
    struct ex__store got = {};
    ASSERT_EQ(example::recv_store(&p.server, &session, &got), STATUS_OK)
        << p.received << "\nstatus " << p.server.status;
    expect_same_request(d, session, got);

    // The answer carries the number of records the server read, not a constant, so the 4 expected
    // by the client at the end depends on both directions having worked.
    struct ex__storeResponse answer = {got.records.__size};
    ASSERT_EQ(example::send_store_response(&p.server, &answer), STATUS_OK);
    Peers::finish(p.server);
    struct ex__storeResponse response = {};
    EXPECT_EQ(example::recv_store_response(&p.client, &response), STATUS_OK);
    EXPECT_EQ(response.accepted, 4);
}

TEST_F(ExchangeTest, EncodedRequestWithHeaderAndSharedCyclicData) {
    RequestData d;
    Peers p(example::namespaces_soap11(), "");
    round_trip(p, d);
    // The test never sets a version on the server; the value checked is what the exchange left
    // there.
    EXPECT_EQ(p.server.soap_version, 1);
    const std::string &xml = p.received;
    EXPECT_NE(xml.find("SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\""),
              std::string::npos)
        << xml;
    // The size counts array slots, not distinct records: alpha fills two of the four, so three
    // records still give 4.
    EXPECT_NE(xml.find("SOAP-ENC:arrayType=\"ex:Record[4]\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("SOAP-ENV:mustUnderstand=\"1\""), std::string::npos) << xml;
    // Shared records are independent elements after the request element,
    // referred to from the body.
    EXPECT_NE(xml.find("href=\"#_"), std::string::npos) << xml;
    // The two offsets are those of the first matches, so even the earliest id attribute has to lie
    // behind the end tag of the request.
    EXPECT_LT(xml.find("</ex:store>"), xml.find(" id=\"_")) << xml;
}

TEST_F(ExchangeTest, LiteralSoapTwelveRequestWithHeaderAndSharedCyclicData) {
    RequestData d;
    // The null style does two things: it asks for literal form and makes Peers switch on graph
    // mode, without which the cycle in the data could not be sent.
    Peers p(example::namespaces_soap12(), nullptr);
    round_trip(p, d);
    EXPECT_EQ(p.server.soap_version, 2);
    const std::string &xml = p.received;
    EXPECT_NE(xml.find("xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\""),
              std::string::npos)
        << xml;
    // A result of npos means the text is absent: literal form must carry neither an encoding style
    // nor array types, which belong to the encoded form.
    EXPECT_EQ(xml.find("encodingStyle"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("arrayType"), std::string::npos) << xml;
    // Shared records are written in place once and referred to after.
    EXPECT_NE(xml.find(" ref=\"_"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("href="), std::string::npos) << xml;
}

TEST_F(ExchangeTest, ServerRecognisesTheVersionTheClientSpeaks) {
    // The server's table puts SOAP 1.1 first but accepts SOAP 1.2.
    RequestData d;
    Peers p(example::namespaces_soap11(), nullptr);
    // Only the client is switched, and before it sends, so the two sides really start from
    // different tables. The server keeps the SOAP 1.1 table and must end with version 2.
    p.client.namespace_table = example::namespaces_soap12();
    ASSERT_EQ(example::send_store(&p.client, &d.session, &d.request), STATUS_OK);
    Peers::finish(p.client);
    struct ex__Session *session = nullptr;
    struct ex__store got = {};
    ASSERT_EQ(example::recv_store(&p.server, &session, &got), STATUS_OK) << p.server.status;
    EXPECT_EQ(p.server.soap_version, 2);
    expect_same_request(d, session, got);
}

TEST_F(ExchangeTest, RequestsReadOneByteAtATime) {
    RequestData d;
    for (bool literal : {false, true}) {
        SCOPED_TRACE(literal ? "SOAP 1.2 literal" : "SOAP 1.1 encoded");
        const struct namespace_entry *table =
            literal ? example::namespaces_soap12() : example::namespaces_soap11();
        const char *style = literal ? nullptr : "";
        std::string request;
        {
            WiredContext writer(table, style);
            // WiredContext, unlike Peers, does not derive graph mode from a null style, so it is
            // added by hand for the literal run.
            if (literal) writer.s.output_mode |= MODE_GRAPH;
            ASSERT_EQ(example::send_store(&writer.s, &d.session, &d.request), STATUS_OK);
            // The text is copied out because the writer and its wire end with this block; the
            // reader then starts from a context that shares nothing with the writer.
            request = writer.wire.sent;
        }
        WiredContext reader(table, style);
        reader.feed(request, wire::bytewise());
        struct ex__Session *session = nullptr;
        struct ex__store got = {};
        ASSERT_EQ(example::recv_store(&reader.s, &session, &got), STATUS_OK) << request;
        expect_same_request(d, session, got);
    }
}

// ---- Faults, written by the server and classified by the client ----

struct FaultCase {
    const char *name;
    int version;
    // A plain function pointer, so the lambdas in the table cannot capture; whatever they need
    // must be a literal or have namespace scope.
    void (*raise)(struct soap *);
    // The status the client ends with, which may differ from the one the server raised: a raised
    // duplicate id, for instance, comes back as a client fault.
    int classified;
    const char *code;
    const char *subcode;  // SOAP 1.2 only
    // Null means that the wording is left to the library, and the test then asks only that some
    // text arrived.
    const char *string;
    const char *detail;  // literal detail, or null
};

// The fault detail keeps a bare pointer to this value, so it must still exist when the fault is
// sent, after the raising function has returned.
thread_local int32_t g_detail_value = 99;

// Cases either call a fault function or only set a status, from which sending derives code and
// text. The subcode pair shows the version difference: SOAP 1.2 sends ex:Busy beneath
// SOAP-ENV:Receiver and stays a server fault, while in SOAP 1.1 ex:Busy takes the place of the
// code, so the class is lost and STATUS_FAULT remains.
const FaultCase kFaults[] = {
    {"client", 1, [](struct soap *s) { soap_sender_fault(s, "bad request", nullptr); },
     STATUS_CLIENT_FAULT, "SOAP-ENV:Client", nullptr, "bad request", nullptr},
    {"server", 1, [](struct soap *s) { soap_receiver_fault(s, "it broke", "<ex:why>x</ex:why>"); },
     STATUS_SERVER_FAULT, "SOAP-ENV:Server", nullptr, "it broke", "<ex:why>x</ex:why>"},
    {"sender", 2, [](struct soap *s) { soap_sender_fault(s, "bad request", nullptr); },
     STATUS_CLIENT_FAULT, "SOAP-ENV:Sender", nullptr, "bad request", nullptr},
    {"receiver", 2, [](struct soap *s) { soap_receiver_fault(s, "it broke", nullptr); },
     STATUS_SERVER_FAULT, "SOAP-ENV:Receiver", nullptr, "it broke", nullptr},
    {"must understand 1.1", 1, [](struct soap *s) { s->status = STATUS_MUST_UNDERSTAND; },
     STATUS_MUST_UNDERSTAND, "SOAP-ENV:MustUnderstand", nullptr, nullptr, nullptr},
    {"must understand 1.2", 2, [](struct soap *s) { s->status = STATUS_MUST_UNDERSTAND; },
     STATUS_MUST_UNDERSTAND, "SOAP-ENV:MustUnderstand", nullptr, nullptr, nullptr},
    {"version mismatch", 1, [](struct soap *s) { s->status = STATUS_VERSION_MISMATCH; },
     STATUS_VERSION_MISMATCH, "SOAP-ENV:VersionMismatch", nullptr,
     "SOAP version mismatch or invalid SOAP message", nullptr},
    {"subcode 1.2", 2,
     [](struct soap *s) { soap_receiver_fault_subcode(s, "ex:Busy", "later", nullptr); },
     STATUS_SERVER_FAULT, "SOAP-ENV:Receiver", "ex:Busy", "later", nullptr},
    {"subcode 1.1 replaces the code", 1,
     [](struct soap *s) { soap_receiver_fault_subcode(s, "ex:Busy", "later", nullptr); },
     STATUS_FAULT, "ex:Busy", nullptr, "later", nullptr},
    {"duplicate id subcode", 2, [](struct soap *s) { s->status = STATUS_DUPLICATE_ID; },
     STATUS_CLIENT_FAULT, "SOAP-ENV:Sender", "SOAP-ENC:DuplicateID", nullptr, nullptr},
    {"detail holding literal XML", 2,
     [](struct soap *s) {
         // Two sibling elements without a common parent check that the detail is returned as its
         // complete inner XML, not just its first element.
         soap_sender_fault(s, "see detail", "<ex:limit>10</ex:limit><ex:used>12</ex:used>");
     },
     STATUS_CLIENT_FAULT, "SOAP-ENV:Sender", nullptr, "see detail",
     "<ex:limit>10</ex:limit><ex:used>12</ex:used>"},
    {"detail holding a value", 1,
     [](struct soap *s) {
         soap_receiver_fault(s, "see detail", nullptr);
         // Called before the detail is touched, so that there is one to fill in. The pointer and
         // the type set below belong together: TYPE_int tells the writer that the untyped pointer
         // leads to an int32_t.
         soap_faultdetail(s);
         s->fault_record->detail->fault = &g_detail_value;
         s->fault_record->detail->fault_type = TYPE_int;
     },
     STATUS_SERVER_FAULT, "SOAP-ENV:Server", nullptr, "see detail", nullptr},
};

TEST_F(ExchangeTest, FaultsAreClassifiedByTheReceiver) {
    for (const FaultCase &k : kFaults) {
        SCOPED_TRACE(k.name);
        Peers p(k.version == 2 ? example::namespaces_soap12() : example::namespaces_soap11(),
                k.version == 2 ? nullptr : "");
        // The server has read no request to learn a version from, so it is set here, and before
        // the fault is raised: the same call yields Server in version 1 and Receiver in version 2.
        p.server.soap_version = k.version;
        k.raise(&p.server);
        // Saved before sending, because soap_send_fault is expected to return the status that
        // caused the fault, not STATUS_OK, even when the fault was delivered.
        int raised = p.server.status;
        EXPECT_EQ(soap_send_fault(&p.server), raised);
        Peers::finish(p.server);

        struct ex__storeResponse response = {};
        EXPECT_EQ(example::recv_store_response(&p.client, &response), k.classified);
        EXPECT_EQ(p.client.soap_version, k.version);
        EXPECT_STREQ(*soap_faultcode(&p.client), k.code);
        if (k.subcode) {
            EXPECT_STREQ(*soap_faultsubcode(&p.client), k.subcode);
        }
        if (k.string) {
            EXPECT_STREQ(*soap_faultstring(&p.client), k.string);
        } else {
            EXPECT_NE(*soap_faultstring(&p.client), nullptr);
        }
        // The two versions keep the detail in different members of the fault record, so the
        // version decides which one to look at.
        const SOAP_ENV__Detail *d = k.version == 1 ? p.client.fault_record->detail
                                                   : p.client.fault_record->SOAP_ENV__Detail;
        if (k.detail) {
            ASSERT_NE(d, nullptr);
            EXPECT_STREQ(d->any, k.detail);
        }
        if (raised == STATUS_SERVER_FAULT && k.version == 1 && !k.detail) {
            ASSERT_NE(d, nullptr);
            ASSERT_EQ(d->fault_type, TYPE_int);
            EXPECT_EQ(*static_cast<int32_t *>(d->fault), 99);
        }
    }
}

TEST_F(ExchangeTest, FaultCodesAreComparedByNamespace) {
    struct Case {
        const char *name;
        const char *code;
        int status;
    } cases[] = {
        {"own prefix", "env:Receiver", STATUS_SERVER_FAULT},
        {"prefix declared on the code", "w:Sender", STATUS_CLIENT_FAULT},
        {"other namespace", "ex:Receiver", STATUS_FAULT},
        {"other local name", "env:Elsewhere", STATUS_FAULT},
    };
    for (const Case &k : cases) {
        std::string message =
            std::string("<env:Envelope xmlns:env=\"") + kEnv12 +
            "\" xmlns:ex=\"urn:quillon:example\"><env:Body><env:Fault><env:Code>"
            "<env:Value xmlns:w=\"" +
            kEnv12 + "\">" + k.code +
            "</env:Value></env:Code><env:Reason><env:Text>r</env:Text></env:Reason>"
            "</env:Fault></env:Body></env:Envelope>";
        for (const wire::Feed &f : wire::feeds_for(message.size())) {
            SCOPED_TRACE(std::string(k.name) + ", " + f.name);
            // A new context for each feed, so that no status or fault record from the run before
            // can satisfy the checks.
            WiredContext c(example::namespaces_soap12(), nullptr);
            c.feed(message, f);
            struct ex__storeResponse response = {};
            EXPECT_EQ(example::recv_store_response(&c.s, &response), k.status);
            EXPECT_STREQ(*soap_faultstring(&c.s), "r");
        }
    }
}

TEST_F(ExchangeTest, FaultIsNotSentForAStop) {
    WiredContext c;
    c.s.status = STATUS_STOP;
    EXPECT_EQ(soap_send_fault(&c.s), STATUS_STOP);
    EXPECT_EQ(c.wire.sent, "");
}

// After an end of input a fault is written only if both time-outs are 0. A negative value counts
// as set too: the pair 0 and -100 sends nothing. The returned status is STATUS_EOF either way.
TEST_F(ExchangeTest, EndOfInputIsAnsweredOnlyWithoutTimeOuts) {
    struct Case {
        int timeout_recv, timeout_send;
        bool sent;
    } cases[] = {{0, 0, true}, {5, 0, false}, {0, -100, false}};
    for (const Case &k : cases) {
        // Folds both time-outs into one number that tells the cases apart: 0, 5000 and -100.
        SCOPED_TRACE(k.timeout_recv * 1000 + k.timeout_send);
        WiredContext c;
        c.s.timeout_recv = k.timeout_recv;
        c.s.timeout_send = k.timeout_send;
        c.s.status = STATUS_EOF;
        EXPECT_EQ(soap_send_fault(&c.s), STATUS_EOF);
        EXPECT_EQ(c.wire.sent.find("<SOAP-ENV:Fault>") != std::string::npos, k.sent) << c.wire.sent;
        EXPECT_EQ(c.s.keep_alive_state, 0);
    }
}

TEST_F(ExchangeTest, FaultIsNotSentToAPeerThatResetTheConnection) {
    // Checked before any socket is opened, so that a skipped run has nothing to clean up.
    if (!portable::reset_fails_peek())
        GTEST_SKIP() << "a peek does not fail on a reset connection here (Wine reports an end)";
    int ends[2];
    ASSERT_TRUE(portable::tcp_pair(ends));
    int conn = ends[0];
    portable::close_with_reset(ends[1]);
    // Gives the reset 10 milliseconds to reach this end; sent sooner, the fault could go out
    // before the connection is known to be dead.
    usleep(10000);

    struct soap s;
    s.input_mode = s.output_mode = MODE_NO_HTTP;
    s.namespace_table = example::namespaces_soap11();
    s.conn_socket = conn;
    soap_sender_fault(&s, "never seen", nullptr);
    // Skipped, not attempted: the status stays the fault's, no write error.
    EXPECT_EQ(soap_send_fault(&s), STATUS_FAULT);
    // This context is a bare struct without a fixture around it, so the test closes the socket
    // itself, provided the context still holds it.
    if (s.conn_socket >= 0) quillon::platform::socket_close(s.conn_socket);
    s.conn_socket = -1;
    soap_end(&s);
}

struct AnswerProbe {
    int calls = 0;
    int status = 0;
    size_t count = 0;
    std::string code;
};
// The hook is a plain function, so it reports through this variable; the test resets it for each
// case so that calls counts one answer only.
thread_local AnswerProbe g_answer;

// Stands in for the HTTP response writer: records what it is given and
// writes a marker line in place of the header.
int probe_answer(struct soap *s, int status, size_t count) {
    g_answer.calls++;
    g_answer.status = status;
    g_answer.count = count;
    // The code may be null, and a std::string must not be built from a null pointer.
    g_answer.code = *soap_faultcode(s) ? *soap_faultcode(s) : "";
    // The marker goes out through the context's own send path, so it lands on the wire ahead of
    // the message, and a failure to send it is passed on to the caller.
    return soap_send(s, "HEADER\r\n");
}

TEST_F(ExchangeTest, FaultAnswerAnnouncesItsLengthAndCode) {
    struct Case {
        const char *name;
        int version;
        void (*raise)(struct soap *);
        int status;
        const char *code;
    } cases[] = {
        {"SOAP 1.2 default code", 2, [](struct soap *s) { s->status = STATUS_NO_TAG; },
         STATUS_NO_TAG, "SOAP-ENV:Sender"},
        {"SOAP 1.2 receiver", 2, [](struct soap *s) { soap_receiver_fault(s, "down", nullptr); },
         STATUS_FAULT, "SOAP-ENV:Receiver"},
        {"SOAP 1.1", 1, [](struct soap *s) { s->status = STATUS_NO_TAG; }, STATUS_NO_TAG,
         "SOAP-ENV:Client"},
        {"HTTP status", 1, [](struct soap *s) { soap_set_sender_error(s, "gone", nullptr, 404); },
         404, "SOAP-ENV:Client"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        WiredContext c(k.version == 2 ? example::namespaces_soap12() : example::namespaces_soap11(),
                       k.version == 2 ? nullptr : "");
        // The assignment also clears MODE_NO_HTTP, which the fixture had set; with that bit in
        // place there would be no HTTP response and the hook would not be called.
        c.s.output_mode = MODE_XFER_BUFFERED;  // with HTTP: counted, then sent
        c.s.http_response_hook = probe_answer;
        c.s.soap_version = k.version;
        g_answer = AnswerProbe();
        k.raise(&c.s);
        EXPECT_EQ(soap_send_fault(&c.s), k.status);
        EXPECT_EQ(g_answer.calls, 1);
        EXPECT_EQ(g_answer.status, k.status);
        EXPECT_EQ(g_answer.code, k.code);
        // The counting pass measured exactly the message that followed.
        ASSERT_EQ(c.wire.sent.compare(0, 8, "HEADER\r\n"), 0) << c.wire.sent;
        // The marker is 8 bytes long, so with 508 bytes on the wire the announced count must be
        // 500. A count that is off would make an HTTP client wait for more or cut the message.
        EXPECT_EQ(g_answer.count, c.wire.sent.size() - 8) << c.wire.sent;
        EXPECT_NE(c.wire.sent.find("Fault>"), std::string::npos);
    }
}

// ---- Bad messages ----

std::string encoded_store(const std::string &items, const std::string &after = "") {
    // The prefix E is declared on the array itself because envelope() binds only e, xsi, xsd and
    // ex. The text in after follows the request element inside the body, where independent
    // elements stand.
    return envelope(kEnv11, "<ex:store><records xmlns:E=\"" + std::string(kEnc11) +
                                "\" E:arrayType=\"ex:Record[1]\">" + items +
                                "</records></ex:store>" + after);
}

// The well formed case shows that the builder's message is accepted, so the failures come from
// what each case changes. The cut at 300 bytes falls inside the start tag of records, before any
// item.
TEST_F(ExchangeTest, BadRequestsEndInAClearStatus) {
    const std::string record = "<item><name>n</name><count>1</count></item>";
    std::string deep;
    // A million open elements would overflow the stack of a reader that recursed into them. As
    // unknown content they must be skipped, and the request still ends in STATUS_OK.
    for (int i = 0; i < 1000000; i++) deep += "<ex:d>";
    for (int i = 0; i < 1000000; i++) deep += "</ex:d>";
    struct Case {
        const char *name;
        std::string input;
        int status;
    } cases[] = {
        {"well formed", encoded_store(record), STATUS_OK},
        {"neither version", envelope("urn:other", "<ex:store/>"), STATUS_VERSION_MISMATCH},
        {"body before header",
         "<e:Envelope xmlns:e=\"" + std::string(kEnv11) +
             "\" xmlns:ex=\"urn:quillon:example\"><e:Body><ex:store/></e:Body>"
             "<e:Header/></e:Envelope>",
         STATUS_TAG_MISMATCH},
        {"two bodies",
         "<e:Envelope xmlns:e=\"" + std::string(kEnv11) +
             "\" xmlns:ex=\"urn:quillon:example\"><e:Body><ex:store/></e:Body>"
             "<e:Body><ex:store/></e:Body></e:Envelope>",
         STATUS_TAG_MISMATCH},
        {"header entry that must be understood",
         envelope(kEnv11, "<ex:store/>", "<ex:Lock e:mustUnderstand=\"1\"/>"),
         STATUS_MUST_UNDERSTAND},
        {"reference to an element that never comes", encoded_store("<item href=\"#_9\"/>"),
         STATUS_MISSING_ID},
        {"deep unknown element in the request",
         envelope(kEnv11, "<ex:store><ex:extra>" + deep + "</ex:extra></ex:store>"), STATUS_OK},
        {"ends in the middle of the body", encoded_store(record).substr(0, 300), STATUS_EOF},
    };
    for (const Case &k : cases) {
        for (const wire::Feed &f : wire::feeds_for(k.input.size())) {
            SCOPED_TRACE(std::string(k.name) + ", " + f.name);
            WiredContext c;
            c.feed(k.input, f);
            struct ex__Session *session = nullptr;
            struct ex__store got = {};
            EXPECT_EQ(example::recv_store(&c.s, &session, &got), k.status);
            // Whatever went wrong is reported as a fault.
            if (k.status != STATUS_OK) {
                // Turns the bare status into a fault record, after which there must be a text to
                // show for each of these failures.
                quillon::soap_set_fault(&c.s);
                EXPECT_NE(*soap_faultstring(&c.s), nullptr);
            }
        }
    }
}

// Unlike unknown elements, which are skipped at a million levels, link is a known member that has
// to be built as a record. The chain of 200000 is closed properly, so its depth is what earns
// STATUS_OCCURS.
TEST_F(ExchangeTest, DeeplyNestedRecordsAreRefused) {
    const int depth = 200000;
    std::string chain;
    for (int i = 0; i < depth; i++) chain += "<link><name>n</name>";
    for (int i = 0; i < depth; i++) chain += "</link>";
    std::string body =
        "<ex:store><records><item><name>top</name>" + chain + "</item></records></ex:store>";
    WiredContext c(example::namespaces_soap12(), nullptr);
    c.feed(envelope(kEnv12, body));
    struct ex__Session *session = nullptr;
    struct ex__store got = {};
    EXPECT_EQ(example::recv_store(&c.s, &session, &got), STATUS_OCCURS);
}

TEST_F(ExchangeTest, BadAnswersEndInAClearStatus) {
    std::string deep;
    for (int i = 0; i < 1000000; i++) deep += "<ex:d>";
    for (int i = 0; i < 1000000; i++) deep += "</ex:d>";
    std::string cut = envelope(kEnv11, "<e:Fault><faultcode>e:Server</faultcode></e:Fault>");
    // The tag is 11 characters long, so adding 14 keeps three characters of the code: the message
    // ends in e:S, in the middle of e:Server.
    cut = cut.substr(0, cut.find("<faultcode>") + 14);
    struct Case {
        const char *name;
        std::string input;
        int status;
        bool fault_read;  // else the fault string comes from the status
    } cases[] = {
        {"fault inside a fault",
         envelope(kEnv11,
                  "<e:Fault><faultcode>e:Server</faultcode><e:Fault><faultcode>e:Client"
                  "</faultcode></e:Fault></e:Fault>"),
         STATUS_TAG_MISMATCH, false},
        {"detail with a deep subtree",
         envelope(kEnv11, "<e:Fault><faultcode>e:Server</faultcode><detail>" + deep +
                              "</detail></e:Fault>"),
         STATUS_SERVER_FAULT, true},
        {"deep unknown element in a fault",
         envelope(kEnv11,
                  "<e:Fault><faultcode>e:Client</faultcode><ex:x>" + deep + "</ex:x></e:Fault>"),
         STATUS_CLIENT_FAULT, true},
        {"neither an answer nor a fault", envelope(kEnv11, "<ex:other/>"), STATUS_TAG_MISMATCH,
         false},
        // A fault that cannot be read leaves the status that sent the reader
        // to it: the answer element was not there.
        {"fault cut short", cut, STATUS_TAG_MISMATCH, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        WiredContext c;
        c.feed(k.input);
        struct ex__storeResponse response = {};
        EXPECT_EQ(example::recv_store_response(&c.s, &response), k.status);
        if (k.fault_read) {
            // These messages carry no faultstring, so the null shows that the reader invents none
            // for a fault it has read.
            EXPECT_EQ(*soap_faultstring(&c.s), nullptr) << "none was sent";
        } else {
            // Here the fault is made from the local status. The code has the library's own prefix
            // and says Client even where the message said e:Server.
            EXPECT_STREQ(*soap_faultcode(&c.s), "SOAP-ENV:Client");
            EXPECT_NE(*soap_faultstring(&c.s), nullptr);
        }
    }
}

TEST_F(ExchangeTest, ReadingSurvivesExhaustedMemory) {
    RequestData d;
    std::string request;
    {
        // The request is written outside the loop, so the failures strike the reader alone.
        WiredContext writer;
        ASSERT_EQ(example::send_store(&writer.s, &d.session, &d.request), STATUS_OK);
        request = writer.wire.sent;
    }
    for_each_allocation_failure([&](long n) {
        long start = tarn_alloc_count();
        {
            WiredContext c;
            c.feed(request);
            struct ex__Session *session = nullptr;
            struct ex__store got = {};
            int status = example::recv_store(&c.s, &session, &got);
            // A failing status is accepted at any point, but a reported success must come with
            // complete data. The comparison stays inside the block because the data is read
            // through c, which ends there.
            if (status == STATUS_OK) expect_same_request(d, session, got);
        }
        // True if the run raised the allocation count by n or more, that is, if it got as far as
        // the nth. A run that raises it by 12 gives true for 12 and false for 13. The count starts
        // before the context exists, so its set-up is included.
        return tarn_alloc_count() - start >= n;
    });
}

TEST_F(ExchangeTest, WritingSurvivesExhaustedMemory) {
    RequestData d;
    for (bool literal : {false, true}) {
        SCOPED_TRACE(literal);
        for_each_allocation_failure([&](long n) {
            long start = tarn_alloc_count();
            {
                WiredContext c(
                    literal ? example::namespaces_soap12() : example::namespaces_soap11(),
                    literal ? nullptr : "");
                if (literal) c.s.output_mode |= MODE_GRAPH;
                // Clears one bit only, so that graph mode added above survives; a plain assignment
                // would lose it and the cyclic data with it.
                c.s.output_mode &= ~MODE_NO_HTTP;  // with the counting pass
                int status = example::send_store(&c.s, &d.session, &d.request);
                if (status == STATUS_OK) {
                    EXPECT_NE(c.wire.sent.find("</ex:store>"), std::string::npos);
                }
            }
            return tarn_alloc_count() - start >= n;
        });
    }
}

TEST_F(ExchangeTest, FaultSendingSurvivesExhaustedMemory) {
    for_each_allocation_failure([&](long n) {
        long start = tarn_alloc_count();
        {
            WiredContext c(example::namespaces_soap12(), nullptr);
            c.s.soap_version = 2;
            soap_receiver_fault_subcode(&c.s, "ex:Busy", "later", "<ex:d/>");
            int status = soap_send_fault(&c.s);
            // Sending a fault returns the status behind it even on success, so STATUS_OK would be
            // wrong with or without a failed allocation.
            EXPECT_NE(status, STATUS_OK);
        }
        return tarn_alloc_count() - start >= n;
    });
}

}  // namespace

// ---- Perl's SOAP::Lite as an independent partner ----

namespace {

bool have_soap_lite() {
    // The static runs Perl once per program and keeps the result. Loading the module and running
    // the trivial script 1 exits with 0 only if the module is installed.
    static int have = system("perl -MSOAP::Lite -e1 >/dev/null 2>&1") == 0 ? 1 : 0;
    return have;
}

// A new temporary file holding text; its path, or empty on failure.
std::string temp_file(const std::string &text) {
    // An array, not a pointer to a literal, because mkstemp writes the chosen name over the six X
    // characters.
    char path[] = "/tmp/quillon_interop_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "";
    FILE *f = fdopen(fd, "wb");
    bool ok = f && fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f) fclose(f);
    // A partly written file is removed, so a caller gets either a path to the full text or an
    // empty string with nothing left behind.
    if (!ok) {
        unlink(path);
        return "";
    }
    return path;
}

// Runs a Perl script with SOAP::Lite loaded on the given standard input and
// returns what it printed.
std::string run_perl(const std::string &script, const std::string &input) {
    // The script goes into a file so that its quotes and dollar signs never meet the shell. If a
    // file or the pipe cannot be made, the result is empty, which the callers' checks report as a
    // failure.
    std::string in = temp_file(input), program = temp_file(script);
    std::string out;
    if (!in.empty() && !program.empty()) {
        std::string command = "perl -MSOAP::Lite " + program + " < " + in;
        if (FILE *p = popen(command.c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            // Waits for Perl to end, so the files are removed below only after it has finished
            // with them.
            pclose(p);
        }
    }
    // Each file is checked by itself, since one may have been made where the other failed.
    if (!in.empty()) unlink(in.c_str());
    if (!program.empty()) unlink(program.c_str());
    return out;
}

using InteropTest = LeakCheck;

TEST_F(InteropTest, SoapLiteReadsOurEncodedRequest) {
    if (!have_soap_lite()) GTEST_SKIP() << "SOAP::Lite is not installed";
    RequestData d;
    WiredContext c;
    ASSERT_EQ(example::send_store(&c.s, &d.session, &d.request), STATUS_OK);
    // Undefining the input separator reads the whole message at once. For each record the script
    // prints the index of the record its link refers to, comparing references and not contents, or
    // -1 if none matches: alpha gives 1, beta and gamma give 0.
    std::string out = run_perl(R"(
local $/; my $som = SOAP::Deserializer->new->deserialize(<STDIN>);
my $r = $som->valueof('//store/records');
for my $i (0..$#$r) {
    my $x = $r->[$i]; my $l = -1;
    for my $j (0..$#$r) { if ($x->{link} == $r->[$j]) { $l = $j; last } }
    printf "%d %s %d %g %d\n", $i, $x->{name}, $x->{count}, $x->{weight}, $l;
}
print "same ", ($r->[0] == $r->[3] ? 1 : 0), "\n";
print "note ", $som->valueof('//store/note'), "\n";
print "session ", $som->valueof('//Header/Session/token'), " ",
      $som->valueof('//Header/Session/sequence'), "\n";
)",
                               c.wire.sent);
    EXPECT_EQ(out,
              "0 alpha & <co> 1 0.5 1\n"
              "1 beta -2 -2.25 0\n"
              "2 beta 2147483647 0.001 0\n"
              "3 alpha & <co> 1 0.5 1\n"
              "same 1\n"
              "note note \xe9 \"quoted\"\n"
              "session session-42 7\n")
        << c.wire.sent;
}

TEST_F(InteropTest, SoapLiteReadsOurFaults) {
    if (!have_soap_lite()) GTEST_SKIP() << "SOAP::Lite is not installed";
    struct Case {
        const char *name;
        bool receiver;
        const char *detail;
        const char *expected;
    } cases[] = {
        {"client with detail", false, "<ex:why xmlns:ex=\"urn:x\">full</ex:why>",
         "SOAP-ENV:Client|bad <input>|full\n"},
        {"server", true, nullptr, "SOAP-ENV:Server|bad <input>|\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        WiredContext c;
        // No request was read, so the version is chosen by hand; it decides between the code names
        // of SOAP 1.1 and 1.2.
        c.s.soap_version = 1;
        if (k.receiver)
            soap_receiver_fault(&c.s, "bad <input>", k.detail);
        else
            soap_sender_fault(&c.s, "bad <input>", k.detail);
        EXPECT_EQ(soap_send_fault(&c.s), STATUS_FAULT);
        std::string out = run_perl(R"(
local $/; my $som = SOAP::Deserializer->new->deserialize(<STDIN>);
my $d = $som->faultdetail;
print $som->faultcode, "|", $som->faultstring, "|", (ref $d ? $d->{why} : ''), "\n";
)",
                                   c.wire.sent);
        // The output is code, string and detail joined by bars. The angle brackets in the string
        // must survive escaping, and the server case, sent without a detail, ends in an empty
        // field.
        EXPECT_EQ(out, k.expected) << c.wire.sent;
    }
}

TEST_F(InteropTest, WeClassifySoapLiteFaults) {
    if (!have_soap_lite()) GTEST_SKIP() << "SOAP::Lite is not installed";
    struct Case {
        const char *code;
        int status;
    } cases[] = {
        {"soap:Server", STATUS_SERVER_FAULT},
        {"soap:Client", STATUS_CLIENT_FAULT},
        {"soap:MustUnderstand", STATUS_MUST_UNDERSTAND},
        {"soap:VersionMismatch", STATUS_VERSION_MISMATCH},
        {"other:Custom", STATUS_FAULT},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.code);
        // The code is pasted between single quotes in the script, so it must not contain one
        // itself. The script reads nothing, hence the empty input.
        std::string xml = run_perl(std::string("print SOAP::Serializer->new->fault('") + k.code +
                                       "', 'it <broke>', SOAP::Data->name(why => 'full'));",
                                   "");
        // If Perl failed, the text is empty; stopping here keeps that from showing up as a wrong
        // classification for each feed.
        ASSERT_NE(xml.find("Fault"), std::string::npos) << xml;
        for (const wire::Feed &f : wire::feeds_for(xml.size())) {
            SCOPED_TRACE(f.name);
            WiredContext c;
            c.feed(xml, f);
            struct ex__storeResponse response = {};
            EXPECT_EQ(example::recv_store_response(&c.s, &response), k.status) << xml;
            EXPECT_STREQ(*soap_faultstring(&c.s), "it <broke>");
            const SOAP_ENV__Detail *d = c.s.fault_record ? c.s.fault_record->detail : nullptr;
            ASSERT_NE(d, nullptr);
            ASSERT_EQ(d->fault_type, TYPE_string);
            // For TYPE_string the fault pointer is the text itself, whereas for TYPE_int it leads
            // to the number, so the type has to be checked before the cast.
            EXPECT_STREQ(static_cast<const char *>(d->fault), "full");
        }
    }
}

}  // namespace
