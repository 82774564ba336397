// DIME records: headers and padding on the wire, queued and streamed
// attachments, chunked records both ways, and hostile record sequences.
#include <chrono>
#include <string>

#include "attach_fixture.h"
#include "attachments/attachments_internal.h"
#include "attachments/dime_internal.h"
#include "io_fixture.h"

namespace {

using namespace attach_test;

// Writes and reads DIME messages and compares records, attachments, statuses and memory use.
// Output goes from soap_set_dime_attachment through put, which returns the bytes sent; input goes
// through receive, whose attachments then stand in dime_list. All tests work on the one context c,
// so soap_end has to follow each message before the next is read. Streamed attachments use hooks
// that point to objects local to a test, and these hooks are cleared before the test ends.
class DimeTest : public LeakCheck {
protected:
    // The context must release its memory before the base class finishes its own work, so the
    // order of these calls matters.
    void TearDown() override {
        soap_end(&c.s);
        soap_done(&c.s);
        LeakCheck::TearDown();
    }
    std::string put() {
        c.wire.sent.clear();
        // soap_putdime is called here without soap_begin_send, so the mode for this output has to
        // be put in place by hand.
        c.s.active_mode = c.s.output_mode;
        EXPECT_EQ(soap_putdime(&c.s), STATUS_OK);
        // The bytes may still be in the output buffer; without the flush the returned text could
        // be incomplete.
        EXPECT_EQ(soap_flush(&c.s), STATUS_OK);
        return c.wire.sent;
    }
    // Reads a DIME message (a SOAP record, then attachments) up to its end.
    int receive(const std::string &text, bool bytewise = false) {
        c.feed(text, bytewise);
        // An error at the start ends the read at once. Cleaning up with soap_end is left to the
        // caller in either case.
        int r = soap_begin_recv(&c.s);
        if (r) return r;
        // The SOAP record's data is not parsed here: it is skipped.
        return soap_end_recv(&c.s);
    }
    WiredContext c;
};

// The first argument holds the record flags: 4 begins the message, 2 ends it and 1 announces a
// further chunk. This record has only the 4, so attachments must follow it.
const std::string kSoapRecord = dime_record(4, 2, "id0", "urn:env", "<e/>");

TEST_F(DimeTest, RecordsAreWrittenWithPaddedFields) {
    char data[] = "hello";
    soap_set_dime(&c.s);
    ASSERT_EQ(soap_set_dime_attachment(&c.s, data, 5, "t", "i", 0, nullptr), 0);
    // The header takes 12 bytes; id and type take 4 each, and the 5 data bytes are padded to 8,
    // which makes 28. The lengths in the header are those without padding.
    EXPECT_EQ(put(), std::string("\x0A\x10\x00\x00\x00\x01\x00\x01\x00\x00\x00\x05"
                                 "i\0\0\0t\0\0\0hello\0\0\0",
                                 28));
    // An option of type 1 and three characters: a field of 4 + 3 bytes.
    soap_set_dime(&c.s);
    ASSERT_EQ(soap_set_dime_attachment(&c.s, data, 4, nullptr, nullptr, 1, "abc"), 0);
    ASSERT_EQ(soap_set_dime_attachment(&c.s, data, 1, "x", "y", 0, nullptr), 0);
    std::string two = put();
    // 12 header bytes, the 7 option bytes padded to 8 and 4 data bytes make 24, so the second
    // record starts at offset 24. Null id and type have length 0 and take no space.
    EXPECT_EQ(two.substr(0, 24), std::string("\x08\x10\x00\x07\x00\x00\x00\x00\x00\x00\x00\x04"
                                             "\x00\x01\x00\x03"
                                             "abc\0hell",
                                             24));
    EXPECT_EQ(static_cast<unsigned char>(two[24]), 0x0A) << "the last record has ME";
    // The length computed in advance must include the headers and all padding, or it would not
    // match what is sent.
    EXPECT_EQ(quillon::attachment_content_length(&c.s), two.size());
}

TEST_F(DimeTest, OverlongFieldsAreRefused) {
    // Longer than 65535, the most that the 16-bit id length in the header can express. Adding the
    // attachment still succeeds; the refusal comes when it is written.
    std::string id(70000, 'i');
    soap_set_dime(&c.s);
    ASSERT_EQ(soap_set_dime_attachment(&c.s, nullptr, 0, nullptr, id.c_str(), 0, nullptr), 0);
    // The mode is set directly because put expects success.
    c.s.active_mode = MODE_DIME;
    EXPECT_EQ(soap_putdime(&c.s), STATUS_DIME_ERROR);
    // An option text is cut so that its block's length fits 16 bits.
    char *block = soap_dime_option(&c.s, 2, id.c_str());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(quillon::dime_options_length(block), 0xFFFFu);
    EXPECT_EQ(soap_dime_option(&c.s, 2, nullptr), nullptr);
}

TEST_F(DimeTest, StreamedRecordsOfUnknownSizeGoInChunks) {
    struct Case {
        size_t length;
        std::vector<size_t> chunks;
    };
    // Chunks hold at most 1024 bytes: 2500 splits into 1024, 1024 and 452. A source of exactly
    // 1024 bytes gives a full chunk and then an empty last one, and an empty source still gives
    // one record.
    const Case cases[] = {
        {2500, {1024, 1024, 452}},
        {1024, {1024, 0}},
        {0, {0}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.length);
        Streams st;
        Source src;
        src.text = io_test::pattern(k.length);
        stream_hooks(&c.s, &st, true, false);
        soap_set_dime(&c.s);
        // With the streaming hooks set, the data pointer is a handle for the source and not text,
        // and the size 0 means that the length is unknown.
        ASSERT_EQ(soap_set_dime_attachment(&c.s, reinterpret_cast<char *>(&src), 0, "ty", "id",
                                           0, nullptr),
                  0);
        c.s.output_mode = MODE_DIME | MODE_NO_HTTP | MODE_XFER_BUFFERED;
        std::string wire = put();
        EXPECT_TRUE(src.closed);
        std::string expected, data = src.text;
        for (size_t i = 0; i < k.chunks.size(); i++) {
            // Only the first chunk carries id, type and type format; the later ones leave them
            // empty and are recognised by their position.
            bool first = i == 0, last = i + 1 == k.chunks.size();
            unsigned flags = (last ? 2 : 1);
            expected += dime_record(flags, first ? 1 : 0, first ? "id" : "", first ? "ty" : "",
                                    data.substr(0, k.chunks[i]));
            // Removes the chunk just used, so the next one again starts at offset 0. For the empty
            // last chunk substr(0, 0) on an empty string is still valid.
            data.erase(0, k.chunks[i]);
        }
        EXPECT_EQ(wire, expected);
        soap_end(&c.s);
    }
    // The same attachment with a length announced goes as one record; a
    // source that ends early fails the send and is closed.
    for (size_t short_by : {0, 1}) {
        Streams st;
        Source src;
        src.text = io_test::pattern(3000);
        src.short_by = short_by;
        // 3000 is not a multiple of 999, so the pieces do not line up with the announced length.
        src.piece = 999;
        stream_hooks(&c.s, &st, true, false);
        soap_set_dime(&c.s);
        ASSERT_EQ(soap_set_dime_attachment(&c.s, reinterpret_cast<char *>(&src), 3000, "ty", "id",
                                           0, nullptr),
                  0);
        c.wire.sent.clear();
        // put cannot be used here, since it expects success and one of the two rounds must fail.
        c.s.active_mode = MODE_DIME | MODE_XFER_BUFFERED;
        EXPECT_EQ(soap_putdime(&c.s), short_by ? STATUS_EOF : STATUS_OK);
        soap_flush(&c.s);
        EXPECT_TRUE(src.closed);
        // A failed send may already have put part of the record on the wire, so only the complete
        // one is compared.
        if (!short_by) {
            EXPECT_EQ(c.wire.sent, dime_record(2, 1, "id", "ty", src.text));
        }
        soap_end(&c.s);
    }
    // The hooks served objects that ended with the loops, so they are removed before TearDown
    // calls soap_end.
    c.s.dime_send_open_hook = nullptr;
    c.s.dime_send_read_hook = nullptr;
    c.s.dime_send_close_hook = nullptr;
}

TEST_F(DimeTest, MessageIsReadWholeOrByteByByte) {
    // The SOAP record carries more than its XML, so the skipping of its data is tested too. Of the
    // rest, the record with flag 0 is complete, while the three with flags 1, 1 and 2 form one
    // attachment, ab + cde + f.
    std::string message = dime_record(4, 2, "id0", "urn:env", "<e/>xyz") +
                          dime_record(0, 1, "a1", "image/png", "12345") +
                          dime_record(1, 1, "c1", "text/plain", "ab", std::string("\x00\x01\x00\x02op", 6)) +
                          dime_record(1, 0, "", "", "cde") + dime_record(2, 0, "", "", "f");
    for (bool bytewise : {false, true}) {
        SCOPED_TRACE(bytewise);
        ASSERT_EQ(receive(message, bytewise), STATUS_OK);
        auto got = contents(c.s.dime_list);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], std::make_pair(std::string("a1"), std::string("12345")));
        // Three chunks make one attachment with the first chunk's fields.
        EXPECT_EQ(got[1], std::make_pair(std::string("c1"), std::string("abcdef")));
        struct attachment_record *chunked = c.s.dime_list->next;
        EXPECT_STREQ(chunked->content_type, "text/plain");
        ASSERT_NE(chunked->dime_options, nullptr);
        // The options begin with a 2-byte type and a 2-byte length, so the text starts at offset
        // 4.
        EXPECT_EQ(std::string(chunked->dime_options + 4, 2), "op");
        // A zero byte follows the data without being counted in size, so text can be used as a C
        // string.
        EXPECT_EQ(chunked->data[chunked->size], '\0');
        // A complete read leaves its result in dime_list and nothing in dime_first. The refusing
        // sink in RecordsAreStreamedToTheApplication shows the other state.
        EXPECT_EQ(c.s.dime_first, nullptr);
        soap_end(&c.s);
    }
}

TEST_F(DimeTest, SoapRecordWithMessageEndHasNoAttachments) {
    // The flags 6 are 4 + 2: the same record begins and ends the message.
    ASSERT_EQ(receive(dime_record(6, 2, "id0", "urn:env", "<e/>")), STATUS_OK);
    EXPECT_EQ(c.s.dime_list, nullptr);
    EXPECT_FALSE(c.s.active_mode & MODE_DIME);
}

TEST_F(DimeTest, ChunkedSoapRecordEndsTheMessageWithItsLastChunk) {
    for (bool bytewise : {false, true}) {
        SCOPED_TRACE(bytewise);
        // The flags 5 are 4 + 1: the SOAP record begins the message and is itself continued. Its
        // last chunk has flag 2, so no attachment follows and the DIME mode must end with it.
        ASSERT_EQ(receive(dime_record(5, 2, "id0", "urn:env", "<e>") + dime_record(2, 0, "", "", "</e>"),
                          bytewise),
                  STATUS_OK);
        EXPECT_EQ(c.s.dime_list, nullptr);
        EXPECT_FALSE(c.s.active_mode & MODE_DIME);
        soap_end(&c.s);
        // A continuation that names an id would feed its fields to the XML.
        EXPECT_EQ(receive(dime_record(5, 2, "id0", "urn:env", "<e>") +
                              dime_record(2, 0, "x", "", "</e>"),
                          bytewise),
                  STATUS_DIME_MISMATCH);
        soap_end(&c.s);
    }
}

// Malformed headers and options give STATUS_DIME_MISMATCH, while input that stops too early gives
// STATUS_EOF. Every sequence is read in both ways, as the status must not depend on how the bytes
// arrive.
TEST_F(DimeTest, BadRecordSequencesEndInAStatus) {
    std::string tail_cut = dime_record(2, 1, "a", "t", "12345678");
    tail_cut.resize(tail_cut.size() - 9);  // data cut short by one byte
    std::string padding_cut = dime_record(2, 1, "a", "t", "12345");
    // Five data bytes are padded with three; taking off two leaves the data whole and the padding
    // incomplete, which still counts as a cut message.
    padding_cut.resize(padding_cut.size() - 2);
    struct Case {
        const char *name;
        std::string records;  // after the SOAP record
        int status;
    };
    // The version stands above the three flag bits of the first byte: 0x0A is version 1 with flag
    // 2, 0x12 is version 2 with the same flag, and 0x10 is version 2 without flags. The last
    // argument of dime_record, where given, replaces the announced data length.
    const Case cases[] = {
        {"version 2", "\x12\x10" + dime_record(2, 1, "a", "t", "x").substr(2), STATUS_DIME_MISMATCH},
        {"huge length with little data", dime_record(2, 1, "a", "t", "xyz", "", 0xFFFFFFFFu),
         STATUS_EOF},
        {"field lengths past the record", std::string("\x0A\x10\xFF\xFF\xFF\xFF\xFF\xFF\0\0\0\1", 12) + "abc",
         STATUS_EOF},
        {"options shorter than their header",
         dime_record(2, 1, "a", "t", "x", std::string("\x00\x01", 2)), STATUS_DIME_MISMATCH},
        {"options longer than their field",
         dime_record(2, 1, "a", "t", "x", std::string("\x00\x01\x00\x09op", 6)),
         STATUS_DIME_MISMATCH},
        {"no last record", dime_record(0, 1, "a", "t", "x"), STATUS_EOF},
        {"chunk never continued", dime_record(1, 1, "a", "t", "x"), STATUS_EOF},
        {"data cut short", tail_cut, STATUS_EOF},
        {"padding cut short", padding_cut, STATUS_EOF},
        {"chunk of another version", dime_record(1, 1, "a", "t", "x") + "\x10" +
                                         dime_record(2, 0, "", "", "y").substr(1),
         STATUS_DIME_MISMATCH},
    };
    for (const Case &k : cases) {
        for (bool bytewise : {false, true}) {
            SCOPED_TRACE(testing::Message() << k.name << (bytewise ? " bytewise" : ""));
            EXPECT_EQ(receive(kSoapRecord + k.records, bytewise), k.status);
            // Releases what the broken message left behind, since the next case uses the same
            // context.
            soap_end(&c.s);
        }
    }
}

TEST_F(DimeTest, MillionTinyChunksStayBounded) {
    std::string message = kSoapRecord + dime_record(1, 1, "a", "t", "x");
    std::string chunk = dime_record(1, 0, "", "", "y");
    // Reserving the room first keeps the test's own string from being moved repeatedly while it
    // grows.
    message.reserve(message.size() + chunk.size() * 1000000);
    for (int i = 0; i < 1000000; i++) message += chunk;
    message += dime_record(2, 0, "", "", "z");
    auto begun = std::chrono::steady_clock::now();
    ASSERT_EQ(receive(message), STATUS_OK);
    // A generous limit: it is there to catch work that grows with the square of the chunk count,
    // not to measure speed.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(20));
    ASSERT_NE(c.s.dime_list, nullptr);
    // One byte from the first record, a million from the chunks and one from the last.
    EXPECT_EQ(c.s.dime_list->size, 1000002u);
    // The pieces grow by kilobytes, not by chunk: fewer than a thousand
    // blocks were live at once.
    EXPECT_LT(tarn_live_blocks(), 1000);
}

TEST_F(DimeTest, AnnouncedLengthCostsNothingBeforeItsBytes) {
    // 4 GiB announced, 100 KiB sent: what was allocated stays near what came.
    std::string data = io_test::pattern(100000);
    // The cut keeps the 12 header bytes, 4 each for the padded id and type, and the 100000 data
    // bytes, so the input ends where the data does.
    std::string message =
        kSoapRecord + dime_record(2, 1, "a", "t", data, "", 0xFFFFFFFFu).substr(0, 12 + 8 + data.size());
    // Taken after the message has been built, so the test's own strings do not count as memory
    // used by the reader.
    long before = tarn_live_bytes();
    tarn_reset_peak();
    c.feed(message);
    c.s.recv_data_hook = [](struct soap *, const char *, size_t) {
        return 0;
    };
    ASSERT_EQ(soap_begin_recv(&c.s), STATUS_OK);
    EXPECT_EQ(soap_end_recv(&c.s), STATUS_EOF);
    // The limit is 1 MiB: ample for the 100000 bytes received, yet far below the 4 GiB announced.
    EXPECT_LT(tarn_peak_bytes() - before, 1 << 20);
    c.s.recv_data_hook = nullptr;
}

TEST_F(DimeTest, RecordsAreStreamedToTheApplication) {
    std::string big = io_test::pattern(300000);
    std::string message = kSoapRecord + dime_record(0, 1, "a1", "t1", big) +
                          dime_record(1, 1, "c1", "t2", "ab") + dime_record(2, 0, "", "", "cd");
    for (bool bytewise : {false, true}) {
        SCOPED_TRACE(bytewise);
        Streams st;
        // The open hook hands out addresses of elements of this vector. Without the reserve a
        // second sink could move the first and leave its handle dangling.
        st.sinks.reserve(8);
        stream_hooks(&c.s, &st, false, true);
        c.s.dime_recv_open_hook = nullptr;
        // The open hook finds the streams record in a global of this test.
        static Streams *current;
        // Set again in each round, because st is a new object every time.
        current = &st;
        // A lambda without captures converts to the plain function pointer needed here, which is
        // why it reaches the sinks through the static pointer.
        c.s.dime_recv_open_hook = [](struct soap *, const char *id, const char *type,
                                     const char *) -> void * {
            current->sinks.emplace_back();
            current->sinks.back().id = id;
            current->sinks.back().type = type;
            return &current->sinks.back();
        };
        ASSERT_EQ(receive(message, bytewise), STATUS_OK);
        ASSERT_EQ(st.sinks.size(), 2u);
        EXPECT_EQ(st.sinks[0].bytes, big);
        EXPECT_EQ(st.sinks[0].id, "a1");
        // The chunked record opens one sink, and the data of both chunks is written to it.
        EXPECT_EQ(st.sinks[1].bytes, "abcd");
        EXPECT_TRUE(st.sinks[0].closed && st.sinks[1].closed);
        auto got = contents(c.s.dime_list);
        ASSERT_EQ(got.size(), 2u);
        // For a streamed attachment data is the handle from the open hook and not a buffer, so its
        // size stays 0.
        EXPECT_EQ(c.s.dime_list->data, reinterpret_cast<char *>(&st.sinks[0]));
        EXPECT_EQ(c.s.dime_list->size, 0u);
        EXPECT_STREQ(c.s.dime_list->next->content_id, "c1");
        soap_end(&c.s);

        // A sink that refuses: closed, its entry made, its status returned.
        st.sinks.clear();
        // Replaces the writer for this message only: the next round installs the usual one again
        // through stream_hooks.
        c.s.dime_recv_write_hook = [](struct soap *, void *, const char *, size_t) -> int {
            return STATUS_USER_ERROR;
        };
        EXPECT_EQ(receive(message, bytewise), STATUS_USER_ERROR);
        // The first record's data is refused, so reading stops and no sink is opened for the
        // second attachment.
        ASSERT_EQ(st.sinks.size(), 1u);
        EXPECT_TRUE(st.sinks[0].closed);
        EXPECT_NE(c.s.dime_first, nullptr);
        soap_end(&c.s);
    }
    // The hooks would otherwise still refer to sinks that went away with the loop when TearDown
    // calls soap_end.
    c.s.dime_recv_open_hook = nullptr;
    c.s.dime_recv_write_hook = nullptr;
    c.s.dime_recv_close_hook = nullptr;
}

TEST_F(DimeTest, ReadingFailsCleanlyWithoutMemory) {
    // A complete record and a chunked one are combined so that failures can strike both ways of
    // storing an attachment.
    std::string message = kSoapRecord + dime_record(0, 1, "a1", "t1", io_test::pattern(9000)) +
                          dime_record(1, 1, "c1", "t2", "ab") + dime_record(2, 0, "", "", "cd");
    for_each_allocation_failure([&](long) {
        int r = receive(message);
        // A failed allocation must not be reported as a malformed or cut message.
        EXPECT_TRUE(r == STATUS_OK || r == STATUS_OUT_OF_MEMORY) << r;
        // Frees the partly read message, so each round starts from a cleared context.
        soap_end(&c.s);
        return r == STATUS_OUT_OF_MEMORY;
    });
}

}  // namespace

namespace {

using DimeLimitTest = DimeTest;

TEST_F(DimeLimitTest, RecordsHonourTheMessageSizeLimit) {
    struct Case {
        const char *name;
        std::string records;
    };
    const std::string data = io_test::pattern(5000);
    // The first row announces 1 GiB but sends a single byte, so the header alone must be enough
    // for the refusal. In the last row each chunk of 2000 bytes fits the limit of 4096, and the
    // sum passes it only with the third, at 6000.
    const Case cases[] = {
        {"announced beyond the limit", dime_record(2, 1, "a", "t", "x", "", 1u << 30)},
        {"whole record beyond the limit", dime_record(2, 1, "a", "t", data)},
        {"chunks beyond the limit", dime_record(1, 1, "a", "t", data.substr(0, 2000)) +
                                        dime_record(1, 0, "", "", data.substr(0, 2000)) +
                                        dime_record(2, 0, "", "", data.substr(0, 2000))},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        c.s.max_message_size = 4096;
        EXPECT_EQ(receive(kSoapRecord + k.records), STATUS_MESSAGE_TOO_LARGE);
        soap_end(&c.s);
    }
    c.s.max_message_size = 0;
}

}  // namespace
