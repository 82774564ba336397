// Whole messages with attachments: the envelope as the first DIME record or
// the root MIME part, body values sent as attachments and joined to their
// elements again on the other side, the announced length, and the order of
// the attachments.
#include <string>

#include "attach_fixture.h"
#include "attachments/attachments_internal.h"
#include "envelope/envelope_internal.h"
#include "message/message_internal.h"
#include "io_fixture.h"

namespace {

using namespace attach_test;

// Two contexts play the two ends of an exchange: a test takes the bytes from sender.wire.sent and
// gives them to receiver.feed, so both messages pass through the real writer and reader.
class AttachExchangeTest : public LeakCheck {
protected:
    // soap_end and soap_done run on both contexts before the base TearDown, so what the contexts
    // hold has been given back by the time LeakCheck finishes. Tests that stop at a failed ASSERT,
    // or that leave out soap_end, rely on this too.
    void TearDown() override {
        for (struct soap *s : {&sender.s, &receiver.s}) {
            soap_end(s);
            soap_done(s);
        }
        LeakCheck::TearDown();
    }
    // Assigns the modes whole instead of adding bits, so a flag set by the previous case, such as
    // MODE_XFER_BUFFERED, is gone after the call. Only the output side is told the attachment
    // format; the reader has to recognise DIME or MIME from the bytes it is fed.
    void speak(int version, uint32_t mode) {
        for (WiredContext *w : {&sender, &receiver}) {
            w->s.namespace_table = namespaces(version);
            w->s.output_mode = MODE_NO_HTTP | mode;
            w->s.input_mode = MODE_NO_HTTP;
            w->s.soap_version = static_cast<int16_t>(version);
            // A DIME message received or sent last would make the next
            // answer DIME too.
            w->s.active_mode = 0;
        }
    }
    WiredContext sender, receiver;
};

TEST_F(AttachExchangeTest, BodyValuesTravelAsAttachmentsAndFindTheirElements) {
    struct Case {
        const char *name;
        int version;
        uint32_t mode;
        // Picks both the wire checks and the way recv_upload reads ex:file: an xop:Include child
        // when true, an href attribute when false.
        bool xop;
    };
    const Case cases[] = {
        {"DIME, SOAP 1.1", 1, MODE_DIME, false},
        {"DIME, SOAP 1.2", 2, MODE_DIME, false},
        {"MTOM, SOAP 1.1", 1, MODE_DIME | MODE_MTOM, true},
        {"MTOM, SOAP 1.2", 2, MODE_DIME | MODE_MTOM, true},
    };
    std::string content = io_test::pattern(70000);
    // A MIME delimiter starts with CR LF, so this pair inside the content makes the reader begin a
    // match that then fails. Both bytes must still come out in the received data.
    content[100] = '\r';
    content[101] = '\n';
    for (const Case &k : cases) {
        for (bool bytewise : {false, true}) {
            SCOPED_TRACE(testing::Message() << k.name << (bytewise ? " bytewise" : ""));
            speak(k.version, k.mode);
            Blob file = {&content[0], {static_cast<int32_t>(content.size())}};
            // The capture is emptied for each round because the checks below look at fixed offsets
            // from the start of the message.
            sender.wire.sent.clear();
            ASSERT_EQ(send_upload(&sender.s, &file), STATUS_OK);
            const std::string &wire = sender.wire.sent;
            if (k.xop) {
                // No boundary was set here, so the one seen is the library's own: the delimiter's
                // two dashes followed by a boundary that begins with "==".
                EXPECT_EQ(wire.substr(0, 4), "--==");
                EXPECT_NE(wire.find("<xop:Include href=\"cid:file-1\"/>"), std::string::npos);
                EXPECT_NE(wire.find("Content-ID: <file-1>\r\n"), std::string::npos);
                EXPECT_NE(wire.find("Content-Transfer-Encoding: binary"), std::string::npos);
            } else {
                // 0x0C is DIME version 1 (0x08) with the message-begin bit (0x04). The message-end
                // bit (0x02) is clear because the attachment's record follows the envelope.
                EXPECT_EQ(static_cast<unsigned char>(wire[0]), 0x0C);
                EXPECT_NE(wire.find("<ex:file href=\"cid:file-1\"/>"), std::string::npos);
            }
            receiver.feed(wire, bytewise);
            Received got;
            ASSERT_EQ(recv_upload(&receiver.s, &got, k.xop), STATUS_OK) << wire.substr(0, 600);
            ASSERT_NE(got.data, nullptr);
            // Built from pointer and size, since the content is binary and may not be treated as a
            // C string. Comparing inside EXPECT_TRUE keeps a mismatch from printing 70000 bytes.
            EXPECT_TRUE(std::string(reinterpret_cast<char *>(got.data), got.size) == content);
            EXPECT_STREQ(got.type, "application/octet-stream");
            // The entry for an xop:Include leaves the list once its part has arrived; the list
            // stays non-empty when a reference finds no part, as
            // UnansweredReferencesStayAsTheyWere shows.
            EXPECT_EQ(receiver.s.xop_list, nullptr);
            soap_end(&sender.s);
            soap_end(&receiver.s);
        }
    }
}

TEST_F(AttachExchangeTest, SoapRecordIsPaddedAndDescribed) {
    speak(1, MODE_DIME);
    Blob file = {nullptr, {0}};
    sender.wire.sent.clear();
    // Without attachments: one record with MB and ME.
    ASSERT_EQ(soap_begin_count(&sender.s), STATUS_OK);
    // The message is written twice, once counted and once sent. Both passes must write the same
    // 101 characters, or the size compared below would differ for reasons unrelated to DIME.
    ASSERT_EQ(soap_envelope_begin_out(&sender.s), STATUS_OK);
    ASSERT_EQ(soap_send(&sender.s, std::string(101 - 0, 'x').c_str()), STATUS_OK);
    ASSERT_EQ(soap_envelope_end_out(&sender.s), STATUS_OK);
    (void)file;
    // The flags and the type format share this value: 0x20 is format 2, an absolute URI, and 0x06
    // is message begin plus message end. On the wire they are split into byte 0 (0x08 + 0x06 =
    // 0x0E) and byte 1 (0x20).
    EXPECT_EQ(sender.s.dime_flags, 0x26);
    ASSERT_EQ(soap_end_count(&sender.s), STATUS_OK);
    size_t counted = quillon::message_content_length(&sender.s);
    ASSERT_EQ(soap_begin_send(&sender.s), STATUS_OK);
    ASSERT_EQ(soap_envelope_begin_out(&sender.s), STATUS_OK);
    ASSERT_EQ(soap_send(&sender.s, std::string(101, 'x').c_str()), STATUS_OK);
    ASSERT_EQ(soap_envelope_end_out(&sender.s), STATUS_OK);
    ASSERT_EQ(soap_end_send(&sender.s), STATUS_OK);
    const std::string &wire = sender.wire.sent;
    EXPECT_EQ(wire.size(), counted);
    EXPECT_EQ(static_cast<unsigned char>(wire[0]), 0x0E);
    EXPECT_EQ(static_cast<unsigned char>(wire[1]), 0x20);
    // The data length is a big-endian 32-bit field in bytes 8 to 11. Reading the low two bytes is
    // enough while the envelope stays below 65536 bytes, which it does with 101 characters of
    // content.
    size_t envelope_length =
        (static_cast<unsigned char>(wire[10]) << 8) | static_cast<unsigned char>(wire[11]);
    // The type length takes bytes 6 and 7; the low byte alone holds it for a URI shorter than 256
    // characters.
    size_t type_length = static_cast<unsigned char>(wire[7]);
    EXPECT_EQ(static_cast<unsigned char>(wire[5]), 7u);
    // The id is 7 bytes and gets one zero byte of padding. The explicit length 8 keeps that zero
    // in the expected string, which would otherwise end at it. The id standing right at offset 12
    // also shows that no options precede it.
    EXPECT_EQ(wire.substr(12, 8), std::string("cid:id0\0", 8));
    EXPECT_EQ(wire.substr(20, type_length), quillon::soap11_envelope_uri);
    // Header, id, type, then the record padded with zero bytes to a
    // multiple of 4.
    size_t pad = (4 - envelope_length % 4) % 4;
    // 20 is the 12-byte header plus the padded id. The type is rounded up in the same way: 41
    // bytes become (41 + 3) & ~3 = 44.
    EXPECT_EQ(wire.size(), 20 + ((type_length + 3) & ~3u) + envelope_length + pad);
    EXPECT_EQ(wire.substr(wire.size() - pad), std::string(pad, '\0'));
}

TEST_F(AttachExchangeTest, AnnouncedLengthCoversTheAttachments) {
    // Counted messages (not chunked, with HTTP framing left out by the
    // capture) must announce exactly the bytes sent.
    struct Case {
        const char *name;
        uint32_t mode;
    };
    const Case cases[] = {{"DIME", MODE_DIME}, {"MTOM", MODE_DIME | MODE_MTOM}};
    std::string content = io_test::pattern(1234), extra = "queued by the application";
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        speak(2, k.mode);
        // Undoes the MODE_NO_HTTP that speak has just set and asks for a buffered transfer, so
        // that soap_begin_count really enters a counting pass. The next round's speak restores the
        // plain mode.
        sender.s.output_mode &= ~static_cast<uint32_t>(MODE_NO_HTTP);
        sender.s.output_mode |= MODE_XFER_BUFFERED;
        // The application's attachment is queued before soap_begin_count, so the count has to
        // include it as well as the body's. MIME takes the id in angle brackets, DIME takes it
        // bare.
        if (k.mode & MODE_MTOM) {
            soap_set_mime(&sender.s, nullptr, nullptr);
            ASSERT_EQ(soap_set_mime_attachment(&sender.s, &extra[0], extra.size(), 2, "text/plain",
                                               "<app>", "where", "what"),
                      0);
        } else {
            soap_set_dime(&sender.s);
            ASSERT_EQ(soap_set_dime_attachment(&sender.s, &extra[0], extra.size(), "text/plain",
                                               "app", 3, "opt"),
                      0);
        }
        Blob file = {&content[0], {static_cast<int32_t>(content.size())}};
        sender.wire.sent.clear();
        size_t announced = 0;
        ASSERT_EQ(soap_begin_count(&sender.s), STATUS_OK);
        ASSERT_TRUE(sender.s.active_mode & MODE_COUNTING);
        // The two passes are spelled out instead of calling send_upload because the announced
        // length has to be read between them. Both calls take the same id and type, as these bytes
        // are part of the length.
        ASSERT_EQ(write_upload(&sender.s, &file, "cid:file-1", "application/x"), STATUS_OK);
        ASSERT_EQ(soap_end_count(&sender.s), STATUS_OK);
        announced = quillon::message_content_length(&sender.s);
        ASSERT_EQ(soap_begin_send(&sender.s), STATUS_OK);
        ASSERT_EQ(write_upload(&sender.s, &file, "cid:file-1", "application/x"), STATUS_OK);
        ASSERT_EQ(soap_end_send(&sender.s), STATUS_OK);
        EXPECT_EQ(sender.wire.sent.size(), announced);
        // A DIME body's attachment goes before the application's; MIME
        // parts keep the order they were queued in.
        size_t body = sender.wire.sent.find(content.substr(0, 40));
        size_t app = sender.wire.sent.find(extra);
        ASSERT_NE(body, std::string::npos);
        ASSERT_NE(app, std::string::npos);
        bool mtom = (k.mode & MODE_MTOM) != 0;
        EXPECT_EQ(body < app, !mtom);
        // And the receiver finds both.
        receiver.feed(sender.wire.sent);
        Received got;
        ASSERT_EQ(recv_upload(&receiver.s, &got, (k.mode & MODE_MTOM) != 0), STATUS_OK);
        EXPECT_EQ(got.size, static_cast<int>(content.size()));
        auto list = contents((k.mode & MODE_MTOM) ? receiver.s.mime_list : receiver.s.dime_list);
        // At least two entries are needed before indexing from the end; with fewer, list.size() -
        // 2 would wrap around.
        ASSERT_GE(list.size(), 2u);
        // Indexing from the end works whether or not the envelope's own part heads the list. With
        // MTOM the application's part was queued first and the body's file comes last, so it is
        // the last but one; with DIME it is the last.
        EXPECT_EQ(list[mtom ? list.size() - 2 : list.size() - 1].second, extra);
        soap_end(&sender.s);
        soap_end(&receiver.s);
    }
}

TEST_F(AttachExchangeTest, UnansweredReferencesStayAsTheyWere) {
    // An xop:Include naming a part that does not exist: no status, the
    // reference text as id, no data.
    speak(1, 0);
    // Written by hand because write_upload cannot produce a dangling reference. The message does
    // carry a second part, but its id is "other", so the reader has a candidate that it must not
    // join to "missing".
    std::string text =
        "--B\r\nContent-Type: text/xml\r\n\r\n" +
        envelope_test::envelope(envelope_test::kEnv11,
                                "<ex:upload><ex:file><xop:Include "
                                "xmlns:xop=\"http://www.w3.org/2004/08/xop/include\" "
                                "href=\"cid:missing\"/></ex:file></ex:upload>") +
        "\r\n--B\r\nContent-ID: <other>\r\n\r\nzz\r\n--B--";
    receiver.feed(text);
    Received got;
    ASSERT_EQ(recv_upload(&receiver.s, &got, true), STATUS_OK);
    EXPECT_EQ(got.data, nullptr);
    EXPECT_EQ(got.size, 0);
    // The id keeps its "cid:" prefix, the text exactly as it stood in the href, so an application
    // can still tell which part was wanted.
    EXPECT_STREQ(got.id, "cid:missing");
    EXPECT_NE(receiver.s.xop_list, nullptr);
}

TEST_F(AttachExchangeTest, SeveralReferencesResolveToOnePart) {
    speak(1, 0);
    std::string body =
        "<ex:upload><ex:file href=\"cid:shared\"/></ex:upload>";
    std::string text = "--B\r\nContent-Type: text/xml\r\n\r\n" +
                       envelope_test::envelope(envelope_test::kEnv11, body) +
                       "\r\n--B\r\nContent-ID: <shared>\r\nContent-Description: d\r\n\r\nzz"
                       "\r\n--B--";
    receiver.feed(text);
    Received first, second;
    ASSERT_EQ(soap_begin_recv(&receiver.s), STATUS_OK);
    // The envelope is not parsed in this test. The reference is put straight into href_buffer,
    // where soap_dime_forward looks for it, and both calls below use the same text.
    strcpy(receiver.s.href_buffer, "cid:shared");
    ASSERT_EQ(soap_dime_forward(&receiver.s, &first.data, &first.size, &first.id, &first.type,
                                &first.options),
              STATUS_OK);
    ASSERT_EQ(soap_dime_forward(&receiver.s, &second.data, &second.size, &second.id,
                                &second.type, &second.options),
              STATUS_OK);
    // Nothing was parsed, so no character read ahead may be left over for soap_end_recv. That call
    // has to pass the unread root part to reach the attachment.
    receiver.s.lookahead = 0;
    ASSERT_EQ(soap_end_recv(&receiver.s), STATUS_OK);
    // The results are looked at only after soap_end_recv: the attachment follows the envelope on
    // the wire, so its data is not known when the references are registered. Both variables
    // therefore have to outlive that call.
    for (Received *r : {&first, &second}) {
        ASSERT_NE(r->data, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(r->data), r->size), "zz");
        // For a MIME part the options output carries the Content-Description header.
        EXPECT_STREQ(r->options, "d");
    }
}

TEST_F(AttachExchangeTest, StreamedAttachmentsTravelBothWays) {
    // The application's own attachment goes from its source through the
    // wire into a sink on the other side, for DIME and for MIME.
    for (uint32_t mode : {static_cast<uint32_t>(MODE_DIME), static_cast<uint32_t>(MODE_MIME)}) {
        SCOPED_TRACE(mode);
        speak(1, mode);
        Streams out, in;
        // The open hooks hand out the address of an element in this vector. Without reserved room
        // a later emplace_back could move the elements and leave the library with a dead handle.
        in.sinks.reserve(8);
        Source src;
        src.text = io_test::pattern(200000);
        // read_source gives at most 333 bytes a call, however large the buffer. If each call has
        // room for that many, 200000 bytes take 600 full pieces and a last one of 200.
        src.piece = 333;
        stream_hooks(&sender.s, &out, true, false);
        if (mode == MODE_DIME) {
            soap_set_dime(&sender.s);
            // The Source's address stands in the place of the data. open_source returns it
            // unchanged as the handle for read_source and close_source, and the size is given as
            // 0, so the length comes from what the source delivers.
            ASSERT_EQ(soap_set_dime_attachment(&sender.s, reinterpret_cast<char *>(&src), 0,
                                               "t", "streamed", 0, nullptr),
                      0);
        } else {
            soap_set_mime(&sender.s, nullptr, "<root>");
            ASSERT_EQ(soap_set_mime_attachment(&sender.s, reinterpret_cast<char *>(&src), 0, 3,
                                               "t", "<streamed>", nullptr, nullptr),
                      0);
        }
        sender.wire.sent.clear();
        // With null data write_upload leaves out ex:file, so the queued attachment is the only one
        // in the message.
        Blob none = {nullptr, {0}};
        ASSERT_EQ(send_upload(&sender.s, &none, nullptr, nullptr), STATUS_OK);
        EXPECT_TRUE(src.closed);

        // The hooks below capture nothing, so they reach the sinks through a static. It is
        // assigned separately from its declaration because a static's initializer runs once, while
        // each round has its own `in`.
        static Streams *current;
        current = &in;
        receiver.s.dime_recv_open_hook = [](struct soap *, const char *id, const char *,
                                            const char *) -> void * {
            current->sinks.emplace_back();
            current->sinks.back().id = id;
            return &current->sinks.back();
        };
        receiver.s.mime_recv_open_hook = [](struct soap *, void *, const char *id, const char *,
                                            const char *, int) -> void * {
            current->sinks.emplace_back();
            current->sinks.back().id = id;
            return &current->sinks.back();
        };
        receiver.s.dime_recv_write_hook = receiver.s.mime_recv_write_hook = write_sink;
        receiver.s.dime_recv_close_hook = receiver.s.mime_recv_close_hook = close_sink;
        receiver.feed(sender.wire.sent, false);
        ASSERT_EQ(soap_begin_recv(&receiver.s), STATUS_OK);
        ASSERT_EQ(soap_envelope_begin_in(&receiver.s), STATUS_OK) << sender.wire.sent.substr(0, 400);
        ASSERT_EQ(soap_recv_header(&receiver.s), STATUS_OK);
        ASSERT_EQ(soap_body_begin_in(&receiver.s), STATUS_OK);
        // Skips the empty ex:upload. The steps of recv_upload are written out here because that
        // function would insist on an ex:file element.
        ASSERT_EQ(soap_ignore_element(&receiver.s), STATUS_OK);
        ASSERT_EQ(soap_body_end_in(&receiver.s), STATUS_OK);
        ASSERT_EQ(soap_envelope_end_in(&receiver.s), STATUS_OK);
        ASSERT_EQ(soap_end_recv(&receiver.s), STATUS_OK);
        // Exactly one sink shows that the envelope's record or root part is not offered to the
        // open hooks.
        ASSERT_EQ(in.sinks.size(), 1u);
        EXPECT_TRUE(in.sinks[0].bytes == src.text) << in.sinks[0].bytes.size();
        EXPECT_TRUE(in.sinks[0].closed);
        soap_end(&sender.s);
        soap_end(&receiver.s);
        // Source, sinks and Streams end with this round, so the open hooks are removed before a
        // later message could reach for them.
        for (struct soap *s : {&sender.s, &receiver.s}) {
            s->dime_send_open_hook = nullptr;
            s->mime_send_open_hook = nullptr;
            s->dime_recv_open_hook = nullptr;
            s->mime_recv_open_hook = nullptr;
        }
    }
}

TEST_F(AttachExchangeTest, SendingFailsCleanlyWithoutMemory) {
    std::string content = io_test::pattern(5000);
    for (uint32_t mode : {static_cast<uint32_t>(MODE_DIME),
                          static_cast<uint32_t>(MODE_DIME | MODE_MTOM)}) {
        SCOPED_TRACE(mode);
        speak(2, mode);
        // The callback's result tells whether this run failed. soap_end runs either way, so the
        // next run does not start with the remains of a half-built message.
        for_each_allocation_failure([&](long) {
            Blob file = {&content[0], {static_cast<int32_t>(content.size())}};
            sender.wire.sent.clear();
            int r = send_upload(&sender.s, &file);
            EXPECT_TRUE(r == STATUS_OK || r == STATUS_OUT_OF_MEMORY) << r;
            soap_end(&sender.s);
            return r != STATUS_OK;
        });
        // The bytes for the receiving half come from one send made outside the failure loop, so
        // they are known to be a complete message.
        std::string wire;
        {
            Blob file = {&content[0], {static_cast<int32_t>(content.size())}};
            sender.wire.sent.clear();
            ASSERT_EQ(send_upload(&sender.s, &file), STATUS_OK);
            wire = sender.wire.sent;
            soap_end(&sender.s);
        }
        for_each_allocation_failure([&](long) {
            // The whole message is fed again for each run, since a failed run may stop anywhere in
            // it.
            receiver.feed(wire);
            Received got;
            int r = recv_upload(&receiver.s, &got, (mode & MODE_MTOM) != 0);
            // The envelope reader reports any failure to read the envelope's
            // start as a version mismatch.
            EXPECT_TRUE(r == STATUS_OK || r == STATUS_OUT_OF_MEMORY ||
                        r == STATUS_VERSION_MISMATCH)
                << r;
            soap_end(&receiver.s);
            return r != STATUS_OK;
        });
    }
}

TEST_F(AttachExchangeTest, BoundaryFoundInTheEnvelopeIsReplaced) {
    // The application's boundary, written as a delimiter inside the envelope
    // (literal XML with a CR LF), would end the root part early: the counted
    // message gets another one, and the announced length follows.
    struct Case {
        const char *name;
        const char *boundary;
        bool in_envelope;
        size_t length;  // of the boundary used
    };
    // Both 22s are the length of "application-boundary-1" and its sibling; a replacement of that
    // boundary keeps the length. "short-b" has 7 characters, and its replacement has 64.
    const Case cases[] = {
        {"long one, rewritten in place", "application-boundary-1", true, 22},
        {"short one, made anew", "short-b", true, 64},
        {"not in the envelope, kept", "application-boundary-2", false, 22},
    };
    std::string extra = "queued by the application";
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        speak(1, 0);
        sender.s.output_mode &= ~static_cast<uint32_t>(MODE_NO_HTTP);
        sender.s.output_mode |= MODE_XFER_BUFFERED;
        soap_set_mime(&sender.s, k.boundary, "<root>");
        ASSERT_EQ(soap_set_mime_attachment(&sender.s, &extra[0], extra.size(), 3, "text/plain",
                                           "<app>", nullptr, nullptr),
                  0);
        // The third case still holds CR LF and two dashes, but followed by "other", so a
        // delimiter's beginning alone must not cost the application its boundary.
        std::string literal = std::string("<ex:note>a\r\n--") +
                              (k.in_envelope ? k.boundary : "other") + "</ex:note>";
        struct soap *s = &sender.s;
        // Returns false when every step succeeded. It writes the same literal in both passes, so
        // the delimiter found while counting is also there when sending.
        auto write = [&] {
            return soap_envelope_begin_out(s) || soap_body_begin_out(s) ||
                   soap_send(s, literal.c_str()) || soap_body_end_out(s) ||
                   soap_envelope_end_out(s);
        };
        sender.wire.sent.clear();
        ASSERT_EQ(soap_begin_count(s), STATUS_OK);
        ASSERT_TRUE(s->active_mode & MODE_COUNTING);
        ASSERT_FALSE(write());
        ASSERT_EQ(soap_end_count(s), STATUS_OK);
        size_t announced = s->byte_count;
        ASSERT_EQ(soap_begin_send(s), STATUS_OK);
        ASSERT_FALSE(write());
        ASSERT_EQ(soap_end_send(s), STATUS_OK);
        const std::string &wire = sender.wire.sent;
        EXPECT_EQ(wire.size(), announced);
        // The message opens with two dashes, the boundary and CR LF. With the CR LF found at
        // offset 24, substr(2, 22) is the boundary.
        std::string used = wire.substr(2, wire.find("\r\n") - 2);
        EXPECT_EQ(used.size(), k.length);
        EXPECT_EQ(used == k.boundary, !k.in_envelope);
        // The first delimiter after the root part's header is the part's.
        size_t root = wire.find("\r\n\r\n");
        // Searching from the blank line after the root part's header, the first delimiter must be
        // the one that opens the text/plain part. Had the old boundary stayed, the search would
        // stop inside the note instead.
        EXPECT_EQ(wire.find("\r\n--" + used, root),
                  wire.find("\r\n--" + used + "\r\nContent-Type: text/plain"));
        // The envelope goes out unchanged; it is the boundary that gives way.
        EXPECT_NE(wire.find(literal), std::string::npos);
        soap_end(s);
    }
}

TEST_F(AttachExchangeTest, ContextsCountedTogetherWatchTheirOwnEnvelopes) {
    // Two contexts count their messages on one thread, interleaved: each
    // watches its own root part, so only the one whose envelope carries the
    // delimiter gets another boundary.
    speak(1, 0);
    std::string extra = "queued by the application";
    // The receiver serves as a second sender here, and nothing is fed to it.
    struct soap *a = &sender.s, *b = &receiver.s;
    const std::string delimiter = "<ex:note>a\r\n--application-boundary-1</ex:note>";
    const std::string plain = "<ex:note>nothing</ex:note>";
    for (struct soap *s : {a, b}) {
        s->output_mode = MODE_XFER_BUFFERED;
        soap_set_mime(s, "application-boundary-1", "<root>");
        ASSERT_EQ(soap_set_mime_attachment(s, &extra[0], extra.size(), 3, "text/plain", "<app>",
                                           nullptr, nullptr),
                  0);
    }
    auto write = [](struct soap *s, const std::string &literal) {
        return soap_envelope_begin_out(s) || soap_body_begin_out(s) ||
               soap_send(s, literal.c_str()) || soap_body_end_out(s) || soap_envelope_end_out(s);
    };
    // Both counts are open before either envelope is written, and they are closed in the reverse
    // order. If the watch were shared, starting b's count would disturb a's, and a's delimiter
    // could be charged to b.
    ASSERT_EQ(soap_begin_count(a), STATUS_OK);
    ASSERT_EQ(soap_begin_count(b), STATUS_OK);
    ASSERT_FALSE(write(a, delimiter));
    ASSERT_FALSE(write(b, plain));
    ASSERT_EQ(soap_end_count(b), STATUS_OK);
    ASSERT_EQ(soap_end_count(a), STATUS_OK);
    // The boundary is settled by the end of the count, so no send pass is needed to see the
    // outcome.
    EXPECT_STRNE(a->mime_boundary, "application-boundary-1");
    EXPECT_STREQ(b->mime_boundary, "application-boundary-1");
    soap_end(a);
    soap_end(b);
}

}  // namespace
