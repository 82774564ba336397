// The SOAP processing model of a node written with the library, message in,
// answer out: which header blocks it processes, skips or refuses, how it
// answers other envelope versions, malformed envelopes and failed procedure
// calls, and the form of its faults in both SOAP versions.
#include <string>

#include "soap12_node.h"

namespace {

using namespace soap12_node;
using Soap12Node = LeakCheck;

// The answer as a client of the node reads it back with the library.
struct Answer {
    std::string text;  // the whole answer, as sent
    // It stays 0 when the answer can't be read, so an expectation of version 1 or 2 then fails as
    // well.
    int version = 0;   // envelope version the answer came in
    bool fault = false;
    // Set from the return value of soap_recv_fault, so it says something only when fault is true.
    int status = 0;  // classification of a fault by the client
    // read_answer fills subcode and lang for version 2 alone; in a SOAP 1.1 fault both stay empty,
    // and tests compare them with "" there.
    std::string code, subcode, reason, lang;
    std::string body;  // the body of an answer that is no fault

    // The search covers the whole answer, HTTP header lines included, and compares byte for byte.
    // Prefixes, quotes, attribute order and white space in the expected piece must therefore be
    // just as the node writes them.
    bool has(const std::string &piece) const { return text.find(piece) != std::string::npos; }
};

// Building a std::string from a null pointer is undefined, and parts of a fault may be absent. An
// absent part becomes "", which tests can compare directly.
std::string text_or_empty(const char *t) { return t ? t : ""; }

// Reads the answer with a client whose table accepts both versions.
Answer read_answer(const std::string &sent) {
    Answer a;
    a.text = sent;
    // An answer starting with HTTP/ is cut after the first blank line, the 4 being the length of
    // the two line ends searched for. Anything else goes to the client unchanged.
    size_t end_of_header = sent.find("\r\n\r\n");
    std::string xml = sent.compare(0, 5, "HTTP/") == 0 && end_of_header != std::string::npos
                          ? sent.substr(end_of_header + 4)
                          : sent;
    // Declared before the context it is attached to, so it is destroyed after it.
    wire::Wire w;
    struct soap c;
    // The client gets bare XML, as the HTTP header, if there was one, has been cut off above.
    c.input_mode = c.output_mode = MODE_NO_HTTP;
    c.namespace_table = namespaces_soap12();
    w.attach(&c);
    w.load(xml);
    // Each call reads on from where the one before it stopped, so the order is fixed. A non-zero
    // status ends the chain, and the message below then reports that status.
    if (soap_begin_recv(&c) || soap_envelope_begin_in(&c) || soap_recv_header(&c) ||
        soap_body_begin_in(&c)) {
        // ADD_FAILURE marks the test as failed but doesn't leave it. The caller gets an Answer
        // holding only the text and carries on with its own checks.
        ADD_FAILURE() << "answer not readable (status " << c.status << "): " << sent;
        soap_end(&c);
        return a;
    }
    a.version = c.soap_version;
    // The peek looks at the first element of the Body without consuming it, so soap_recv_fault can
    // still read it from its start. soap_match_tag returns zero for a match. A Body with no
    // element to peek at takes the else branch and counts as no fault.
    if (soap_peek_element(&c) == STATUS_OK && !soap_match_tag(&c, c.tag_buffer, "SOAP-ENV:Fault")) {
        a.fault = true;
        // This must come before the accessors below, which read the fault record it fills. Their
        // strings are copied into the Answer, which so holds no pointer into the context once
        // soap_end has run.
        a.status = soap_recv_fault(&c);
        a.code = text_or_empty(*soap_faultcode(&c));
        if (c.soap_version == 2) {
            // Only the outermost Subcode is kept; one nested inside it would not be seen. Both
            // Code and Subcode may be null.
            const SOAP_ENV__Code *code = c.fault_record->SOAP_ENV__Code;
            if (code && code->SOAP_ENV__Subcode)
                a.subcode = text_or_empty(code->SOAP_ENV__Subcode->SOAP_ENV__Value);
            a.lang = text_or_empty(*soap_faultlang(&c));
        }
        a.reason = text_or_empty(*soap_faultstring(&c));
    } else {
        // Takes the text between the end of the Body start tag and the last Body end tag. With a
        // Body holding just a four-character element, the first match is at 10 and the end tag at
        // 19, so 4 characters are taken from position 15. A Body start tag with attributes doesn't
        // end in the text searched for, so it isn't found there.
        size_t b = xml.find("Body>");
        size_t e = xml.rfind("</SOAP-ENV:Body>");
        if (b != std::string::npos && e != std::string::npos && e > b) a.body = xml.substr(b + 5, e - b - 5);
    }
    // Runs on this path as on the failed one above, and only after everything needed has been
    // copied out.
    soap_end(&c);
    return a;
}

// The node is passed by reference, so a test can set its role, language or encoding first and go
// on using it afterwards.
Answer serve(Node &n, const std::string &request) { return read_answer(n.serve(request)); }

// The common start of the SOAP 1.2 role names, with its final slash; tests append next, none or
// ultimateReceiver.
const std::string kRole = "http://www.w3.org/2003/05/soap-envelope/role/";

// The attributes go in directly after the name, so each must begin with a space. The ex prefix is
// not declared here and has to come from the envelope around the block. The default content x is
// what expect_outcome looks for in the trace of a processed block.
std::string block(const std::string &name, const std::string &attributes,
                  const std::string &content = "x") {
    return "<ex:" + name + attributes + ">" + content + "</ex:" + name + ">";
}

// What became of a message.
enum Outcome {
    // The values index the code tables in expect_outcome: MUST_UNDERSTAND must stay 2 and SENDER
    // 3. A new outcome put before them would need new entries in both tables.
    PROCESSED,       // answered, the ex:Trace block was processed
    ANSWERED,        // answered, no block processed
    MUST_UNDERSTAND, // MustUnderstand fault
    SENDER,          // Sender (SOAP 1.1: Client) fault
};

// The ASSERT macros in here return from this function only, not from the test that called it. A
// caller goes on to its next check or table row even after a fatal failure.
void expect_outcome(const Answer &a, Outcome want, int version) {
    // The two empty strings hold the places of PROCESSED and ANSWERED, which return before the
    // tables are used.
    const char *code12[] = {"", "", "SOAP-ENV:MustUnderstand", "SOAP-ENV:Sender"};
    const char *code11[] = {"", "", "SOAP-ENV:MustUnderstand", "SOAP-ENV:Client"};
    // Checked for answers and faults alike: a right code in the wrong envelope version is still a
    // failure.
    EXPECT_EQ(a.version, version) << a.text;
    if (want == PROCESSED || want == ANSWERED) {
        ASSERT_FALSE(a.fault) << a.text;
        // Comparing the two booleans tests both directions. ANSWERED fails if the trace is there,
        // and PROCESSED fails if it is missing.
        EXPECT_EQ(a.has("<trace>x</trace>"), want == PROCESSED) << a.text;
        EXPECT_TRUE(a.has("<text>hi</text>")) << a.text;
        return;
    }
    ASSERT_TRUE(a.fault) << a.text;
    // For want 3, the expected code is Client in version 1 and Sender in version 2; for want 2 it
    // is the same in both.
    EXPECT_EQ(a.code, (version == 2 ? code12 : code11)[want]) << a.text;
}

TEST_F(Soap12Node, HeaderBlocksByRoleAndMustUnderstand) {
    const std::string mu12 = " env:mustUnderstand=\"true\"";
    const std::string mu11 = " env:mustUnderstand=\"1\"";
    // Each row is one header sent along with a plain echo call. The unknown name Lock shows
    // whether mustUnderstand is enforced, and the known name Trace shows whether a block is
    // processed.
    struct Case {
        const char *name;
        int version;
        std::string header;
        Outcome outcome;
        // Rows that leave this out get null, that is, a node with no role of its own besides the
        // standard ones.
        const char *actor = nullptr;  // the node's own role
    } cases[] = {
        // SOAP 1.2: the node is the ultimate receiver and plays "next".
        {"known block, no role", 2, block("Trace", ""), PROCESSED},
        {"known block for the ultimate receiver", 2,
         block("Trace", " env:role=\"" + kRole + "ultimateReceiver\""), PROCESSED},
        {"known block for next", 2, block("Trace", " env:role=\"" + kRole + "next\""), PROCESSED},
        {"known block for none is never processed", 2,
         block("Trace", " env:role=\"" + kRole + "none\""), ANSWERED},
        {"known block for another role", 2, block("Trace", " env:role=\"urn:other\""), ANSWERED},
        {"known block for the node's own role", 2, block("Trace", " env:role=\"urn:me\""),
         PROCESSED, "urn:me"},
        {"unknown block must be understood, no role", 2, block("Lock", mu12), MUST_UNDERSTAND},
        {"unknown block must be understood by the ultimate receiver", 2,
         block("Lock", " env:role=\"" + kRole + "ultimateReceiver\"" + mu12), MUST_UNDERSTAND},
        {"unknown block must be understood by next", 2,
         block("Lock", " env:role=\"" + kRole + "next\"" + mu12), MUST_UNDERSTAND},
        {"unknown block for none never faults", 2,
         block("Lock", " env:role=\"" + kRole + "none\"" + mu12), ANSWERED},
        {"unknown block for another role", 2, block("Lock", " env:role=\"urn:other\"" + mu12),
         ANSWERED},
        {"unknown block for the node's own role", 2, block("Lock", " env:role=\"urn:me\"" + mu12),
         MUST_UNDERSTAND, "urn:me"},
        {"mustUnderstand 1", 2, block("Lock", " env:mustUnderstand=\"1\""), MUST_UNDERSTAND},
        {"mustUnderstand with white space", 2, block("Lock", " env:mustUnderstand=\" true \""),
         MUST_UNDERSTAND},
        {"mustUnderstand false", 2, block("Lock", " env:mustUnderstand=\"false\""), ANSWERED},
        {"mustUnderstand 0", 2, block("Lock", " env:mustUnderstand=\"0\""), ANSWERED},
        {"mustUnderstand not a boolean", 2, block("Lock", " env:mustUnderstand=\"wrong\""),
         SENDER},
        {"mustUnderstand 9", 2, block("Lock", " env:mustUnderstand=\"9\""), SENDER},
        {"mustUnderstand in upper case", 2, block("Lock", " env:mustUnderstand=\"TRUE\""), SENDER},
        {"mustUnderstand empty", 2, block("Lock", " env:mustUnderstand=\"\""), SENDER},
        {"mustUnderstand not a boolean on a known block", 2,
         block("Trace", " env:mustUnderstand=\"yes\""), SENDER},
        {"only the block's own mustUnderstand counts", 2,
         block("Note", "", "<ex:inner" + mu12 + "/>"), ANSWERED},
        {"a bad mustUnderstand inside a block counts for nothing", 2,
         block("Note", "", "<ex:inner env:mustUnderstand=\"wrong\"/>"), ANSWERED},
        {"other blocks around a processed one", 2,
         block("Note", "") + block("Trace", "") + block("Lock", " env:role=\"" + kRole + "none\"" + mu12),
         PROCESSED},
        // SOAP 1.1 keeps its own rules: only "next" is a standard actor,
        // and mustUnderstand is read as 1 or not.
        {"1.1 known block, no actor", 1, block("Trace", ""), PROCESSED},
        {"1.1 unknown block must be understood", 1, block("Lock", mu11), MUST_UNDERSTAND},
        {"1.1 unknown block for next", 1,
         block("Lock", " env:actor=\"http://schemas.xmlsoap.org/soap/actor/next\"" + mu11),
         MUST_UNDERSTAND},
        {"1.1 has no ultimate receiver role", 1,
         block("Lock", " env:actor=\"" + kRole + "ultimateReceiver\"" + mu11), ANSWERED},
        {"1.1 unknown block for another actor", 1, block("Lock", " env:actor=\"urn:other\"" + mu11),
         ANSWERED},
        {"1.1 mustUnderstand of another value", 1, block("Lock", " env:mustUnderstand=\"wrong\""),
         ANSWERED},
        {"1.1 only the entry's own mustUnderstand counts", 1,
         block("Note", "", "<ex:inner" + mu11 + "/>"), ANSWERED},
    };
    // Every row gets a new node, so no role or header state passes from one row to the next. The
    // trace puts the row's name into any failure, those raised inside expect_outcome included.
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Node n;
        n.s.actor_uri = k.actor;
        expect_outcome(serve(n, message(k.version == 2 ? kEnv12 : kEnv11, echo(), k.header)),
                       k.outcome, k.version);
    }
}

// A MustUnderstand answer names the block refused in a NotUnderstood block
// of its header (SOAP 1.2 only), whatever prefix the request gave it.
TEST_F(Soap12Node, MustUnderstandAnswersNameTheBlock) {
    const std::string mu12 = " env:mustUnderstand=\"true\"";
    // The expected text runs from the Header start tag to its end tag, so the answer's header must
    // hold the one NotUnderstood block and nothing else. A request's ex:Lock comes back as nu:Lock
    // with nu bound to the block's namespace; a block in no namespace comes back as plain Lock
    // with no declaration.
    const std::string header = "<SOAP-ENV:Header><SOAP-ENV:NotUnderstood qname=\"";
    struct Case {
        const char *name;
        int version;
        std::string block;
        std::string want;  // the answer's header, or empty for none
    } cases[] = {
        {"prefixed block", 2, block("Lock", mu12),
         header + "nu:Lock\" xmlns:nu=\"urn:quillon:example\"/></SOAP-ENV:Header>"},
        {"block in a default namespace", 2, "<Lock xmlns=\"urn:x\"" + mu12 + "/>",
         header + "nu:Lock\" xmlns:nu=\"urn:x\"/></SOAP-ENV:Header>"},
        {"block of the same prefix as the answer's", 2,
         "<nu:Lock xmlns:nu=\"urn:y\"" + mu12 + "/>",
         header + "nu:Lock\" xmlns:nu=\"urn:y\"/></SOAP-ENV:Header>"},
        {"block of no namespace", 2, "<Lock" + mu12 + "/>",
         header + "Lock\"/></SOAP-ENV:Header>"},
        {"SOAP 1.1 has no such block", 1, block("Lock", " env:mustUnderstand=\"1\""), ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Node n;
        Answer a = serve(n, message(k.version == 2 ? kEnv12 : kEnv11, echo(), k.block));
        expect_outcome(a, MUST_UNDERSTAND, k.version);
        // For SOAP 1.1 the word Header may not occur anywhere in the answer, so even an empty
        // Header element would fail.
        if (k.want.empty())
            EXPECT_FALSE(a.has("Header")) << a.text;
        else
            EXPECT_TRUE(a.has(k.want)) << a.text;
    }
    // A MustUnderstand status the application raises for a later message
    // names no block of an earlier one.
    Node n;
    // This message is sent only to leave a refused block behind in the context; its answer is not
    // looked at.
    serve(n, message(kEnv12, echo(), block("Lock", mu12)));
    soap_end(&n.s);
    n.wire.load(message(kEnv12, echo()));
    // Keeps the first answer out of what is read back at the end.
    n.wire.clear_sent();
    // The message is received by hand, and only as far as the envelope. None of its header blocks
    // has been read when the status is set, so a block named in the answer could only come from
    // the first message.
    ASSERT_EQ(soap_begin_recv(&n.s), STATUS_OK);
    ASSERT_EQ(soap_envelope_begin_in(&n.s), STATUS_OK);
    // Set directly, the way an application raises the status, with no block behind it.
    n.s.status = STATUS_MUST_UNDERSTAND;
    n.fail();
    Answer a = read_answer(n.wire.sent);
    EXPECT_EQ(a.code, "SOAP-ENV:MustUnderstand") << a.text;
    EXPECT_FALSE(a.has("NotUnderstood")) << a.text;
}

TEST_F(Soap12Node, MustUnderstandAndRoleMeanNothingInTheBody) {
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        Node n;
        // In a header block, the value wrong gives a Sender fault in SOAP 1.2, and a role of
        // urn:other makes the node pass the block over. Neither may happen to the call or its
        // argument.
        std::string body = "<ex:echo env:mustUnderstand=\"wrong\" env:role=\"urn:other\">"
                           "<text env:mustUnderstand=\"1\">hi</text></ex:echo>";
        Answer a = serve(n, message(version == 2 ? kEnv12 : kEnv11, body));
        expect_outcome(a, ANSWERED, version);
    }
}

// Attributes of the other version's envelope namespace are no SOAP
// attributes of this message, wherever that namespace is declared, and the
// answer is in the request's version.
TEST_F(Soap12Node, OtherVersionsAttributesAreForeign) {
    // Binds a second prefix to the other version's envelope namespace, while env stays bound to
    // the version of the message. The leading space lets the text be placed straight into a start
    // tag.
    const std::string s11 = " xmlns:s11=\"" + std::string(kEnv11) + "\"";
    const std::string s12 = " xmlns:s12=\"" + std::string(kEnv12) + "\"";
    // The table sets up the node and the version is that of the request, and some rows let the two
    // differ. In the row with a 1.1 role on a 1.2 block, s11:actor must be ignored: the block then
    // has no role, is meant for this node, and faults. If the actor counted, the block would be
    // passed over and the outcome would be ANSWERED.
    struct Case {
        const char *name;
        const struct namespace_entry *table;
        std::string request;
        int version;
        Outcome outcome;
    } cases[] = {
        {"1.1 mustUnderstand on a 1.2 block", namespaces_soap12(),
         message(kEnv12, echo(), block("Lock", s11 + " s11:mustUnderstand=\"1\"")), 2, ANSWERED},
        {"1.1 namespace declared on the 1.2 envelope", namespaces_soap12(),
         message(kEnv12, echo(), block("Lock", " s11:mustUnderstand=\"1\""), s11), 2, ANSWERED},
        {"1.1 namespace declared first", namespaces_soap12(),
         "<s:Envelope xmlns:s11=\"" + std::string(kEnv11) + "\" xmlns:s=\"" + kEnv12 +
             "\" xmlns:ex=\"urn:quillon:example\"><s:Header>" +
             block("Lock", " s11:mustUnderstand=\"1\"") + "</s:Header><s:Body>" + echo() +
             "</s:Body></s:Envelope>",
         2, ANSWERED},
        {"1.1 role on a 1.2 block", namespaces_soap12(),
         message(kEnv12, echo(), block("Lock", s11 + " s11:actor=\"urn:other\" env:mustUnderstand=\"true\"")),
         2, MUST_UNDERSTAND},
        {"1.2 mustUnderstand on a 1.1 entry", namespaces_soap12(),
         message(kEnv11, echo(), block("Lock", s12 + " s12:mustUnderstand=\"true\"")), 1, ANSWERED},
        {"1.2 mustUnderstand on a 1.1 entry, 1.1 table", namespaces_soap11(),
         message(kEnv11, echo(), block("Lock", s12 + " s12:mustUnderstand=\"true\"")), 1, ANSWERED},
        {"1.1 mustUnderstand on a 1.2 block, 1.1 table", namespaces_soap11(),
         message(kEnv12, echo(), block("Lock", s11 + " s11:mustUnderstand=\"1\"")), 2, ANSWERED},
        {"the block's own version still counts", namespaces_soap11(),
         message(kEnv12, echo(), block("Lock", s11 + " env:mustUnderstand=\"true\"")), 2,
         MUST_UNDERSTAND},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Node n(k.table);
        Answer a = serve(n, k.request);
        expect_outcome(a, k.outcome, k.version);
        // Both prefixes of the answer must be bound to the namespaces of the request's version,
        // also where the node's table is the one for the other version.
        const char *env = k.version == 2 ? kEnv12 : kEnv11;
        EXPECT_TRUE(a.has("xmlns:SOAP-ENV=\"" + std::string(env) + "\"")) << a.text;
        EXPECT_TRUE(a.has("xmlns:SOAP-ENC=\"" + std::string(k.version == 2 ? kEnc12 : kEnc11) +
                          "\""))
            << a.text;
    }
}

// The Upgrade block of a VersionMismatch answer, in the order given.
std::string upgrade(const char *prefix, std::initializer_list<const char *> uris) {
    std::string t = std::string("<") + prefix + ":Upgrade";
    // With the prefix SOAP-ENV the block relies on the answer's own envelope declaration. A SOAP
    // 1.1 answer binds that prefix to the 1.1 namespace, so the block there uses upg and must
    // declare it as the 1.2 namespace itself.
    if (std::string(prefix) == "upg") t += " xmlns:upg=\"" + std::string(kEnv12) + "\"";
    t += ">";
    // Prefixes count up from ns1 in list order: two URIs give ns1:Envelope and ns2:Envelope, each
    // declared on its own element. As the result is compared as text, the list must be in the
    // order the node writes.
    int i = 1;
    for (const char *uri : uris) {
        std::string ns = "ns" + std::to_string(i++);
        t += std::string("<") + prefix + ":SupportedEnvelope qname=\"" + ns + ":Envelope\" xmlns:" +
             ns + "=\"" + uri + "\"/>";
    }
    return t + "</" + prefix + ":Upgrade>";
}

TEST_F(Soap12Node, UnknownEnvelopesAreAnsweredWithVersionMismatch) {
    // A row of nulls ends each table. The tables are static, so they outlive every node that is
    // given a pointer to them.
    static const struct namespace_entry only12[] = {
        {"SOAP-ENV", "http://www.w3.org/2003/05/soap-envelope", nullptr, nullptr},
        {"SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding", nullptr, nullptr},
        {"ex", "urn:quillon:example", nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr}};
    static const struct namespace_entry only11[] = {
        {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", nullptr, nullptr},
        {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", nullptr, nullptr},
        {"ex", "urn:quillon:example", nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr}};
    // A namespace the table's pattern fits, but no SOAP version.
    static const struct namespace_entry loose11[] = {
        {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope",
         nullptr},
        {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding",
         nullptr},
        {"ex", "urn:quillon:example", nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr}};
    // It fits the pattern in loose11, with 2001/12 in the place of the star, yet must still be
    // answered as an unknown envelope.
    const std::string draft = "http://www.w3.org/2001/12/soap-envelope";
    // The expected lists start with the version of the node's own table: 1.2 before 1.1 for a SOAP
    // 1.2 node, the reverse for a SOAP 1.1 node. A node that speaks one version lists that one
    // alone, even when it answers in the other.
    struct Case {
        const char *name;
        const struct namespace_entry *table;
        std::string request;
        int version;
        std::string upgrade;
    } cases[] = {
        {"unknown namespace, SOAP 1.2 node", namespaces_soap12(), message("urn:other", echo()), 2,
         upgrade("SOAP-ENV", {kEnv12, kEnv11})},
        {"unknown namespace, SOAP 1.1 node", namespaces_soap11(), message("urn:other", echo()), 1,
         upgrade("upg", {kEnv11, kEnv12})},
        // A SOAP envelope the node does not accept is answered in its own
        // version, telling the versions the node speaks.
        {"SOAP 1.1 message to a node of SOAP 1.2 alone", only12, message(kEnv11, echo()), 1,
         upgrade("upg", {kEnv12})},
        {"SOAP 1.2 message to a node of SOAP 1.1 alone", only11, message(kEnv12, echo()), 2,
         upgrade("SOAP-ENV", {kEnv11})},
        {"a draft namespace the pattern fits", loose11, message(draft.c_str(), echo()), 1,
         upgrade("upg", {kEnv11, kEnv12})},
        {"no namespace at all", namespaces_soap12(),
         "<Envelope><Body>" + echo() + "</Body></Envelope>", 2,
         upgrade("SOAP-ENV", {kEnv12, kEnv11})},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Node n(k.table);
        Answer a = serve(n, k.request);
        EXPECT_EQ(a.version, k.version) << a.text;
        ASSERT_TRUE(a.fault) << a.text;
        // This is the client's own classification, so the test also shows that the library can
        // read back the fault it wrote.
        EXPECT_EQ(a.status, STATUS_VERSION_MISMATCH);
        EXPECT_EQ(a.code, "SOAP-ENV:VersionMismatch");
        // Upgrade must be the whole content of the header; another block before or after it would
        // break the match.
        EXPECT_TRUE(a.has("<SOAP-ENV:Header>" + k.upgrade + "</SOAP-ENV:Header>")) << a.text;
        // The fault has the form of the version it is in.
        EXPECT_EQ(a.has("<faultcode>"), k.version == 1) << a.text;
        // Together with the faultcode check above, this makes sure that exactly one of the two
        // fault forms is present, and that it is the right one.
        EXPECT_EQ(a.has("<SOAP-ENV:Code>"), k.version == 2) << a.text;
        // The envelope namespace of the answer is the version's own, not
        // the one the request came in.
        EXPECT_FALSE(a.has(draft + "\"><SOAP-ENV:Header")) << a.text;
    }
}

TEST_F(Soap12Node, DocumentTypeDeclarationsAreRefused) {
    // Declares an entity big that stands for the word text. The requests that carry this
    // declaration use the entity as the argument of echo.
    const std::string doctype = "<!DOCTYPE env:Envelope [<!ENTITY big \"text\"><!ELEMENT x ANY>]>";
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        const char *env = version == 2 ? kEnv12 : kEnv11;
        std::string m = message(env, echo("&big;"));
        // The list is evaluated from left to right. The first request puts the declaration before
        // the whole message, the second changes m in place to put it behind the XML declaration,
        // and the third is built afresh with an external identifier. The first two must not be
        // swapped, or the declaration would occur twice. The find relies on message() writing an
        // XML declaration.
        for (const std::string &request :
             {doctype + m, m.replace(m.find("?>") + 2, 0, doctype),
              std::string("<!DOCTYPE env:Envelope SYSTEM \"file:///etc/passwd\">") +
                  message(env, echo())}) {
            Node n;
            Answer a = serve(n, request);
            // The declaration comes before the Envelope, yet the fault is expected in the version
            // of the envelope that follows it.
            expect_outcome(a, SENDER, version);
            EXPECT_EQ(a.reason, "DTD not allowed in a SOAP message");
            // An expanded entity would be echoed as the word text followed by the end tag of the
            // text element.
            EXPECT_FALSE(a.has("text</text>")) << a.text;
        }
    }
}

TEST_F(Soap12Node, EnvelopeStructure) {
    const std::string enc12 = " env:encodingStyle=\"" + std::string(kEnc12) + "\"";
    const std::string enc11 = " env:encodingStyle=\"" + std::string(kEnc11) + "\"";
    // Inserts the text just before the Envelope end tag, so behind the finished Body. The lambda
    // returns by value, so the result is a copy and not a reference to the local m.
    auto after_body = [](const char *env, const std::string &text) {
        std::string m = message(env, echo());
        return m.replace(m.find("</env:Envelope>"), 0, text);
    };
    // The 9 is the length of the opening of the Body start tag up to the end of its name. The
    // attributes land there and must begin with a space.
    auto with_body_attributes = [](const char *env, const std::string &attributes) {
        std::string m = message(env, echo());
        return m.replace(m.find("<env:Body") + 9, 0, attributes);
    };
    // In the first row the argument itself closes the Body, adds an element and opens a second
    // Body, which the end tag written by message() then closes, so the XML stays well formed. The
    // row with an envelope element before the Body builds the same message twice, once to change
    // it and once to find the place.
    struct Case {
        const char *name;
        int version;
        std::string request;
        Outcome outcome;
    } cases[] = {
        {"element after the Body", 2, message(kEnv12, echo() + "</env:Body><ex:after/><env:Body>"),
         SENDER},
        {"element after the Body, after the envelope's last", 2,
         after_body(kEnv12, "<ex:after/>"),
         SENDER},
        {"envelope element after the Body", 2,
         after_body(kEnv12, "<env:Header/>"),
         SENDER},
        {"envelope element before the Body", 2,
         message(kEnv12, echo(), "<ex:h/>").replace(message(kEnv12, echo(), "<ex:h/>").find("<env:Body>"), 0, "<env:Foo/>"),
         SENDER},
        {"encodingStyle on the Envelope", 2, message(kEnv12, echo(), "", enc12), SENDER},
        {"encodingStyle on the Body", 2, with_body_attributes(kEnv12, enc12), SENDER},
        {"unqualified attribute on the Envelope", 2, message(kEnv12, echo(), "", " id=\"e\""),
         SENDER},
        {"unqualified attribute on the Body", 2, with_body_attributes(kEnv12, " a=\"1\""), SENDER},
        {"qualified attributes are allowed", 2,
         message(kEnv12, echo(), "", " xmlns:o=\"urn:o\" o:a=\"1\""), ANSWERED},
        {"encodingStyle on a body element", 2,
         message(kEnv12, "<ex:echo" + enc12 + "><text>hi</text></ex:echo>"), ANSWERED},
        // SOAP 1.1 allows these.
        {"1.1 element of another namespace after the Body", 1, after_body(kEnv11, "<ex:after/>"),
         ANSWERED},
        {"1.1 envelope element after the Body", 1,
         after_body(kEnv11, "<env:Header/>"),
         SENDER},
        {"1.1 encodingStyle on the Envelope", 1, message(kEnv11, echo(), "", enc11), ANSWERED},
        {"1.1 encodingStyle on the Body", 1, with_body_attributes(kEnv11, enc11), ANSWERED},
        {"1.1 unqualified attribute on the Envelope", 1, message(kEnv11, echo(), "", " id=\"e\""),
         ANSWERED},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Node n;
        // SENDER stands for the Client code in the 1.1 rows, so the same outcome serves both
        // versions.
        expect_outcome(serve(n, k.request), k.outcome, k.version);
    }
}

TEST_F(Soap12Node, FaultReasonsCarryTheirLanguage) {
    struct Case {
        const char *name;
        int version;
        // Null leaves the node to its default language, which the rows expect to be en.
        const char *lang;  // given by the application, or null
        std::string want;
    } cases[] = {
        {"default", 2, nullptr, "<SOAP-ENV:Text xml:lang=\"en\">Procedure not present</SOAP-ENV:Text>"},
        {"given by the application", 2, "fr", "<SOAP-ENV:Text xml:lang=\"fr\">Procedure not present</SOAP-ENV:Text>"},
        {"SOAP 1.1 has none", 1, "fr", "<faultstring>Procedure not present</faultstring>"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Node n;
        n.language = k.lang;
        // The call names a procedure the node does not have, which gives a fault with a known
        // reason text in both versions.
        Answer a = serve(n, message(k.version == 2 ? kEnv12 : kEnv11, "<ex:nothere/>"));
        EXPECT_TRUE(a.has(k.want)) << a.text;
        // SOAP 1.1 always expects an empty language here, even with fr set by the application, as
        // its faultstring carries none.
        EXPECT_EQ(a.lang, k.version == 2 ? (k.lang ? k.lang : "en") : "");
        EXPECT_EQ(a.has("xml:lang"), k.version == 2) << a.text;
    }
    // Every fault the node sends, not only those the application raises.
    Node n;
    // This fault comes from the header check and not from the call, and the application has set no
    // language, so the default must appear here too.
    Answer a = serve(n, message(kEnv12, echo(), block("Lock", " env:mustUnderstand=\"true\"")));
    EXPECT_TRUE(a.has("<SOAP-ENV:Text xml:lang=\"en\">")) << a.text;
}

// A peer's reason may come in several languages; the client keeps the first.
TEST_F(Soap12Node, ReasonsInSeveralLanguagesAreRead) {
    // A fault written by hand, using the env prefix that message() declares. No node takes part:
    // the text goes straight to the client side.
    const std::string fault =
        "<env:Fault><env:Code><env:Value>env:Receiver</env:Value></env:Code><env:Reason>"
        "<env:Text xml:lang=\"fr\">en panne</env:Text><env:Text xml:lang=\"en\">broken</env:Text>"
        "<env:Text xml:lang=\"de\">kaputt</env:Text></env:Reason></env:Fault>";
    Answer a = read_answer(message(kEnv12, fault));
    ASSERT_TRUE(a.fault);
    // The code env:Receiver is read as a server fault, although its prefix differs from the
    // SOAP-ENV the library writes.
    EXPECT_EQ(a.status, STATUS_SERVER_FAULT);
    // The first text in document order is kept, not the English one, and its language has to come
    // from the same element.
    EXPECT_EQ(a.reason, "en panne");
    EXPECT_EQ(a.lang, "fr");
}

TEST_F(Soap12Node, ProcedureFaults) {
    // The client gives these subcodes as the quoted namespace URI, a colon and the local name. The
    // encoding subcodes in the array test come back with the SOAP-ENC prefix instead.
    const std::string rpc = "\"" + std::string(kRpc) + "\":";
    struct Case {
        const char *name;
        int version;
        std::string body;
        // Empty in the 1.1 rows, where read_answer reads no subcode.
        std::string subcode;
    } cases[] = {
        {"unknown procedure", 2, "<ex:nothere><a>1</a></ex:nothere>", rpc + "ProcedureNotPresent"},
        {"unknown namespace", 2, "<other:echo xmlns:other=\"urn:other\"><text>hi</text></other:echo>",
         rpc + "ProcedureNotPresent"},
        {"argument missing", 2, "<ex:echo/>", rpc + "BadArguments"},
        {"argument twice", 2, "<ex:echo><text>a</text><text>b</text></ex:echo>",
         rpc + "BadArguments"},
        {"argument unknown", 2, "<ex:echo><text>hi</text><more/></ex:echo>", rpc + "BadArguments"},
        {"1.1 unknown procedure", 1, "<ex:nothere/>", ""},
        {"1.1 argument missing", 1, "<ex:echo/>", ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Node n;
        Answer a = serve(n, message(k.version == 2 ? kEnv12 : kEnv11, k.body));
        expect_outcome(a, SENDER, k.version);
        // All these faults blame the caller, so the client must classify them as client faults in
        // both versions, whatever the subcode.
        EXPECT_EQ(a.status, STATUS_CLIENT_FAULT);
        EXPECT_EQ(a.subcode, k.subcode) << a.text;
    }
}

// Encoded arrays and references: sizes given or not, items in place or
// referring to independent elements after the call, and the faults of
// references that do not resolve.
TEST_F(Soap12Node, EncodedArraysAndReferences) {
    const std::string enc = " xmlns:enc=\"" + std::string(kEnc12) + "\"";
    // The size is a complete attribute with its leading space, or empty for none. The text in
    // after follows the call as a sibling in the Body, which is where independent elements go. The
    // lambda captures enc by reference and is used only inside this test.
    auto sum = [&](const std::string &size, const std::string &items,
                   const std::string &after = "") {
        return "<ex:sum" + enc + "><items" + size + ">" + items + "</items></ex:sum>" + after;
    };
    // SOAP 1.1 puts type and size into a single arrayType attribute, so the three items are fixed
    // here and only that attribute varies.
    auto sum11 = [](const std::string &type) {
        return "<ex:sum xmlns:enc=\"" + std::string(kEnc11) + "\"><items enc:arrayType=\"" + type +
               "\"><item>1</item><item>2</item><item>3</item></items></ex:sum>";
    };
    const std::string three = "<item>1</item><item>2</item><item>3</item>";
    // An independent int after the call.
    auto value = [](const char *id, int v) {
        // The element stands outside ex:sum, so the enc prefix declared there is not in scope and
        // has to be declared again, along with those for the type.
        return std::string("<v xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:enc=\"") +
               kEnc12 + "\" enc:id=\"" + id + "\" xsi:type=\"xsd:int\">" + std::to_string(v) +
               "</v>";
    };
    struct Case {
        const char *name;
        std::string body;
        // A negative value marks a row that must fault, so no row can expect a real negative sum.
        // The row with an item referring to the 4 before it expects 8, as the value counts for
        // both items.
        int sum;  // the answer's sum, or -1 for a fault
        // The size the request stated, or -1 where it stated none. Sizes of 1 and 3 give 3, while
        // a star as the first size gives -1 even with a 3 after it. The 0 in the fault rows is not
        // checked.
        int declared;
        // Null in a fault row means the subcode is left unchecked; only the code is compared then.
        const char *subcode;  // of a fault
        // Rows leave this out for SOAP 1.2, and only those built with sum11 set it to 1.
        int version = 2;
    } cases[] = {
        {"size given", sum(" enc:arraySize=\"3\"", three), 6, 3, nullptr},
        {"no size", sum("", three), 6, -1, nullptr},
        {"size not given", sum(" enc:arraySize=\"*\"", three), 6, -1, nullptr},
        {"size not given, blanks around", sum(" enc:arraySize=\" * \"", three), 6, -1, nullptr},
        {"first of two sizes not given", sum(" enc:arraySize=\"* 3\"", three), 6, -1, nullptr},
        {"two sizes", sum(" enc:arraySize=\"1 3\"", three), 6, 3, nullptr},
        {"a star after the first size", sum(" enc:arraySize=\"3 *\"", three), -1, 0, nullptr},
        {"items referring to elements after the call",
         sum("", "<item enc:ref=\"a\"/><item enc:ref=\"b\"/>", value("a", 4) + value("b", 5)), 9,
         -1, nullptr},
        {"an item referring to an item before it",
         sum("", "<item enc:id=\"a\">4</item><item enc:ref=\"a\"/>"), 8, -1, nullptr},
        {"a reference to no element",
         sum("", "<item enc:ref=\"a\"/><item enc:ref=\"c\"/>", value("a", 4)), -1, 0,
         "SOAP-ENC:MissingID"},
        {"an id entered twice", sum("", "<item enc:ref=\"a\"/>", value("a", 4) + value("a", 5)),
         -1, 0, "SOAP-ENC:DuplicateID"},
        {"an id entered twice in the array",
         sum("", "<item enc:id=\"a\">4</item><item enc:id=\"a\">5</item>"), -1, 0,
         "SOAP-ENC:DuplicateID"},
        {"1.1 size given", sum11("xsd:int[3]"), 6, 3, nullptr, 1},
        {"1.1 size not given", sum11("xsd:int[]"), 6, -1, nullptr, 1},
        {"1.1 two sizes", sum11("xsd:int[1,3]"), 6, 3, nullptr, 1},
        {"1.1 size not given of an array of arrays", sum11("xsd:int[2][]"), 6, -1, nullptr, 1},
        {"1.1 a size that is no number", sum11("xsd:int[x]"), -1, 0, nullptr, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Node n;
        Answer a = serve(n, message(k.version == 2 ? kEnv12 : kEnv11, k.body));
        if (k.sum < 0) {
            EXPECT_TRUE(a.fault) << a.text;
            EXPECT_EQ(a.code, k.version == 2 ? "SOAP-ENV:Sender" : "SOAP-ENV:Client") << a.text;
            if (k.subcode) {
                EXPECT_EQ(a.subcode, k.subcode) << a.text;
            }
            // A fault carries no sum or declared element, so the checks below are skipped.
            continue;
        }
        EXPECT_FALSE(a.fault) << a.text;
        EXPECT_TRUE(a.has("<sum>" + std::to_string(k.sum) + "</sum>")) << a.text;
        // Checked apart from the sum, as the items alone add up to 6 whether or not their size was
        // stated.
        EXPECT_TRUE(a.has("<declared>" + std::to_string(k.declared) + "</declared>")) << a.text;
    }
}

// How the HTTP binding reports each kind of fault (a node without a socket
// answers in the gateway form, its status in a Status header).
TEST_F(Soap12Node, FaultStatusLines) {
    // The length is counted from the XML itself, so it stays right when a row changes its message.
    auto post = [](const std::string &xml) {
        return "POST /echo HTTP/1.1\r\nHost: node\r\nContent-Type: application/soap+xml\r\n"
               "Content-Length: " +
               std::to_string(xml.size()) + "\r\n\r\n" + xml;
    };
    struct Case {
        const char *name;
        std::string request;
        // Ends with the line break, so the complete reason phrase has to match. The rows expect
        // 400 for a SOAP 1.2 Sender fault and 500 for the other faults, the SOAP 1.1 Client fault
        // among them.
        const char *status_line;
    } cases[] = {
        {"answer", post(message(kEnv12, echo())), "Status: 200 OK\r\n"},
        {"procedure not present", post(message(kEnv12, "<ex:nothere/>")),
         "Status: 400 Bad Request\r\n"},
        {"bad arguments", post(message(kEnv12, "<ex:echo/>")), "Status: 400 Bad Request\r\n"},
        {"structure", post(message(kEnv12, echo(), "", " a=\"1\"")), "Status: 400 Bad Request\r\n"},
        {"must understand", post(message(kEnv12, echo(), block("Lock", " env:mustUnderstand=\"1\""))),
         "Status: 500 Internal Server Error\r\n"},
        {"version mismatch", post(message("urn:other", echo())),
         "Status: 500 Internal Server Error\r\n"},
        {"1.1 procedure not present", post(message(kEnv11, "<ex:nothere/>")),
         "Status: 500 Internal Server Error\r\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // These requests start with HTTP header lines, unlike the bare XML of the other tests, and
        // the node is set up for that by the second argument.
        Node n(namespaces_soap12(), true);
        // The node's own serve is called here and not the helper, because the check needs the raw
        // text.
        std::string sent = n.serve(k.request);
        // Compares only the start of the output, so the Status header must come first, before any
        // other header line.
        EXPECT_EQ(sent.compare(0, strlen(k.status_line), k.status_line), 0) << sent;
        // The result is dropped on purpose: read_answer records a failure itself when the answer
        // can't be read, and that is all that is wanted here.
        read_answer(sent);
    }
}

// An encoded SOAP 1.2 node writes its faults without encoding style, which
// a Fault may not carry.
TEST_F(Soap12Node, EncodedNodeWritesFaultsWithoutEncodingStyle) {
    Node n;
    n.s.encoding_style = "";
    Answer a = serve(n, message(kEnv12, "<ex:nothere/>"));
    ASSERT_TRUE(a.fault) << a.text;
    // The search covers the whole answer, so the attribute may not appear on the Envelope or the
    // Body either.
    EXPECT_FALSE(a.has("encodingStyle")) << a.text;
}

}  // namespace
