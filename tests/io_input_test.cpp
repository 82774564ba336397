// Input path: buffer refills, chunked decoding at every split, DIME
// continuation records, header lines, message start and end, and the
// default recv_hook over sockets, files and streams.
#include <fcntl.h>

#include <random>
#include <sstream>

#include "attach_fixture.h"
#include "attachments/attachments_internal.h"
#include "context/context_internal.h"
#include "io/frame.h"
#include "io_fixture.h"

using namespace io_test;

namespace {

// A status only the attachment readers give.
bool attachment_status(int r) { return r >= STATUS_DIME_ERROR && r <= STATUS_MIME_END; }

// The context reads from a scripted wire instead of a socket. The wire is found through user_data,
// so a test that points user_data at its own struct puts a wire::Wire first in that struct and
// loads that one. soap_init has to run before attach, which sets up the initialised context.
class InputTest : public LeakCheck {
protected:
    void SetUp() override {
        LeakCheck::SetUp();
        soap_init(&s);
        script.attach(&s);
    }
    void TearDown() override {
        s.conn_socket = -1;
        soap_end(&s);
        soap_done(&s);
        LeakCheck::TearDown();
    }
    // Restarts the reader on new input, fed in the given pieces.
    void feed(const std::string &input, const wire::Feed &how = wire::whole()) {
        script.load(input, how);
        // Decoding steps pushed for an earlier input, such as the chunked one, would otherwise
        // still stand between the buffer and the new bytes.
        quillon::frame_pop_all(&s);
        // Equal positions mean an empty buffer, so the next read goes to the wire and not to bytes
        // left from the last input.
        s.io_position = s.io_length = 0;
        // Zero means that nothing is pushed back. A -1 left over from an earlier end of input
        // would be returned again and hide the new input.
        s.lookahead = 0;
        s.chunk_remaining = s.chunk_saved_length = 0;
        s.byte_count = 0;
    }
    // Reads a chunked body the way the header reader leaves it.
    std::string read_chunked(const std::string &body, const wire::Feed &how = wire::whole()) {
        // feed comes first because it pops the frames; the chunked step pushed below would be lost
        // if the order were turned round.
        feed(body, how);
        s.active_mode = MODE_XFER_CHUNKED;
        quillon::io_chunked_push(&s);
        return read_rest(&s);
    }
    struct soap s;
    wire::Wire script;
};

TEST_F(InputTest, ChunkedBodyAtEverySplit) {
    struct Case {
        const char *body;
        const char *data;
    };
    // The spellings cover an extension after the size, the hexadecimal digit a for ten bytes,
    // leading zeros, a blank after the size and bare LF line ends. In the seventh body the data
    // bytes are themselves CR and LF, so the decoder has to go by the count: size 1, CR, line end,
    // size 1, LF, line end.
    const Case cases[] = {
        {"5\r\nhello\r\n0\r\n\r\n", "hello"},
        {"5;name=value\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world"},
        {"a\r\n0123456789\r\n0\r\n\r\n", "0123456789"},
        {"00000003\r\nabc\r\n0\r\n\r\n", "abc"},
        {"3 \r\nabc\r\n0\r\n\r\n", "abc"},
        {"3\nabc\n2\nde\n0\n\n", "abcde"},
        {"1\r\n\r\r\n1\r\n\n\r\n0\r\n\r\n", "\r\n"},
        {"0\r\n\r\n", ""},
    };
    for (const Case &c : cases) {
        std::string body = c.body;
        // The same body is read again under each feed, so a size line or a CR LF pair may arrive
        // torn between two reads and still has to decode alike.
        for (const wire::Feed &f : wire::every_feed(body.size())) {
            SCOPED_TRACE(testing::Message() << "body " << testing::PrintToString(body) << " "
                                            << f.name);
            EXPECT_EQ(read_chunked(body, f), c.data);
            // The end stays the end.
            EXPECT_EQ(soap_getchar(&s), -1);
        }
    }
}

TEST_F(InputTest, ChunkedLongChunksAcrossBufferRefills) {
    // One below, at and one above 65536, and a size that spans several refills: 200000 is three
    // times 65536 plus 3392.
    for (size_t size : {(size_t)65535, (size_t)65536, (size_t)65537, (size_t)200000}) {
        SCOPED_TRACE(size);
        std::string data = pattern(size);
        char line[32];
        snprintf(line, sizeof line, "%zx\r\n", size);
        // The short second chunk shows that the decoder stopped at the exact end of the long one.
        // If it were off by a byte, the next size line would not parse and "end" would be missing.
        std::string body = line + data + "\r\n3\r\nend\r\n0\r\n\r\n";
        // Cutting at strlen(line) - 1 puts the break between the CR and the LF of the size line:
        // "ffff" with its line end is 6 bytes, so the cut is at 5. The odd sizes 7 and 4093 make
        // the breaks wander through the data.
        for (const wire::Feed &f :
             {wire::whole(), wire::chunks_of(7), wire::split_at(strlen(line) - 1),
              wire::split_at(65536 + 1), wire::chunks_of(4093)}) {
            EXPECT_EQ(read_chunked(body, f), data + "end") << f.name;
        }
    }
}

TEST_F(InputTest, MalformedChunkingEndsTheInput) {
    struct Case {
        const char *name;
        std::string body;
        std::string prefix;  // what may be delivered before the end
    };
    // Sixteen zeros and a 3 stand for a size that would fit, yet it is refused for its seventeen
    // digits; a 1 with sixteen zeros is 2 to the power of 64 and does not fit. Where a chunk
    // announces ten bytes and five arrive, those five are still delivered, as is a good chunk in
    // front of a bad size line.
    const Case cases[] = {
        {"not hexadecimal", "zz\r\nabc\r\n0\r\n\r\n", ""},
        {"garbage after size", "3x\r\nabc\r\n0\r\n\r\n", ""},
        {"seventeen digits", "00000000000000003\r\nabc\r\n0\r\n\r\n", ""},
        {"overflows 64 bits", "10000000000000000\r\nabc\r\n0\r\n\r\n", ""},
        {"size line cut off", "5", ""},
        {"size line without LF", "5\r", ""},
        {"chunk cut off", "a\r\nhello", "hello"},
        {"no end after data", "5\r\nhello\r\n", "hello"},
        {"second size bad", "5\r\nhello\r\n-1\r\n", "hello"},
        {"empty input", "", ""},
    };
    for (const Case &c : cases) {
        for (const wire::Feed &f : wire::every_feed(c.body.size())) {
            SCOPED_TRACE(testing::Message() << c.name << " " << f.name);
            EXPECT_EQ(read_chunked(c.body, f), c.prefix);
            // After a framing error a further read must not try to decode again from the middle of
            // the bad input.
            EXPECT_EQ(soap_getchar(&s), -1);
        }
    }
}

// Random chunk sizes, spellings of the size line and read sizes: the data
// always comes back whole. Random bytes as a body never deliver more bytes
// than they hold.
TEST_F(InputTest, RandomChunkedBodies) {
    // The fixed seed gives the same sequence in each run, so the round number in the trace is
    // enough to find a failing body again.
    std::mt19937 random(12345);
    // The result lies between 0 and n - 1, and n must not be zero because it is the divisor.
    auto below = [&](size_t n) { return (size_t)(random() % n); };
    for (int round = 0; round < 300; round++) {
        std::string data = pattern(below(200000));
        std::string body;
        for (size_t at = 0; at < data.size();) {
            // Three chunks in four have 1 to 300 bytes, the others up to 100000, cut to what is
            // left of the data. The added 1 matters: a chunk of size zero would end the body
            // early.
            size_t n = std::min(data.size() - at, 1 + below(below(4) ? 300 : 100000));
            char line[40];
            snprintf(line, sizeof line, below(2) ? "%zx" : "%zX", n);
            // Up to two leading zeros are added. The largest size, 100000, is 186a0 in
            // hexadecimal, so the line has at most seven digits and stays well under the limit of
            // sixteen.
            body += std::string(below(3), '0') + line;
            if (!below(4)) body += ";ext=\"v\"";
            body += below(5) ? "\r\n" : "\n";
            body += data.substr(at, n) + "\r\n";
            at += n;
        }
        body += "0\r\n\r\n";
        std::vector<size_t> pieces;
        // Eight read sizes, each from a range of 1 to 16 or of 1 to 70000, so that tiny and large
        // reads mix within one body. None of them is zero.
        for (int i = 0; i < 8; i++) pieces.push_back(1 + below(below(2) ? 16 : 70000));
        SCOPED_TRACE(round);
        ASSERT_EQ(read_chunked(body, wire::pieces(pieces)), data);

        std::string noise(below(3000), '\0');
        static const char kNoise[] = "0123456789abcdefABCDEF;\r\n \tx\xff";
        // The alphabet is made mostly of what a size line is built from, so the noise often starts
        // like a valid chunk. The - 1 leaves out the terminator of the literal.
        for (char &c : noise) c = kNoise[below(sizeof kNoise - 1)];
        EXPECT_LE(read_chunked(noise, wire::pieces(pieces)).size(), noise.size());
    }
}

// Random bytes through the message start, header lines of a small buffer
// and the chunked reader, whole and in small reads: each ends in a status
// and never reads or writes outside its buffers.
TEST_F(InputTest, RandomMessagesEndCleanly) {
    std::mt19937 random(54321);
    // The bytes are picked so that random inputs reach the different message starts: '<' for XML,
    // dashes for a MIME boundary, 0x0c for a DIME header and 0xef for a byte-order mark. Dashes,
    // CR and LF occur twice and so come up more often.
    static const char kBytes[] = "<-- \t\r\n\r\n:;0123456789abcdefXY\x0c\x20\xef\xff";
    for (int round = 0; round < 500; round++) {
        std::string input(random() % 400, '\0');
        for (char &c : input) c = kBytes[random() % (sizeof kBytes - 1)];
        SCOPED_TRACE(testing::PrintToString(input));
        feed(input, wire::chunks_of(1 + random() % 5));
        s.user_data = &script;
        s.http_parse_hook = [](struct soap *s) {
            // With eight bytes, a line longer than seven characters is cut, so the cutting code
            // runs often on these short inputs.
            char line[8];
            do {
                if (soap_getline(s, line, sizeof line)) return s->status;
                EXPECT_LT(strlen(line), sizeof line);
                // A semicolon among the kept characters switches on chunking, which sends part of
                // the random inputs through the chunked reader as well.
                if (strchr(line, ';')) s->active_mode |= MODE_XFER_CHUNKED;
            } while (line[0]);
            return 0;
        };
        int r = soap_begin_recv(&s);
        // The attachment statuses are allowed because random bytes may look like the start of a
        // MIME or DIME package and then fail in its header.
        EXPECT_TRUE(r == 0 || r == STATUS_EOF || attachment_status(r)) << r;
        if (!r) {
            EXPECT_LE(read_rest(&s).size(), input.size());
        }
        // The end of the message also runs after a start that failed, and its result is left
        // unchecked because the random rest may itself be malformed.
        soap_end_recv(&s);
    }
}

TEST_F(InputTest, HugeChunkSizeIsReadPieceByPiece) {
    // A peer may announce more than it sends: the reader takes what comes.
    std::string body = "FFFFFFFFFFFFFFFF\r\n" + pattern(100000);
    // Sixteen digits are still accepted, unlike the seventeen of the malformed cases.
    EXPECT_EQ(read_chunked(body, wire::chunks_of(4096)), pattern(100000));
    // The rest of the chunk goes down just by what arrived, here 100000 from the largest size_t,
    // and the end of the input does not reset it.
    EXPECT_EQ(s.chunk_remaining, ~(size_t)0 - 100000);
}

TEST_F(InputTest, RecvDataHookSeesEveryByteOnceAndCanStop) {
    // script has to stay the first member: user_data points to the whole struct, while the hooks
    // of the wire take the same pointer for a wire::Wire.
    struct Seen {
        wire::Wire script;
        std::string bytes;
        int result = 0;
    } seen;
    seen.script.load("5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", wire::chunks_of(3));
    s.user_data = &seen;
    s.active_mode = MODE_XFER_CHUNKED;
    quillon::io_chunked_push(&s);
    // The hook is placed behind the chunked step, so it gets 5 and then 6 data bytes and none of
    // the framing. byte_count below counts the same 11 bytes.
    s.recv_data_hook = [](struct soap *s, const char *b, size_t n) {
        Seen *seen = static_cast<Seen *>(s->user_data);
        seen->bytes.append(b, n);
        return seen->result;
    };
    EXPECT_EQ(read_rest(&s), "hello world");
    EXPECT_EQ(seen.bytes, "hello world");
    EXPECT_EQ(s.byte_count, 11u);

    seen = Seen();
    seen.script.load("abcdef", wire::chunks_of(2));
    // The transport still has six bytes to give, but a non-zero result of the hook turns the read
    // into an end and becomes the status of the context.
    seen.result = STATUS_USER_ERROR;
    s.active_mode = 0;
    // The reader is reset by hand here because feed would load the wire of the fixture, while the
    // input of this test comes from seen.script.
    quillon::frame_pop_all(&s);
    s.io_position = s.io_length = 0;
    s.lookahead = 0;
    EXPECT_EQ(soap_getchar(&s), -1);
    EXPECT_EQ(s.status, STATUS_USER_ERROR);
    // The hook writes to the local seen through user_data, so it must not stay set once the test
    // body has returned.
    s.recv_data_hook = nullptr;
}

TEST_F(InputTest, HookClaimingMoreThanAskedIsTheEnd) {
    // The largest size_t exceeds any length that was asked for. If it were added to the buffer
    // length, later reads would run past the buffer, so it has to count as an end with io_length
    // left at 0.
    s.recv_hook = [](struct soap *, char *, size_t) { return (size_t)-1; };
    EXPECT_EQ(soap_getchar(&s), -1);
    EXPECT_EQ(s.io_length, 0u);
}

TEST_F(InputTest, PushedBackEndIsSticky) {
    feed("abc");
    // A pushed-back -1 is not used up by reading it. The call count of zero below shows that the
    // transport is not asked again either.
    s.lookahead = -1;
    for (int i = 0; i < 3; i++) EXPECT_EQ(soap_getchar(&s), -1);
    EXPECT_EQ(script.calls, 0u);
    // An ordinary pushed-back byte is returned once, after which reading goes on with the
    // untouched input at 'a'.
    s.lookahead = 'x';
    EXPECT_EQ(soap_getchar(&s), 'x');
    EXPECT_EQ(soap_getchar(&s), 'a');
}

TEST_F(InputTest, HeaderLines) {
    struct Case {
        const char *input;
        std::vector<std::string> lines;  // lines returned with 0
        bool ends_with_eof;
    };
    // A line that starts with a blank or a tab continues the one before: the line end is dropped
    // and the blank or tab itself kept, so "one" and "\ttwo" join with the tab between them. A CR
    // takes the byte after it along, which turns "cr", CR, "Xonly" into "cronly". Text without a
    // line end gives no line at all.
    const Case cases[] = {
        {"Host: a\r\n\r\n", {"Host: a", ""}, false},
        {"Key: one\r\n two\r\n\r\n", {"Key: one two", ""}, false},
        {"Key: one\r\n\ttwo\r\n three\r\nNext: x\r\n\r\n",
         {"Key: one\ttwo three", "Next: x", ""},
         false},
        {"bare\nlf\n\n", {"bare", "lf", ""}, false},
        {"cr\rXonly\r\n\r\n", {"cronly", ""}, false},
        {"\r\nafter", {""}, false},
        {"cut off", {}, true},
        {"line\r\ncut", {"line"}, true},
        {"", {}, true},
    };
    for (const Case &c : cases) {
        for (const wire::Feed &f : wire::every_feed(strlen(c.input))) {
            SCOPED_TRACE(testing::Message() << testing::PrintToString(c.input) << " " << f.name);
            feed(c.input, f);
            s.active_mode = 0;
            char line[64];
            for (const std::string &expected : c.lines) {
                ASSERT_EQ(soap_getline(&s, line, sizeof line), 0);
                EXPECT_EQ(std::string(line), expected);
            }
            if (c.ends_with_eof) {
                // Cleared so that the STATUS_EOF checked below must come from this call. The call
                // itself returns -1, which is why the header hooks in these tests return the
                // status of the context instead.
                s.status = 0;
                EXPECT_EQ(soap_getline(&s, line, sizeof line), -1);
                EXPECT_EQ(s.status, STATUS_EOF);
            }
        }
    }
    // An empty line reads nothing beyond itself.
    feed("\r\n<x/>");
    char line[8];
    // Other lines need a look at the next byte to see whether they continue. After the empty line
    // that byte belongs to the body, and a body starting with a blank would be mistaken for a
    // continuation.
    ASSERT_EQ(soap_getline(&s, line, sizeof line), 0);
    EXPECT_EQ(read_rest(&s), "<x/>");
}

TEST_F(InputTest, LongHeaderLineIsCutToTheBuffer) {
    std::string input =
        std::string(5000, 'k') + "\r\n continued " + std::string(3000, 'c') + "\r\nNext: 1\r\n\r\n";
    for (const wire::Feed &f : {wire::whole(), wire::bytewise(), wire::chunks_of(100)}) {
        SCOPED_TRACE(f.name);
        feed(input, f);
        char line[SOAP_TEXT_BUFFER_SIZE + 16];
        // The 16 extra bytes are filled with a mark, so that a write beyond the length passed to
        // soap_getline shows at the first byte after it.
        memset(line, '#', sizeof line);
        ASSERT_EQ(soap_getline(&s, line, SOAP_TEXT_BUFFER_SIZE), 0);
        EXPECT_EQ(strlen(line), (size_t)SOAP_TEXT_BUFFER_SIZE - 1);
        EXPECT_EQ(line[SOAP_TEXT_BUFFER_SIZE], '#');
        // The cut line was still consumed to its end, with its continuation; otherwise the rest of
        // it would come back here instead of the next header.
        ASSERT_EQ(soap_getline(&s, line, SOAP_TEXT_BUFFER_SIZE), 0);
        EXPECT_STREQ(line, "Next: 1");
        // A length of one has room for the terminator alone and must still work.
        ASSERT_EQ(soap_getline(&s, line, 1), 0);
        EXPECT_STREQ(line, "");
    }
}

TEST_F(InputTest, RevertCountsTheStartTagAsUnread) {
    s.in_body = 1;
    s.nesting_level = 3;
    soap_revert(&s);
    // The first call goes from level 3 to 2 and marks the element as peeked. The second finds the
    // mark and must not count down again.
    EXPECT_EQ(s.element_peeked, 1);
    EXPECT_EQ(s.nesting_level, 2u);
    soap_revert(&s);
    EXPECT_EQ(s.nesting_level, 2u);
    s.element_peeked = 0;
    s.in_body = 0;
    // Outside a body the level stays at 2 even though nothing is marked as peeked.
    soap_revert(&s);
    EXPECT_EQ(s.nesting_level, 2u);
}

// A DIME SOAP record in two chunks: the reader sees the chunks' data as one
// stream, without the padding and the continuation header.
TEST_F(InputTest, DimeContinuationRecordsAreJoined) {
    std::string first = "<a>";
    std::string second = "</a>";
    std::string continuation(12, '\0');
    continuation[0] = 0x0A;  // version 1, no flags: the last chunk
    // A DIME header holds the data length in its last four bytes with the lowest byte at the end,
    // so index 11 is enough for a length of 4.
    continuation[11] = (char)second.size();
    // Record data is padded to a multiple of four: the three bytes of "<a>" need one zero byte,
    // the four of "</a>" none.
    std::string input = first + std::string(1, '\0') + continuation + second + "trailing";
    for (const wire::Feed &f : wire::every_feed(input.size())) {
        SCOPED_TRACE(f.name);
        feed(input, f);
        // As the message start leaves it after the first record header.
        s.active_mode = MODE_DIME;
        s.dime_flags = 1;
        s.dime_size = first.size();
        s.dime_chunk_remaining = first.size();
        s.dime_saved_length = 0;
        quillon::frame_push(&s, &quillon::dime_frame);
        // The limit is the seven bytes of the two chunks, so the read stops before "trailing",
        // which does not belong to the record.
        EXPECT_EQ(read_rest(&s, first.size() + second.size()), first + second);
        // The size now is that of the second record, which shows that its header was read and not
        // passed on as data.
        EXPECT_EQ(s.dime_size, second.size());
    }
    s.active_mode = 0;
}

TEST_F(InputTest, MessageStartTellsXmlFromHeaders) {
    // A package sets its mode and the attachment layer reads its first part
    // or record header: the part's type shows that it was reached, and the
    // SOAP message starts right after the header.
    const std::string mime =
        "--boundary\r\nContent-Type: text/xml\r\n\r\n<a/>\r\n--boundary--\r\n";
    const std::string dime = attach_test::dime_record(4, 2, "id0", "urn:env", "<a/>") +
                             attach_test::dime_record(2, 1, "a", "t", "x");
    struct Case {
        const char *name;
        std::string input;
        int status;
        uint32_t mode_bits;        // expected in active_mode
        bool parsed;               // http_parse_hook was called
        int first;                 // next byte after the start
        const char *package_type;  // type of the first part or record read
    };
    // One dash is taken for a header and two for a MIME package. The byte-order mark is not
    // consumed by the start, so 0xEF is the next byte. A single 0x0C is too little to decide and
    // sets no mode, while ten of the twelve DIME header bytes do set MODE_DIME before the start
    // fails.
    const Case cases[] = {
        {"plain XML", "<a/>", 0, 0, false, '<', nullptr},
        {"blanks before XML", " \r\n\t <a/>", 0, 0, false, '<', nullptr},
        {"byte-order mark", "\xEF\xBB\xBF<a/>", 0, 0, false, 0xEF, nullptr},
        {"HTTP header", "POST / HTTP/1.1\r\n\r\n<a/>", 0, 0, true, '<', nullptr},
        {"lone dash", "-x\r\n\r\n<a/>", 0, 0, true, '<', nullptr},
        {"MIME package", mime, 0, MODE_MIME, false, '<', "text/xml"},
        {"DIME package", dime, 0, MODE_DIME, false, '<', "urn:env"},
        {"MIME header cut", "--boundary\r\nContent-Type: te", STATUS_EOF, MODE_MIME, false, -1,
         nullptr},
        {"DIME header cut", dime.substr(0, 10), STATUS_EOF, MODE_DIME, false, -1, nullptr},
        {"DIME-like byte alone", std::string("\x0C", 1), STATUS_EOF, 0, false, -1, nullptr},
        {"nothing", "", STATUS_EOF, 0, false, -1, nullptr},
        {"blanks only", "  \r\n", STATUS_EOF, 0, false, -1, nullptr},
    };
    // The wire comes first here too, because user_data serves both the wire and the call counter.
    struct Parsed {
        wire::Wire script;
        int calls = 0;
    };
    for (const Case &c : cases) {
        for (const wire::Feed &f : wire::every_feed(c.input.size())) {
            SCOPED_TRACE(testing::Message() << c.name << " " << f.name);
            Parsed parsed;
            parsed.script.load(c.input, f);
            s.user_data = &parsed;
            s.http_parse_hook = [](struct soap *s) {
                static_cast<Parsed *>(s->user_data)->calls++;
                char line[256];
                do {
                    if (soap_getline(s, line, sizeof line)) return s->status;
                } while (line[0]);
                return 0;
            };
            int r = soap_begin_recv(&s);
            EXPECT_EQ(r, c.status);
            EXPECT_EQ(s.status, r);
            EXPECT_EQ(parsed.calls, c.parsed ? 1 : 0);
            EXPECT_EQ(s.active_mode & (MODE_MIME | MODE_DIME), c.mode_bits);
            if (c.package_type) {
                // A MIME part is kept in a list, so its type is read from the first entry; the
                // type of a DIME record is held in the context itself.
                const char *type = (c.mode_bits & MODE_MIME)
                                       ? (s.mime_first ? s.mime_first->content_type : nullptr)
                                       : s.dime_type;
                ASSERT_NE(type, nullptr);
                EXPECT_STREQ(type, c.package_type);
            }
            if (!r) {
                EXPECT_EQ(soap_getchar(&s), c.first);
            }
            // Releases what this round read, such as the parts of a package, before the next
            // message starts on the same context.
            soap_end(&s);
        }
    }
}

// The header reader decides on chunking; the body bytes it left in the
// buffer are decoded from there.
TEST_F(InputTest, HeaderSwitchingOnChunkingDecodesTheRest) {
    std::string input =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
        "4\r\n<a/>\r\n2\r\n<b\r\n2\r\n/>\r\n0\r\n\r\n";
    for (const wire::Feed &f : wire::every_feed(input.size())) {
        SCOPED_TRACE(f.name);
        feed(input, f);
        s.user_data = &script;
        s.http_parse_hook = [](struct soap *s) {
            char line[256];
            do {
                if (soap_getline(s, line, sizeof line)) return s->status;
                // The hook does no more than set the mode bit. soap_begin_recv sees the bit after
                // the hook has returned and puts the chunked step in front of the body.
                if (!strcmp(line, "Transfer-Encoding: chunked"))
                    s->active_mode |= MODE_XFER_CHUNKED;
            } while (line[0]);
            return 0;
        };
        ASSERT_EQ(soap_begin_recv(&s), 0);
        EXPECT_EQ(read_rest(&s), "<a/><b/>");
        EXPECT_EQ(soap_end_recv(&s), 0);
    }
}

TEST_F(InputTest, HeaderReaderResults) {
    struct Case {
        int parse_result;
        bool form_hook;
        int form_result;
        int status;
    };
    // STATUS_FORM is handed back as it is when no form hook is set. With a hook, success becomes
    // STATUS_STOP, since the request has been dealt with, and a failure such as 404 is reported
    // unchanged.
    const Case cases[] = {
        {404, false, 0, 404},
        {STATUS_HTTP_ERROR, false, 0, STATUS_HTTP_ERROR},
        {STATUS_EOF, false, 0, STATUS_EOF},
        {STATUS_STOP, false, 0, STATUS_STOP},
        {STATUS_FORM, false, 0, STATUS_FORM},
        {STATUS_FORM, true, 0, STATUS_STOP},
        {STATUS_FORM, true, 404, 404},
        {COMMAND_GET, false, 0, COMMAND_GET},
    };
    // Static, so that lambdas without a capture can use them; a lambda with a capture would not
    // convert to the plain function pointer of a hook.
    static int parse_result, form_result;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.parse_result);
        feed("GET / HTTP/1.1\r\n\r\n");
        s.input_mode = MODE_KEEP_ALIVE;
        s.keep_alive_state = 1;
        parse_result = c.parse_result;
        form_result = c.form_result;
        s.http_parse_hook = [](struct soap *) { return parse_result; };
        s.http_form_hook = c.form_hook ? +[](struct soap *) { return form_result; } : nullptr;
        EXPECT_EQ(soap_begin_recv(&s), c.status);
        EXPECT_EQ(s.status, c.status);
        // A failure of the header forgets keep-alive; a result to report keeps it.
        EXPECT_EQ(s.keep_alive_state, c.parse_result < STATUS_STOP ? 0 : 1);
    }
    s.input_mode = 0;
    s.http_form_hook = nullptr;
}

TEST_F(InputTest, MessageStartResetsStateAndChunkedRequestAsksChunkedAnswer) {
    feed("<a/>");
    // The chunked bit of the input mode concerns the answer: the start moves it to the output mode
    // in place of the buffered kind and clears it here. The body "<a/>" is therefore read as plain
    // bytes, and MODE_LATIN1 stays.
    s.input_mode = MODE_XFER_CHUNKED | MODE_LATIN1;
    s.output_mode = MODE_XFER_BUFFERED;
    s.soap_action = "urn:x";
    s.content_length = 99;
    s.element_peeked = 1;
    s.nesting_level = 4;
    strcpy(s.endpoint_text, "http://x");
    ASSERT_EQ(soap_begin_recv(&s), 0);
    EXPECT_EQ(s.output_mode & MODE_XFER_MASK, (unsigned)MODE_XFER_CHUNKED);
    EXPECT_EQ(s.input_mode, (uint32_t)MODE_LATIN1);
    EXPECT_EQ(s.active_mode, (uint32_t)MODE_LATIN1);
    EXPECT_EQ(s.soap_action, nullptr);
    EXPECT_EQ(s.content_length, 0u);
    EXPECT_EQ(s.element_peeked, 0);
    EXPECT_EQ(s.nesting_level, 0u);
    EXPECT_STREQ(s.endpoint_text, "");
    s.input_mode = 0;
    s.output_mode = 0;
}

// Bytes read beyond the end of a message stay for the next one with
// keep-alive, and are dropped without it.
TEST_F(InputTest, KeepAliveKeepsTheNextMessage) {
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        // The line feed after the first message is skipped by the second start, as blanks in front
        // of XML are.
        feed("<first/>\n<second/>");
        s.input_mode = keep ? MODE_KEEP_ALIVE : 0;
        s.keep_alive_state = keep;
        ASSERT_EQ(soap_begin_recv(&s), 0);
        std::string got;
        // "<first/>" has eight bytes, so the reader stops at the end of the first message while
        // the second already lies in the buffer.
        for (int i = 0; i < 8; i++) got.push_back((char)soap_getchar(&s));
        EXPECT_EQ(got, "<first/>");
        ASSERT_EQ(soap_end_recv(&s), 0);
        EXPECT_EQ(soap_begin_recv(&s), keep ? 0 : STATUS_EOF);
        if (keep) {
            EXPECT_EQ(read_rest(&s), "<second/>");
        }
    }
    s.input_mode = 0;
}

TEST_F(InputTest, KeepAliveAfterAChunkedMessage) {
    std::string input =
        "POST / HTTP/1.1\r\n\r\n3\r\n<a>\r\n4\r\n</a>\r\n0\r\n\r\n"
        "POST / HTTP/1.1\r\n\r\n<b/>";
    feed(input);
    s.input_mode = MODE_KEEP_ALIVE;
    s.keep_alive_state = 1;
    static int parses;
    parses = 0;
    s.http_parse_hook = [](struct soap *s) {
        char line[256];
        do {
            if (soap_getline(s, line, sizeof line)) return s->status;
        } while (line[0]);
        // Chunking is switched on for the first message alone. The second start has to begin
        // without it, or "<b/>" would be read as a size line.
        if (++parses == 1) s->active_mode |= MODE_XFER_CHUNKED;
        return 0;
    };
    ASSERT_EQ(soap_begin_recv(&s), 0);
    // Just one byte of the body is taken, so the rest is left for soap_end_recv. Without the
    // draining the next start would find the remainder of this body.
    EXPECT_EQ(soap_getchar(&s), '<');
    // The rest of the chunked body is drained by the end of the message.
    ASSERT_EQ(soap_end_recv(&s), 0);
    ASSERT_EQ(soap_begin_recv(&s), 0);
    EXPECT_EQ(read_rest(&s), "<b/>");
    s.input_mode = 0;
}

TEST_F(InputTest, MessageEndRunsTheDoneHook) {
    feed("<a/>");
    ASSERT_EQ(soap_begin_recv(&s), 0);
    s.recv_done_hook = [](struct soap *) -> int { return STATUS_USER_ERROR; };
    EXPECT_EQ(soap_end_recv(&s), STATUS_USER_ERROR);
    EXPECT_EQ(s.status, STATUS_USER_ERROR);
    // The message counts as ended even though the hook failed.
    EXPECT_EQ(s.message_phase, 9);
    s.recv_done_hook = nullptr;
}

// The default recv_hook over real transports.
class DefaultRecvTest : public LeakCheck {
protected:
    void SetUp() override {
        LeakCheck::SetUp();
        soap_init(&s);
    }
    void TearDown() override {
        // The socket pair of the test has closed its descriptors by now, so the number still held
        // here is stale and must not be used when the context is released.
        s.conn_socket = -1;
        soap_done(&s);
        LeakCheck::TearDown();
    }
    struct soap s;
};

TEST_F(DefaultRecvTest, ChunkedOutputReadsBackThroughASocket) {
    for (size_t size :
         {(size_t)1, (size_t)65535, (size_t)65536, (size_t)65537, (size_t)(5 << 20) + 3}) {
        SCOPED_TRACE(size);
        SocketPair pair;
        std::string msg = pattern(size);
        // The message of over five megabytes may not fit in the buffers of the socket, so writing
        // and reading on one thread could block for good. The writer uses a context of its own.
        std::thread writer([&] {
            struct soap out;
            soap_init(&out);
            out.conn_socket = pair.fd[1];
            out.output_mode = MODE_XFER_CHUNKED;
            soap_begin_send(&out);
            soap_send_raw(&out, msg.data(), msg.size());
            soap_end_send(&out);
            // Plain bytes are sent right behind the zero chunk, to show that the chunked reader
            // does not run on into them.
            out.active_mode = MODE_XFER_BUFFERED;
            soap_send(&out, "<next/>");
            soap_flush(&out);
            // Detached first, because the descriptor belongs to the pair. Closing it afterwards
            // gives the reader its end of file.
            out.conn_socket = -1;
            soap_done(&out);
            pair.close_end(1);
        });
        s.conn_socket = pair.fd[0];
        s.active_mode = MODE_XFER_CHUNKED;
        s.io_position = s.io_length = 0;
        s.lookahead = 0;
        s.chunk_remaining = s.chunk_saved_length = 0;
        quillon::io_chunked_push(&s);
        std::string got = read_rest(&s);
        writer.join();
        EXPECT_EQ(got.size(), msg.size());
        // Compared as a truth value so that a failure does not print megabytes of text.
        EXPECT_TRUE(got == msg);
        // The trailer is read with the body; the bytes after it come back
        // when the step is popped.
        s.active_mode = 0;
        s.lookahead = 0;
        EXPECT_EQ(s.io_length, s.io_position) << "nothing behind the body is offered with it";
        quillon::frame_pop_all(&s);
        EXPECT_EQ(read_rest(&s), "<next/>");
    }
}

TEST_F(DefaultRecvTest, SilentPeerWithTimeOutEndsWithEofAndSystemText) {
    SocketPair pair;  // the peer never writes
    s.conn_socket = pair.fd[0];
    // Time limits of either sign must end alike: with STATUS_EOF and a system_error of 0, since a
    // wait that ran out is no failed system call. It is this 0 that makes the fault text speak of
    // a time-out.
    s.timeout_recv = -100000;
    EXPECT_EQ(soap_begin_recv(&s), STATUS_EOF);
    EXPECT_EQ(s.system_error, 0);
    std::string text = quillon::status_fault_defaults(&s, STATUS_EOF).string;
    EXPECT_NE(text.find("Operation interrupted or timed out"), std::string::npos) << text;

    s.timeout_recv = 1;
    EXPECT_EQ(soap_begin_recv(&s), STATUS_EOF);
    EXPECT_EQ(s.system_error, 0);
}

TEST_F(DefaultRecvTest, PeerClosingMidMessage) {
    SocketPair pair;
    pair.write_all(1, "<a>partial");
    pair.close_end(1);
    s.conn_socket = pair.fd[0];
    s.timeout_recv = 5;
    ASSERT_EQ(soap_begin_recv(&s), 0);
    EXPECT_EQ(read_rest(&s), "<a>partial");
    EXPECT_EQ(soap_getchar(&s), -1);
    EXPECT_EQ(s.system_error, 0);
}

TEST_F(DefaultRecvTest, SocketErrorIsRecorded) {
    SocketPair pair;
    s.conn_socket = pair.fd[0];
    // The pair forgets the descriptor as it closes it and so does not close it twice, while the
    // context goes on using the old number.
    pair.close_end(0);  // the context's socket is gone
    EXPECT_EQ(soap_begin_recv(&s), STATUS_EOF);
    EXPECT_EQ(s.system_error, portable::kClosedSocket);
    std::string text = quillon::status_fault_defaults(&s, STATUS_EOF).string;
    EXPECT_NE(text.find(portable::error_text(portable::kClosedSocket)), std::string::npos) << text;
}

TEST_F(DefaultRecvTest, NonBlockingSocketWaitsForData) {
    SocketPair pair;
    quillon::platform::socket_set_nonblocking(pair.fd[0], true);
    s.conn_socket = pair.fd[0];
    std::thread writer([&] {
        // The delay makes it likely that the first read finds nothing. On a non-blocking socket
        // that comes back as an error at once, and the reader has to wait for data instead of
        // reporting an end.
        usleep(30000);
        pair.write_all(1, "<late/>");
        pair.close_end(1);
    });
    ASSERT_EQ(soap_begin_recv(&s), 0);
    EXPECT_EQ(read_rest(&s), "<late/>");
    writer.join();
}

TEST_F(DefaultRecvTest, FileDescriptorsAndStreams) {
    char path[] = "/tmp/quillon_in_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string msg = "<a>" + pattern(70000) + "</a>";
    ASSERT_EQ(write(fd, msg.data(), msg.size()), (ssize_t)msg.size());
    // The write left the file offset at the end, where a read would give nothing.
    lseek(fd, 0, SEEK_SET);
    s.in_fd = fd;
    ASSERT_EQ(soap_begin_recv(&s), 0);
    EXPECT_EQ(read_rest(&s), msg);
    close(fd);
    unlink(path);

    s.in_fd = 12345;
    EXPECT_EQ(soap_begin_recv(&s), STATUS_EOF);
    EXPECT_EQ(s.system_error, portable::kBadDescriptor);
    s.in_fd = 0;

    // Also from a stream that throws at its end.
    for (bool throwing : {false, true}) {
        std::istringstream in(msg);
        // Reading past the end now throws from inside the stream. The exception must be caught on
        // the way, so that the caller sees the same STATUS_EOF as with a quiet stream.
        if (throwing) in.exceptions(std::ios::eofbit | std::ios::failbit | std::ios::badbit);
        s.in_stream = &in;
        ASSERT_EQ(soap_begin_recv(&s), 0);
        EXPECT_EQ(read_rest(&s), msg);
        EXPECT_EQ(soap_begin_recv(&s), STATUS_EOF);
    }
    // The streams were local to the loop, so the pointer would dangle at tear-down.
    s.in_stream = nullptr;
}

}  // namespace
