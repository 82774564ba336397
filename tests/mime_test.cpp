// MIME parts: queuing and writing them with their headers, the boundary,
// reading parts back (whole, byte by byte, streamed, later), content ids.
#include <chrono>
#include <string>
#include <vector>

#include "attach_fixture.h"
#include "attachments/attachments_internal.h"
#include "attachments/stream.h"
#include "io_fixture.h"

namespace {

using namespace attach_test;

// Tests share one wired context, c, whose hooks and mode flags outlive a single exchange, so a
// test that changes them sets them back before it ends. TearDown empties and finishes the context
// first and only then runs the base class's TearDown, so the context's own memory is already
// released by that point.
class MimeTest : public LeakCheck {
protected:
    void TearDown() override {
        soap_end(&c.s);
        soap_done(&c.s);
        LeakCheck::TearDown();
    }
    // Starts reading a package from text, fed whole or one byte per call.
    int start(const std::string &text, bool bytewise = false) {
        c.feed(text, bytewise);
        return soap_begin_recv(&c.s);
    }
    // Writes the queued parts as soap_end_send would.
    std::string put() {
        // Bytes from an earlier exchange are dropped so that the result holds this call's output
        // alone. The active mode is taken afresh from output_mode because no soap_begin_send runs
        // here to do it.
        c.wire.sent.clear();
        c.s.active_mode = c.s.output_mode;
        // EXPECT, not ASSERT: a fatal assertion returns without a value and would not compile in a
        // function that returns a string.
        EXPECT_EQ(soap_putmime(&c.s), STATUS_OK);
        return c.wire.sent;
    }
    WiredContext c;
};

TEST_F(MimeTest, PartsAreWrittenWithTheirHeadersInOrder) {
    char data[] = "0123456789";
    soap_set_mime(&c.s, "BOUND", "<root>");
    ASSERT_EQ(soap_set_mime_attachment(&c.s, data, 3, 3, "image/png", "<a>", "loc", "desc"), 0);
    // Encoding code 99 has no name, so the part gets no Content-Transfer-Encoding line, and the
    // null id, location and description leave out theirs. The pointer and size pick bytes 3 and 4
    // of data, which is the "34" expected below.
    ASSERT_EQ(soap_set_mime_attachment(&c.s, data + 3, 2, 99, "text/plain", nullptr, nullptr,
                                       nullptr),
              0);
    // An empty part with no properties at all still takes its place: a delimiter line, the blank
    // line that ends the headers, and no content.
    ASSERT_EQ(soap_set_mime_attachment(&c.s, data, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
    std::string written = put();
    // The start id <root> does not appear: soap_putmime writes only the queued parts and the
    // closing delimiter, while the root part's header comes from attachment_part_begin.
    EXPECT_EQ(written,
              "\r\n--BOUND\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: binary\r\n"
              "Content-ID: <a>\r\nContent-Location: loc\r\nContent-Description: desc\r\n\r\n012"
              "\r\n--BOUND\r\nContent-Type: text/plain\r\n\r\n34"
              "\r\n--BOUND\r\n\r\n"
              "\r\n--BOUND--");
    // The announced length counts exactly these bytes.
    EXPECT_EQ(quillon::attachment_content_length(&c.s), written.size());
}

TEST_F(MimeTest, EveryTransferEncodingHasItsName) {
    // The index is the code. Codes 0 and 8 lie just outside the named range 1 to 7 and must give
    // null; EXPECT_STREQ takes two null pointers as equal.
    const char *names[] = {nullptr, "7bit", "8bit", "binary", "quoted-printable", "base64",
                           "ietf-token", "x-token", nullptr};
    for (int code = 0; code <= 8; code++) {
        SCOPED_TRACE(code);
        EXPECT_STREQ(quillon::transfer_encoding_name(code), names[code]);
        if (names[code]) {
            EXPECT_EQ(quillon::transfer_encoding_code(names[code]), code);
        }
    }
    // Names are matched without regard to case, and an unknown name gives 0, the code that itself
    // has no name.
    EXPECT_EQ(quillon::transfer_encoding_code("BASE64"), 5);
    EXPECT_EQ(quillon::transfer_encoding_code("gzip"), 0);
}

TEST_F(MimeTest, BoundaryIsChosenWhenNoneOrOneThatOccursInContent) {
    struct Case {
        const char *name;
        const char *boundary;
        std::string content;
        bool streamed;
        size_t length;  // of the boundary used; 0: the one given, unchanged
    };
    const std::string long_b = "0123456789abcdefXYZ";  // 19 characters
    // A boundary is replaced only when the content holds it. The replacement keeps the old length
    // if that was long enough: the 19-character one stays at 19, while the 5-character "xyzzy"
    // grows to 64, the same length as when none was set. Content that ends with the boundary, or
    // is nothing else, checks the search at its last possible position.
    const Case cases[] = {
        {"none set", nullptr, "data", false, 64},
        {"not in content", "xyzzy", "data", false, 0},
        {"short one in content", "xyzzy", "a xyzzy b", false, 64},
        {"long one in content", long_b.c_str(), "a" + long_b + "b", false, long_b.size()},
        {"at the very end", long_b.c_str(), "tail" + long_b, false, long_b.size()},
        {"content is only the boundary", "xyzzy", "xyzzy", false, 64},
        {"streamed contents are not looked at", "xyzzy", "a xyzzy b", true, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        soap_set_mime(&c.s, k.boundary, nullptr);
        // A writable copy, since the part is queued through a non-const pointer. It has to live
        // until the boundary is chosen, because that search reads the content.
        std::string content = k.content;
        ASSERT_EQ(soap_set_mime_attachment(&c.s, &content[0], content.size(), 0, nullptr,
                                           nullptr, nullptr, nullptr),
                  0);
        // Setting the read hook is what marks contents as streamed. The part's pointer is then a
        // handle for the hook rather than bytes to search, so "xyzzy" stays in use although the
        // text contains it.
        c.s.mime_send_read_hook = k.streamed ? read_source : nullptr;
        c.s.active_mode = MODE_MIME;
        quillon::choose_mime_boundary(&c.s);
        ASSERT_NE(c.s.mime_boundary, nullptr);
        std::string b = c.s.mime_boundary;
        // The null start id given above has been filled in with a default here, along with the
        // boundary.
        EXPECT_STREQ(c.s.mime_start, "<SOAP-ENV:Envelope>");
        if (!k.length) {
            EXPECT_EQ(b, k.boundary);
            continue;
        }
        // A generated boundary has the promised length, does not occur in the content, begins and
        // ends with "==", and otherwise uses only base64 characters.
        EXPECT_EQ(b.size(), k.length);
        EXPECT_EQ(content.find(b), std::string::npos);
        EXPECT_EQ(b.substr(0, 2), "==");
        EXPECT_EQ(b.substr(b.size() - 2), "==");
        EXPECT_EQ(b.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
    }
    // The last case is the streamed one and leaves the hook set.
    c.s.mime_send_read_hook = nullptr;
}

TEST_F(MimeTest, SoapPartHeaderIsNeverCut) {
    // Boundary and start far beyond the scratch buffer: the root part's
    // header still carries them whole.
    std::string boundary(1500, 'b'), start = "<" + std::string(900, 's') + ">";
    // With 1500 characters of boundary and 902 of start id, the header passes 2400 bytes, so it
    // cannot be put together in a small fixed buffer without losing its end.
    soap_set_mime(&c.s, boundary.c_str(), start.c_str());
    c.s.active_mode = MODE_MIME;
    ASSERT_EQ(quillon::attachment_part_begin(&c.s), STATUS_OK);
    EXPECT_EQ(c.wire.sent, "--" + boundary +
                               "\r\nContent-Type: text/xml; charset=utf-8\r\n"
                               "Content-Transfer-Encoding: binary\r\nContent-ID: " +
                               start + "\r\n\r\n");
}

TEST_F(MimeTest, SoapPartContentTypeFollowsModeAndVersion) {
    struct Case {
        uint32_t mode;
        int version;
        const char *type;
    };
    // The flags are ranked: MTOM decides before DIME, and DIME before the SOAP version. The last
    // row sets both MTOM and DIME and gets the xop type; the row before it has DIME alone and gets
    // application/dime even though the version is 1.
    const Case cases[] = {
        {MODE_MIME, 1, "text/xml; charset=utf-8"},
        {MODE_MIME, 2, "application/soap+xml; charset=utf-8"},
        {MODE_MIME | MODE_MTOM, 2, "application/xop+xml; charset=utf-8; type=application/soap+xml"},
        {MODE_MIME | MODE_DIME, 1, "application/dime"},
        {MODE_MIME | MODE_DIME | MODE_MTOM | MODE_COUNTING, 2,
         "application/xop+xml; charset=utf-8; type=application/soap+xml"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.type);
        soap_set_mime(&c.s, "B", "<s>");
        c.s.active_mode = k.mode;
        c.s.soap_version = static_cast<int16_t>(k.version);
        c.wire.sent.clear();
        ASSERT_EQ(quillon::attachment_part_begin(&c.s), STATUS_OK);
        std::string want = std::string("--B\r\nContent-Type: ") + k.type +
                           "\r\nContent-Transfer-Encoding: binary\r\nContent-ID: <s>\r\n\r\n";
        // (Under DIME the SOAP record's header follows.)
        EXPECT_EQ(c.wire.sent.substr(0, want.size()), (k.mode & MODE_COUNTING) ? "" : want);
    }
    // Without a start id no part header is written.
    soap_set_mime(&c.s, "B", nullptr);
    c.s.active_mode = MODE_MIME;
    c.wire.sent.clear();
    // attachment_part_begin does not supply a default start id by itself; that happens in
    // choose_mime_boundary, which is not called here.
    ASSERT_EQ(quillon::attachment_part_begin(&c.s), STATUS_OK);
    EXPECT_EQ(c.wire.sent, "");
}

// A package of a root part and two attachments, with the expected contents.
const char kPackage[] =
    "--xyz\r\nContent-Type: text/xml\r\nContent-ID: <root>\r\n\r\n<r/>"
    "\r\n--xyz\r\nContent-Type: image/png\r\ncontent-id: <one>\r\n"
    "Content-Transfer-Encoding: BINARY\r\nContent-Location: here\r\n"
    "Content-Description: first\r\nX-Other: ignored\r\n\r\nAB\rC\r\n-D"
    "\r\n--xyz   \r\nContent-ID:   <two>\r\n\r\n"
    "\r\n--xyz--\r\nepilogue";

TEST_F(MimeTest, PackageIsReadWholeOrByteByByte) {
    for (bool bytewise : {false, true}) {
        SCOPED_TRACE(bytewise);
        // No HTTP header announces the package: it is recognised by the body opening with a
        // delimiter line, and the boundary "xyz" is taken from that line.
        ASSERT_EQ(start(kPackage, bytewise), STATUS_OK);
        EXPECT_TRUE(c.s.active_mode & MODE_MIME);
        EXPECT_STREQ(c.s.mime_boundary, "xyz");
        ASSERT_EQ(soap_end_recv(&c.s), STATUS_OK);
        auto got = contents(c.s.mime_list);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0], std::make_pair(std::string("<root>"), std::string("<r/>")));
        // The content holds a lone CR and a CR LF dash, both beginnings of a delimiter that then
        // fail to match. These bytes must come back as content.
        EXPECT_EQ(got[1], std::make_pair(std::string("<one>"), std::string("AB\rC\r\n-D")));
        EXPECT_EQ(got[2], std::make_pair(std::string("<two>"), std::string()));
        // The list starts with the root part, so its successor is the image. Its headers show that
        // names such as "content-id" and values such as "BINARY" are read in either case, and that
        // the unknown X-Other is passed over.
        struct attachment_record *one = c.s.mime_list->next;
        EXPECT_STREQ(one->content_type, "image/png");
        EXPECT_STREQ(one->content_location, "here");
        EXPECT_STREQ(one->content_description, "first");
        EXPECT_EQ(one->transfer_encoding, 3);
        // A NUL follows the content but is not counted in size, so data can be read as a string
        // when the content itself has no NUL.
        EXPECT_EQ(one->data[one->size], '\0');
        // Finishing the receive clears the parser's own position and boundary, while the parts
        // stay in mime_list until soap_end.
        EXPECT_EQ(c.s.mime_first, nullptr);
        EXPECT_EQ(c.s.mime_boundary, nullptr);
        soap_end(&c.s);
    }
}

TEST_F(MimeTest, ContentEndsOnlyAtTheWholeDelimiter) {
    struct Case {
        const char *name;
        std::string content;  // as sent, before "\r\n--B"
    };
    // These contents start a delimiter and break off. In "a\r\n--Bq\r\n--" the reader matches up
    // to B, meets q and must give back what it held; then the trailing "\r\n--" is followed by the
    // real delimiter's CR, which is both a mismatch and the start of a new match. With "abc\r\r"
    // each further CR restarts the match, and only the third belongs to the delimiter.
    const Case cases[] = {
        {"CR alone", "a\rb"},
        {"CR LF", "a\r\nb"},
        {"CR LF dashes", "a\r\n--b"},
        {"part of the boundary", "a\r\n--Bq\r\n--"},
        {"boundary without line end", "x--BOUNDARY--y"},
        {"boundary after LF only", "x\n--BOUNDARY\ny"},
        {"CR at the end", "abc\r"},
        {"two CRs before the delimiter", "abc\r\r"},
        {"CR LF at the end", "abc\r\n"},
        {"nested package", "--inner\r\nContent-Type: a\r\n\r\nz\r\n--inner--"},
    };
    for (const Case &k : cases) {
        for (bool bytewise : {false, true}) {
            SCOPED_TRACE(testing::Message() << k.name << (bytewise ? " bytewise" : ""));
            // The root part is left empty, so the content under test is the second part. The text
            // stops right after the closing dashes, which shows that no line end is needed there.
            std::string text = "--BOUNDARY\r\n\r\n\r\n--BOUNDARY\r\nContent-ID: p\r\n\r\n" +
                               k.content + "\r\n--BOUNDARY--";
            ASSERT_EQ(start(text, bytewise), STATUS_OK);
            ASSERT_EQ(soap_end_recv(&c.s), STATUS_OK);
            auto got = contents(c.s.mime_list);
            ASSERT_EQ(got.size(), 2u);
            EXPECT_EQ(got[1].second, k.content);
            soap_end(&c.s);
        }
    }
}

TEST_F(MimeTest, BadPackagesEndInAStatus) {
    struct Case {
        const char *name;
        std::string text;
        int status;
    };
    const Case cases[] = {
        {"no closing delimiter", "--B\r\n\r\nroot\r\n--B\r\n\r\ncontent never ends", STATUS_EOF},
        {"delimiter not followed by CR LF", "--B\r\n\r\nroot\r\n--Bx\r\n\r\nz\r\n--B--",
         STATUS_MIME_ERROR},
        {"delimiter followed by a lone dash", "--B\r\n\r\nroot\r\n--B-\r\n", STATUS_MIME_ERROR},
        {"text after blanks on the delimiter line", "--B\r\n\r\nroot\r\n--B \tq\r\n\r\nz\r\n--B--",
         STATUS_MIME_ERROR},
        {"another boundary in a part's header", "--B\r\n\r\nroot\r\n--B\r\n--C\r\nx: y\r\n\r\n",
         STATUS_MIME_ERROR},
        {"cut inside the headers", "--B\r\nContent-Type: a", STATUS_EOF},
        {"cut after the delimiter", "--B\r\n\r\nroot\r\n--B", STATUS_EOF},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        int r = start(k.text);
        // A fault may show up while the first part is opened or only when the rest is read. The
        // first status that is not OK counts, and reading does not go on after it.
        if (r == STATUS_OK) r = soap_end_recv(&c.s);
        EXPECT_EQ(r, k.status);
        soap_end(&c.s);
    }
}

TEST_F(MimeTest, HostilePackagesStayBounded) {
    // A header line of a mebibyte is cut to the line buffer; 100,000 parts
    // are read in linear time.
    std::string huge = "--B\r\nContent-Type: " + std::string(1 << 20, 't') + "\r\n\r\nroot";
    huge += "\r\n--B\r\nContent-ID: <x>\r\n\r\n1\r\n--B\r\nContent-ID: <x>\r\n\r\n2\r\n--B--";
    ASSERT_EQ(start(huge), STATUS_OK);
    ASSERT_EQ(soap_end_recv(&c.s), STATUS_OK);
    // The root's type was sent with 1,048,576 characters. Cutting it must not disturb what
    // follows: the two small parts are still found and read correctly.
    EXPECT_LT(strlen(c.s.mime_list->content_type), sizeof c.s.message_buffer);
    auto got = contents(c.s.mime_list);
    ASSERT_EQ(got.size(), 3u);
    // Duplicate content ids are both kept, in order.
    EXPECT_EQ(got[1], std::make_pair(std::string("<x>"), std::string("1")));
    EXPECT_EQ(got[2], std::make_pair(std::string("<x>"), std::string("2")));
    soap_end(&c.s);

    std::string many = "--B\r\n\r\nroot";
    for (int i = 0; i < 100000; i++) many += "\r\n--B\r\n\r\np";
    many += "\r\n--B--";
    auto begun = std::chrono::steady_clock::now();
    ASSERT_EQ(start(many), STATUS_OK);
    ASSERT_EQ(soap_end_recv(&c.s), STATUS_OK);
    // The root and 100,000 parts. The time limit is wide enough for slow machines, yet walking the
    // whole list for each new part would take billions of steps.
    EXPECT_EQ(contents(c.s.mime_list).size(), 100001u);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(20));
}

TEST_F(MimeTest, PartsAreStreamedToTheApplication) {
    Streams st;
    std::string big(200000, '\0');
    // The 200,000 bytes repeat CR, LF, dash, B. Every fourth byte starts a delimiter that fails at
    // its second dash, so false matches keep falling on the edges of the reader's buffer, yet
    // "\r\n--B" never occurs.
    for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>("\r\n-B"[i % 4]);
    std::string text = "--B\r\n\r\nroot\r\n--B\r\nContent-ID: <a>\r\nContent-Type: t\r\n"
                       "Content-Description: d\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                       big + "\r\n--B\r\nContent-ID: <b>\r\n\r\nsmall\r\n--B--";
    for (bool bytewise : {false, true}) {
        SCOPED_TRACE(bytewise);
        st = Streams();
        c.feed(text, bytewise);
        // The lambda captures nothing, as it must to become a plain function pointer. Its state
        // arrives through handle, which is the &st given to soap_get_mime_attachment.
        c.s.mime_recv_open_hook = [](struct soap *s, void *handle, const char *id,
                                     const char *type, const char *description,
                                     int encoding) -> void * {
            Streams *st = static_cast<Streams *>(handle);
            st->sinks.emplace_back();
            Sink *k = &st->sinks.back();
            k->id = id;
            k->type = type ? type : "";
            k->description = description ? description : "";
            k->encoding = encoding;
            (void)s;
            return k;
        };
        c.s.mime_recv_write_hook = write_sink;
        c.s.mime_recv_close_hook = close_sink;
        // The open hook hands out pointers to elements of this vector. Without the reserved room a
        // second emplace_back could move the sinks and leave the first pointer dangling. The reset
        // of st above drops the capacity, so it is reserved again in each pass.
        st.sinks.reserve(8);
        ASSERT_EQ(soap_begin_recv(&c.s), STATUS_OK);
        soap_post_check_mime_attachments(&c.s);
        // The message has already begun, so the flag is put into its active mode by hand.
        // LaterPartsAreReadOneByOne asks before starting and does not need this step.
        c.s.active_mode |= MODE_MIME_LATER;
        ASSERT_EQ(soap_end_recv(&c.s), STATUS_OK);
        // The root part stays in memory; the others go to their sinks.
        struct attachment_record *root = soap_get_mime_attachment(&c.s, &st);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(std::string(root->data, root->size), "root");
        ASSERT_NE(soap_get_mime_attachment(&c.s, &st), nullptr);
        ASSERT_NE(soap_get_mime_attachment(&c.s, &st), nullptr);
        // Null marks the end here and also a failure; the status tells them apart. It is OK after
        // the last part, and STATUS_USER_ERROR in RefusingSinkStopsTheReadAndIsClosed.
        EXPECT_EQ(soap_get_mime_attachment(&c.s, &st), nullptr);
        EXPECT_EQ(c.s.status, STATUS_OK);
        ASSERT_EQ(st.sinks.size(), 2u);
        EXPECT_EQ(st.sinks[0].bytes, big);
        EXPECT_EQ(st.sinks[0].id, "<a>");
        EXPECT_EQ(st.sinks[0].type, "t");
        EXPECT_EQ(st.sinks[0].description, "d");
        EXPECT_EQ(st.sinks[0].encoding, 5);
        EXPECT_TRUE(st.sinks[0].closed);
        // Content is passed on in pieces no larger than the input buffer, so a large part is never
        // gathered in memory first.
        for (size_t n : st.sinks[0].writes) EXPECT_LE(n, sizeof c.s.io_buffer);
        EXPECT_EQ(st.sinks[1].bytes, "small");
        soap_end(&c.s);
    }
    c.s.mime_recv_open_hook = nullptr;
    c.s.mime_recv_write_hook = nullptr;
    c.s.mime_recv_close_hook = nullptr;
    // input_mode outlasts the message, so the request for later reading is withdrawn here.
    c.s.input_mode &= ~static_cast<uint32_t>(MODE_MIME_LATER);
}

TEST_F(MimeTest, RefusingSinkStopsTheReadAndIsClosed) {
    Streams st;
    st.sinks.reserve(8);
    c.s.mime_recv_open_hook = [](struct soap *, void *handle, const char *, const char *,
                                 const char *, int) -> void * {
        Streams *st = static_cast<Streams *>(handle);
        st->sinks.emplace_back();
        // With no bytes allowed, the sink refuses its first write. The open itself succeeds, which
        // is why a close is still owed to it.
        st->sinks.back().fail_after = 0;
        return &st->sinks.back();
    };
    c.s.mime_recv_write_hook = write_sink;
    c.s.mime_recv_close_hook = close_sink;
    ASSERT_EQ(start("--B\r\n\r\nroot\r\n--B\r\n\r\ncontent\r\n--B--"), STATUS_OK);
    c.s.active_mode |= MODE_MIME_LATER;
    // The first call returns the root, which is kept in memory and does not touch the sink; the
    // second reaches the streamed part and fails.
    ASSERT_NE(soap_get_mime_attachment(&c.s, &st), nullptr);
    EXPECT_EQ(soap_get_mime_attachment(&c.s, &st), nullptr);
    EXPECT_EQ(c.s.status, STATUS_USER_ERROR);
    ASSERT_EQ(st.sinks.size(), 1u);
    EXPECT_TRUE(st.sinks[0].closed);
    c.s.mime_recv_open_hook = nullptr;
}

TEST_F(MimeTest, LaterPartsAreReadOneByOne) {
    soap_post_check_mime_attachments(&c.s);
    ASSERT_EQ(start("--B\r\n\r\nroot\r\n--B\r\n\r\none\r\n--B\r\n\r\ntwo\r\n--B--"), STATUS_OK);
    ASSERT_EQ(soap_end_recv(&c.s), STATUS_OK);
    // soap_end_recv returned OK without finishing the package: the flag is still set because parts
    // are waiting to be read.
    EXPECT_TRUE(c.s.active_mode & MODE_MIME);
    int reads = 0;
    while (soap_check_mime_attachments(&c.s)) reads++;
    EXPECT_EQ(reads, 3);  // the root's content, then each part
    EXPECT_EQ(c.s.status, STATUS_OK);
    // After the closing delimiter the receive was finished.
    auto got = contents(c.s.mime_list);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].second, "two");
    // Asking again after the end is harmless: it gives 0 and reads nothing more.
    EXPECT_EQ(soap_check_mime_attachments(&c.s), 0);
    c.s.input_mode &= ~static_cast<uint32_t>(MODE_MIME_LATER);
}

TEST_F(MimeTest, StreamedPartsAreSentFromTheApplication) {
    struct Case {
        const char *name;
        size_t size;          // announced
        size_t short_by;      // the source ends early
        uint32_t mode;        // transfer kind and MODE_NO_HTTP
        std::string content;  // expected between headers and closing
        int status;
    };
    const std::string text = io_test::pattern(2500);
    // A size of 0 means unknown. Without HTTP nobody needs the length, so all 2500 bytes are sent;
    // in buffered mode with HTTP the length would have to be announced, so the part goes out with
    // its headers and no content. A source that ends 10 bytes short of its announced size fails
    // with STATUS_EOF.
    const Case cases[] = {
        {"known size", text.size(), 0, MODE_XFER_BUFFERED, text, STATUS_OK},
        {"source ends early", text.size(), 10, MODE_XFER_BUFFERED, "", STATUS_EOF},
        {"unknown size without HTTP", 0, 0, MODE_NO_HTTP | MODE_XFER_BUFFERED, text, STATUS_OK},
        {"unknown size, length needed", 0, 0, MODE_XFER_BUFFERED, "", STATUS_OK},
    };
    Streams st;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Source src;
        src.text = text;
        src.short_by = k.short_by;
        src.piece = 700;
        stream_hooks(&c.s, &st, true, false);
        c.wire.sent.clear();
        soap_set_mime(&c.s, "B", nullptr);
        // The data pointer is the address of the Source, a handle for the send hooks, not content.
        // It must stay valid until soap_putmime has returned.
        ASSERT_EQ(soap_set_mime_attachment(&c.s, reinterpret_cast<char *>(&src), k.size, 0,
                                           nullptr, "<s>", nullptr, nullptr),
                  0);
        c.s.active_mode = MODE_MIME | k.mode;
        EXPECT_EQ(soap_putmime(&c.s), k.status);
        // Output may still sit in the buffer; it has to be flushed before the wire is compared.
        EXPECT_EQ(soap_flush(&c.s), STATUS_OK);
        // The source is closed in every case, including the one that ends early and the one whose
        // content is not sent.
        EXPECT_TRUE(src.closed);
        if (k.status == STATUS_OK) {
            EXPECT_EQ(c.wire.sent,
                      "\r\n--B\r\nContent-ID: <s>\r\n\r\n" + k.content + "\r\n--B--");
        }
        soap_end(&c.s);
    }
    // A source that fails to open stops the message.
    st.open_failures = 1;
    Source src;
    soap_set_mime(&c.s, "B", nullptr);
    ASSERT_EQ(soap_set_mime_attachment(&c.s, reinterpret_cast<char *>(&src), 1, 0, nullptr,
                                       nullptr, nullptr, nullptr),
              0);
    c.s.active_mode = MODE_MIME;
    EXPECT_EQ(soap_putmime(&c.s), STATUS_USER_ERROR);
    // stream_hooks works on the context's settings, so user_data is pointed back at the wire and
    // both the MIME and DIME send hooks are cleared.
    c.s.user_data = &c.wire;
    c.s.mime_send_open_hook = nullptr;
    c.s.mime_send_read_hook = nullptr;
    c.s.mime_send_close_hook = nullptr;
    c.s.dime_send_open_hook = nullptr;
    c.s.dime_send_read_hook = nullptr;
    c.s.dime_send_close_hook = nullptr;
}

TEST_F(MimeTest, LengthIsNeededUnlessChunkedStoredOrWithoutHttp) {
    const std::pair<uint32_t, bool> cases[] = {
        {MODE_XFER_DIRECT, false},  {MODE_XFER_BUFFERED, false},
        {MODE_XFER_CHUNKED, true},  {MODE_XFER_STORED, true},
        {MODE_NO_HTTP | MODE_XFER_BUFFERED, true},
    };
    for (auto k : cases) {
        c.s.active_mode = k.first;
        // MODE_XFER_BUFFERED alone gives false and turns true once MODE_NO_HTTP is added. That is
        // the same pair of modes that decides whether content of unknown size is sent in
        // StreamedPartsAreSentFromTheApplication.
        EXPECT_EQ(quillon::stream_without_length(&c.s), k.second) << k.first;
    }
}

TEST_F(MimeTest, ContentIdsMatchReferences) {
    struct Case {
        const char *reference, *content_id;
        int match;
    };
    // As with strcmp, 0 means a match. The "cid:" prefix and the angle brackets are optional, and
    // escapes in the reference are decoded, so "cid:%61b%63" equals abc. An escape cut short, such
    // as "%" or "%4", is compared as it stands. A lone "<" counts as an empty id, and null on
    // either side never matches.
    const Case cases[] = {
        {"cid:abc", "<abc>", 0},
        {"abc", "<abc>", 0},
        {"cid:abc", "abc", 0},
        {"<abc>", "<abc>", 0},
        {"cid:%61b%63", "<abc>", 0},
        {"cid:ab", "<abc>", 1},
        {"cid:abcd", "<abc>", 1},
        {"cid:abc", "<abd>", 1},
        {nullptr, "<abc>", 1},
        {"cid:abc", nullptr, 1},
        {"", "<", 0},
        {"cid:x", "<", 1},
        {"cid:", "<>", 0},
        {"cid:%", "<%>", 0},
        {"cid:%4", "<%4>", 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << (k.reference ? k.reference : "(null)") << " "
                                        << (k.content_id ? k.content_id : "(null)"));
        EXPECT_EQ(soap_match_cid(&c.s, k.reference, k.content_id), k.match);
    }
}

TEST_F(MimeTest, QueuingFailsCleanlyWithoutMemory) {
    char data[] = "x";
    for_each_allocation_failure([&](long) {
        soap_set_mime(&c.s, "B", "<s>");
        // Reset after soap_set_mime so that the check below concerns the attachment call alone.
        c.s.status = STATUS_OK;
        int r = soap_set_mime_attachment(&c.s, data, 1, 3, "t", "<i>", "l", "d");
        // The result of soap_set_mime is not looked at; its failure shows as a missing boundary or
        // start id. The attachment call reports lack of memory through its return value and leaves
        // the context's status as it was.
        bool failed = r == STATUS_OUT_OF_MEMORY || !c.s.mime_boundary || !c.s.mime_start;
        EXPECT_TRUE(r == STATUS_OK || r == STATUS_OUT_OF_MEMORY);
        EXPECT_EQ(c.s.status, STATUS_OK) << "status untouched";
        soap_end(&c.s);
        return failed;
    });
}

}  // namespace

namespace {

using MimeLimitTest = MimeTest;

TEST_F(MimeLimitTest, PartsHonourTheMessageSizeLimit) {
    for (bool streamed : {false, true}) {
        SCOPED_TRACE(streamed);
        Streams st;
        if (streamed) stream_hooks(&c.s, &st, false, true);
        // The limit lies between the short root part and the 20,000 bytes of the second one.
        // Starting therefore succeeds and the error comes from soap_end_recv, whether the content
        // is kept in memory or handed to a sink.
        c.s.max_message_size = 10000;
        std::string text = "--B\r\n\r\nroot\r\n--B\r\n\r\n" + std::string(20000, 'x') + "\r\n--B--";
        ASSERT_EQ(start(text), STATUS_OK);
        EXPECT_EQ(soap_end_recv(&c.s), STATUS_MESSAGE_TOO_LARGE);
        soap_end(&c.s);
        c.s.mime_recv_open_hook = nullptr;
    }
    c.s.max_message_size = 0;
}

TEST(GrowingContentTest, CapacityStaysWithinSixteenTimesWhatCame) {
    // Content whose greatest length is far above what comes (a MIME part
    // bounded by the rest of the body): every step holds at most sixteen
    // times the bytes that arrived, four before the jump to the whole length.
    struct soap s;
    // With pieces of 997 bytes the three lengths give 1604 appends, one append and none. In the
    // last case finish must still return a buffer, for content of size 0.
    for (size_t expected : {size_t(1600000), size_t(1000), size_t(7)}) {
        quillon::GrowingContent g;
        g.expected = expected;
        std::string piece(997, 'x');
        size_t total = 0;
        while (total + piece.size() <= expected) {
            ASSERT_EQ(g.append(&s, piece.data(), piece.size()), STATUS_OK);
            total += piece.size();
            // For 1,600,000 the change comes at 100,000 bytes. After 100 pieces 99,700 have
            // arrived and the bound is four times that; after 101 it is sixteen times 100,697, or
            // 1,611,152, just enough to allow a buffer of the whole expected length.
            EXPECT_LE(g.capacity, (total < expected / 16 ? 4 : 16) * total)
                << expected << " " << total;
        }
        ASSERT_NE(g.finish(&s), nullptr);
        EXPECT_EQ(g.size, total);
        soap_end(&s);
    }
}

}  // namespace
