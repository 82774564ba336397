// Default fault texts of every status and the text builders.
#include <errno.h>
#include <string.h>

#include <string>

#include "context/context_internal.h"
#include "test_support.h"

namespace {

using quillon::status_fault_defaults;

// Checks the fault code, subcode and string that status_fault_defaults derives from a status and a
// context. Each test puts its own context on the stack, writes the fields the text is built from
// straight into it, and calls the function. The tables start with statuses whose text is
// independent of the context and go on to texts that splice in the tag, type or id buffer. The
// remaining tests cover subcodes by SOAP version, cutting to the message buffer, and texts chosen
// by the system error fields.
struct FixedText {
    int status;
    // Null demands a null code in the result; it does not mean that the code goes unchecked.
    const char *code;
    // Null demands that the status has no text at all, as for STATUS_FAULT.
    const char *string;
};

TEST(StatusTest, FixedTexts) {
    // The bare numbers mark the edges of the HTTP range: 404 gets a reason phrase, 599 has none
    // and so ends in a blank after the number, while 200 and 600 fall outside and get the plain
    // "Error N" form. STATUS_FORM and ANSWER_HTML take that form too, with their numeric values.
    const FixedText cases[] = {
        {STATUS_CLIENT_FAULT, nullptr, "Client fault"},
        {STATUS_SERVER_FAULT, nullptr, "Server fault"},
        {STATUS_SYNTAX_ERROR, nullptr, "Well-formedness violation"},
        {STATUS_NO_TAG, nullptr, "No XML element tag"},
        {STATUS_INDEX_OUT_OF_BOUNDS, nullptr, "Array index out of bounds"},
        {STATUS_USER_ERROR, nullptr, "User error"},
        {STATUS_FATAL_ERROR, nullptr, "Fatal error"},
        {STATUS_FAULT, nullptr, nullptr},
        {STATUS_GET_NOT_IMPLEMENTED, nullptr, "HTTP GET method not implemented"},
        {STATUS_OUT_OF_MEMORY, nullptr, "Out of memory"},
        {STATUS_UDP_ERROR, nullptr, "Message too large for UDP packet"},
        {STATUS_HTTP_ERROR, nullptr, "HTTP error"},
        {STATUS_SSL_ERROR, nullptr, "SSL error"},
        {STATUS_ZLIB_ERROR, nullptr,
         "Zlib/gzip not installed for (de)compression: recompile with -DWITH_GZIP"},
        {STATUS_DIME_ERROR, nullptr, "DIME format error"},
        {STATUS_DIME_HREF, nullptr, "DIME href to missing attachment"},
        {STATUS_DIME_MISMATCH, nullptr, "DIME version/transmission error"},
        {STATUS_DIME_END, nullptr, "End of DIME error"},
        {STATUS_MIME_ERROR, nullptr, "MIME format error"},
        {STATUS_MIME_HREF, nullptr, "MIME href to missing attachment"},
        {STATUS_MIME_END, nullptr, "End of MIME error"},
        {STATUS_VERSION_MISMATCH, "SOAP-ENV:VersionMismatch",
         "SOAP version mismatch or invalid SOAP message"},
        {STATUS_PLUGIN_ERROR, nullptr, "Plugin registry error"},
        {STATUS_DATA_ENCODING_UNKNOWN, "SOAP-ENV:DataEncodingUnknown",
         "Unsupported SOAP data encoding"},
        {STATUS_FD_EXCEEDED, nullptr, "Maximum number of open connections was reached"},
        {STATUS_MESSAGE_TOO_LARGE, nullptr,
         "Message too large: it exceeds the inbound message size limit"},
        {STATUS_STOP, nullptr, "Stopped: no response sent"},
        {404, nullptr, "HTTP Error: 404 Not Found"},
        {505, nullptr, "HTTP Error: 505 HTTP Version not supported"},
        {599, nullptr, "HTTP Error: 599 "},
        {200, nullptr, "Error 200"},
        {600, nullptr, "Error 600"},
        {0, nullptr, "Error 0"},
        {41, nullptr, "Error 41"},
        {STATUS_FORM, nullptr, "Error 1001"},
        {ANSWER_HTML, nullptr, "Error 1002"},
        {12029, nullptr, "Error 12029"},
    };
    // One context serves all rows, so no row's text may depend on the row before it. Each result
    // is compared before the next call, which may reuse the storage behind it.
    struct soap s;
    for (const FixedText &c : cases) {
        auto f = status_fault_defaults(&s, c.status);
        if (c.code)
            EXPECT_STREQ(f.code, c.code) << c.status;
        else
            EXPECT_EQ(f.code, nullptr) << c.status;
        if (c.string)
            EXPECT_STREQ(f.string, c.string) << c.status;
        else
            EXPECT_EQ(f.string, nullptr) << c.status;
        // Holds for the rows with a code of their own as well: a code does not bring a subcode
        // with it.
        EXPECT_EQ(f.subcode, nullptr) << c.status;
    }
}

struct ValidationText {
    int status;
    // Copied into tag_buffer. With "x" the type mismatch text ends in " in element <x>"; with ""
    // it stops after "xsd:int".
    const char *tag;
    const char *expected;
};

TEST(StatusTest, ValidationTexts) {
    // The "xsd:int" and "#i1" inside the expected texts are not fixed words: they come from
    // type_buffer and id_buffer, which the test fills before the loop.
    const ValidationText cases[] = {
        {STATUS_TYPE_MISMATCH, "x",
         "Validation constraint violation: data type mismatch xsd:int in element <x>"},
        {STATUS_TYPE_MISMATCH, "", "Validation constraint violation: data type mismatch xsd:int"},
        {STATUS_TAG_MISMATCH, "ns:a",
         "Validation constraint violation: tag name or namespace mismatch in element <ns:a>"},
        {STATUS_NAMESPACE_MISMATCH, "", "Validation constraint violation: namespace mismatch"},
        {STATUS_NIL_NOT_ALLOWED, "v",
         "Validation constraint violation: nil not allowed in element <v>"},
        {STATUS_DUPLICATE_ID, "",
         "Validation constraint violation: multiple definitions of id #i1"},
        {STATUS_MISSING_ID, "", "Validation constraint violation: missing id for ref #i1"},
        {STATUS_INCOMPATIBLE_REF, "",
         "Validation constraint violation: incompatible object ref #i1"},
        {STATUS_REQUIRED, "", "Validation constraint violation: missing required attribute"},
        {STATUS_PROHIBITED, "", "Validation constraint violation: prohibited attribute present"},
        {STATUS_OCCURS, "", "Validation constraint violation: min/maxOccurs violation"},
        {STATUS_LENGTH, "", "Validation constraint violation: content length violation"},
        {STATUS_MUST_UNDERSTAND, "h:t",
         "The data in element 'h:t' must be understood but cannot be handled"},
        {STATUS_NO_METHOD, "m:op",
         "Method 'm:op' not implemented: method name or namespace not recognized"},
    };
    struct soap s;
    strcpy(s.type_buffer, "xsd:int");
    strcpy(s.id_buffer, "#i1");
    for (const ValidationText &c : cases) {
        // Written for every row, because a tag left by the row before would add an element name to
        // a text expected without one.
        strcpy(s.tag_buffer, c.tag);
        EXPECT_STREQ(status_fault_defaults(&s, c.status).string, c.expected) << c.status;
    }
    // The loop leaves "m:op" behind, so the tag of the must-understand row is put back before its
    // code is checked.
    strcpy(s.tag_buffer, "h:t");
    EXPECT_STREQ(status_fault_defaults(&s, STATUS_MUST_UNDERSTAND).code, "SOAP-ENV:MustUnderstand");
}

// The same status gives no subcode with version 1 and an encoding subcode with version 2.
TEST(StatusTest, SubcodesOnlyUnderSoap12) {
    struct soap s;
    s.soap_version = 1;
    EXPECT_EQ(status_fault_defaults(&s, STATUS_DUPLICATE_ID).subcode, nullptr);
    s.soap_version = 2;
    EXPECT_STREQ(status_fault_defaults(&s, STATUS_DUPLICATE_ID).subcode, "SOAP-ENC:DuplicateID");
    EXPECT_STREQ(status_fault_defaults(&s, STATUS_MISSING_ID).subcode, "SOAP-ENC:MissingID");
    // This status has no subcode even under version 2, although it concerns ids like the two
    // before it.
    EXPECT_EQ(status_fault_defaults(&s, STATUS_INCOMPATIBLE_REF).subcode, nullptr);
}

TEST(StatusTest, LongTagIsCutToTheMessageBuffer) {
    struct soap s;
    // Fills all bytes but the last, which takes the terminator, so that the tag is the longest one
    // the buffer can hold.
    memset(s.tag_buffer, 't', sizeof s.tag_buffer - 1);
    s.tag_buffer[sizeof s.tag_buffer - 1] = '\0';
    memset(s.type_buffer, 'y', sizeof s.type_buffer - 1);
    s.type_buffer[sizeof s.type_buffer - 1] = '\0';
    // The type mismatch text takes in both the type and the tag, so the two full buffers and the
    // fixed words compete for one message buffer.
    const char *text = status_fault_defaults(&s, STATUS_TYPE_MISMATCH).string;
    // The cut text fills the buffer exactly: its length is the buffer size less the byte for the
    // terminator.
    EXPECT_EQ(strlen(text), sizeof s.message_buffer - 1);
}

TEST(StatusTest, EndOfFileText) {
    struct soap s;
    // Zero stands for no system error, and a fixed phrase takes the place of the system's text.
    s.system_error = 0;
    EXPECT_STREQ(status_fault_defaults(&s, STATUS_EOF).string,
                 "End of file or no input: 'Operation interrupted or timed out'");
    // The wording for a real error number depends on the platform, so only the frame is compared,
    // and the length shows that something stands between the quotes.
    s.system_error = ECONNRESET;
    std::string text = status_fault_defaults(&s, STATUS_EOF).string;
    EXPECT_EQ(text.rfind("End of file or no input: '", 0), 0u);
    EXPECT_GT(text.size(), strlen("End of file or no input: ''"));
}

struct TransportCase {
    // The kind goes to system_error_kind and the number to system_error. The kind selects how the
    // number is read: 0 gives different texts under kinds 0 and 1.
    int kind, number;
    const char *expected;
};

TEST(StatusTest, TransportErrorTexts) {
    // Under kind 2 four numbers have words of their own; another one, such as 42, is printed as a
    // number.
    const TransportCase cases[] = {
        {0, 0, "Operation interrupted or timed out"},
        {1, 0, "WSAStartup failed"},
        {2, 11001, "Host not found"},
        {2, 11002, "Try Again"},
        {2, 11003, "No Recovery"},
        {2, 11004, "No Data"},
        {2, 42, "TCP/UDP IP error 42"},
    };
    struct soap s;
    for (const TransportCase &c : cases) {
        s.system_error_kind = c.kind;
        s.system_error = c.number;
        EXPECT_STREQ(status_fault_defaults(&s, STATUS_TCP_ERROR).string, c.expected);
    }
    // A kind without a text yields null from the formatter, and status_fault_defaults passes that
    // null on rather than putting in a general phrase.
    s.system_error_kind = 3;
    EXPECT_EQ(quillon::format_transport_error(&s), nullptr);
    EXPECT_EQ(status_fault_defaults(&s, STATUS_TCP_ERROR).string, nullptr);
}

}  // namespace
