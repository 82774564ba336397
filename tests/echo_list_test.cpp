// The echo service's list between contexts on wires: every shape of list
// (acyclic, none, one node, cycles back to the first node or to one after
// it) survives a request and the answer to it in both SOAP versions and
// both styles, the cycle closed by ids and references; nodes nested beyond
// the bound are refused when read and when written, never recursed into
// without end.
#include <deque>
#include <string>
#include <vector>

#include "../examples/echo.h"
#include "envelope_test_support.h"

namespace {

using namespace envelope_test;
using EchoListTest = LeakCheck;

// Lists that live as long as the value: the values, and the node the last
// one points back at (-1: none).
struct Lists {
    std::deque<struct ns__SOAPList> nodes;
    struct ns__SOAPList *make(const std::vector<int32_t> &values, int back) {
        return echo::make_list(nodes, values, back);
    }
};

struct Mode {
    const char *name;
    bool soap12;
    bool literal;
};

const Mode kModes[] = {{"SOAP 1.1 rpc/encoded", false, false},
                       {"SOAP 1.2 rpc/encoded", true, false},
                       {"SOAP 1.1 document/literal", false, true},
                       {"SOAP 1.2 document/literal", true, true}};

const echo::Operation &list_operation() { return *echo::find_operation("echoList"); }

// A context of one side, in the mode's version and style.
struct Side : WiredContext {
    explicit Side(const Mode &m) : WiredContext(echo::namespaces(m.soap12), m.literal ? nullptr : "") {
        EXPECT_EQ(echo::register_types(&s), STATUS_OK);
    }
};

// Writes v as <wrapper><member> from one side; the status.
int write(Side &from, const char *wrapper, const char *member, const echo::Value &v) {
    return echo::send_message(&from.s, wrapper, member, list_operation(), v,
                              [&] { return soap_response(&from.s, 200); });
}

// Reads what the other side wrote into v; the status.
int read(Side &to, const std::string &text, const char *wrapper, const char *member, echo::Value &v) {
    to.feed(text);
    struct soap *s = &to.s;
    if (soap_begin_recv(s) || soap_envelope_begin_in(s) || soap_recv_header(s) || soap_body_begin_in(s))
        return s->status;
    if (soap_peek_element(s)) return s->status;
    if (echo::get_body(s, wrapper, member, list_operation(), v) || soap_body_end_in(s) ||
        soap_envelope_end_in(s) || soap_end_recv(s))
        return s->status;
    return STATUS_OK;
}

TEST_F(EchoListTest, EveryShapeSurvivesTheRequestAndTheAnswer) {
    struct Shape {
        const char *name;
        std::vector<int32_t> values;
        int back;
    };
    const Shape shapes[] = {{"acyclic", {1, 2, 3}, -1}, {"none", {}, -1},         {"one node", {-7}, -1},
                            {"self-cycle", {42}, 0},    {"cycle", {1, 2, 3}, 0}, {"lasso", {10, 20, 30}, 1}};
    const echo::Operation &op = list_operation();
    for (const Mode &m : kModes) {
        for (const Shape &sh : shapes) {
            SCOPED_TRACE(std::string(m.name) + ", " + sh.name);
            Lists lists;
            echo::Value in;
            in.list = lists.make(sh.values, sh.back);
            const echo::ListShape want = echo::shape(in.list);

            Side client(m), server(m), back_at_client(m);
            ASSERT_EQ(write(client, op.request, op.member, in), STATUS_OK);
            const std::string &request = client.wire.sent;
            // A cycle is closed by a reference to an id; an acyclic list
            // needs neither.
            bool referred = request.find("href=\"#") != std::string::npos ||
                            request.find("ref=\"") != std::string::npos;
            EXPECT_EQ(referred, sh.back >= 0) << request;

            echo::Value got;
            ASSERT_EQ(read(server, request, op.request, op.member, got), STATUS_OK) << request;
            EXPECT_TRUE(echo::shape(got.list) == want) << request;

            ASSERT_EQ(write(server, op.response, "return", got), STATUS_OK);
            echo::Value answer;
            ASSERT_EQ(read(back_at_client, server.wire.sent, op.response, "return", answer), STATUS_OK)
                << server.wire.sent;
            EXPECT_TRUE(echo::shape(answer.list) == want) << server.wire.sent;
        }
    }
}

TEST_F(EchoListTest, ReferencesBeforeAndAfterTheirNodesAreJoined) {
    struct Case {
        const char *name;
        const char *envelope;
        std::string body;
        std::vector<int32_t> values;
        int back;
    };
    const std::string open = "<ns:echoList xmlns:ns=\"urn:quillon:echo\">", close = "</ns:echoList>";
    const Case cases[] = {
        // The node read before anything refers to it says its type; the
        // other is known by the reference to it.
        {"SOAP 1.1 independent elements, forward", kEnv11,
         open + "<inputList href=\"#a\"/>" + close +
             "<m id=\"b\" xmlns:ns=\"urn:quillon:echo\" xsi:type=\"ns:SOAPList\"><varInt>2</varInt>"
             "<next href=\"#a\"/></m><m id=\"a\"><varInt>1</varInt><next href=\"#b\"/></m>",
         {1, 2}, 0},
        {"SOAP 1.1 in place, backward", kEnv11,
         open + "<inputList id=\"a\"><varInt>5</varInt><next><varInt>6</varInt><next href=\"#a\"/></next>"
                "</inputList>" + close,
         {5, 6}, 0},
        {"SOAP 1.2 in place, backward to a later node", kEnv12,
         open + "<inputList xmlns:enc=\"" + kEnc12 + "\"><varInt>1</varInt><next enc:id=\"n\"><varInt>2</varInt>"
                "<next enc:ref=\"n\"/></next></inputList>" + close,
         {1, 2}, 1},
        {"generic struct nodes", kEnv11,
         open + "<inputList id=\"a\" xmlns:enc=\"" + kEnc11 + "\" xsi:type=\"enc:Struct\"><varInt>3</varInt>"
                "<next xsi:type=\"enc:Struct\"><varInt>4</varInt><next href=\"#a\"/></next></inputList>" + close,
         {3, 4}, 0},
    };
    const echo::Operation &op = list_operation();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Side server(kModes[0]);
        echo::Value got;
        std::string text = envelope(c.envelope, c.body);
        ASSERT_EQ(read(server, text, op.request, op.member, got), STATUS_OK) << text;
        Lists lists;
        EXPECT_TRUE(echo::shape(got.list) == echo::shape(lists.make(c.values, c.back)));
    }
}

TEST_F(EchoListTest, NodesNestedBeyondTheBoundAreRefused) {
    const echo::Operation &op = list_operation();
    const int depth = static_cast<int>(example::kMaxNesting) + 100;
    std::string nested;
    for (int i = 0; i < depth; i++) nested += "<varInt>1</varInt><next>";
    nested += "<varInt>2</varInt>";
    for (int i = 0; i < depth; i++) nested += "</next>";
    {
        Side server(kModes[0]);
        echo::Value got;
        std::string text = envelope(kEnv11, "<ns:echoList xmlns:ns=\"urn:quillon:echo\"><inputList>" + nested +
                                                "</inputList></ns:echoList>");
        EXPECT_EQ(read(server, text, op.request, op.member, got), STATUS_OCCURS);
    }
    // A list that long is written only where its nodes need not nest: as
    // inline nodes (every style here) it is refused before the stack is.
    for (const Mode &m : kModes) {
        SCOPED_TRACE(m.name);
        Lists lists;
        echo::Value in;
        in.list = lists.make(std::vector<int32_t>(static_cast<size_t>(depth), 1), -1);
        Side client(m);
        EXPECT_EQ(write(client, op.request, op.member, in), STATUS_OCCURS);
    }
}

}  // namespace
