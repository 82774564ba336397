// The wire harness: a byte stream a context reads from and sends into, in
// place of a socket, for every test that speaks through recv_hook and
// send_hook.
//
//   wire::Wire w;                  // holds the input, records the output
//   w.attach(&s);                  // s.user_data = &w, s.recv_hook, s.send_hook
//   w.load("<a/>", wire::bytewise());  // input and how it is cut into reads
//   ... read with s ...            // w.position: bytes delivered, w.calls: reads
//   ... send with s ...            // w.sent: every byte, w.writes: each call
//
// The hooks find the Wire through user_data: a test that needs user_data for
// state of its own puts the Wire first in its struct (or derives from it).
//
// Feeds: how the input is cut into successive recv_hook calls.
//   whole()          as much as the reader asks for at each call
//   bytewise()       one byte per call
//   split_at(k)      k bytes, then the rest as asked: one message in two reads
//   chunks_of(n)     n bytes per call
//   pieces({a,b,..}) a, then b, ...; the last size repeats; 0 = as asked
//   every_split(len) every split_at(1..len-1) and chunks of 2, 3, 5, 7 and
//                    64 bytes (those shorter than the message)
//   every_feed(len)  whole, bytewise and every_split(len): the feeds a parser
//                    table runs under; for_each_feed(text, body) runs
//                    body(feed) for each of them, the feed's name in the
//                    trace of any failure.
//   feeds_for(len)   every_feed for messages up to 4 KB; whole, bytewise,
//                    chunks and a sample of splits for longer ones.
//
// Faults:
//   end_at = k       the input ends at offset k: reads there return 0 (end),
//                    whatever is left in input stays undelivered.
//   fail_at = k      reaching offset k the read fails: it returns 0 with
//                    s->system_error = fail_error (ECONNRESET unless set), as
//                    the socket transport reports a failed read.
//   send_fail_after = n   the send that would pass n bytes in total fails
//                    (nothing of it is recorded) with send_status.
//   send_fail_at_call = i the i-th send call (from 0) fails with send_status.
//   send_status      what a failed send returns (STATUS_EOF unless set).
//   A failed send breaks the wire: every later send fails too, as on a
//   connection the peer has closed (clear_sent() mends it).
// Reads never cross end_at or fail_at: a whole or chunked read stops just
// before them, the next call meets them.
#ifndef QUILLON_TESTS_WIRE_H
#define QUILLON_TESTS_WIRE_H

#include <errno.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace wire {

constexpr size_t kNever = SIZE_MAX;

// How the input is cut into reads: sizes of successive reads, the last one
// repeating; 0 means as many bytes as the reader asks for; empty = whole.
struct Feed {
    std::string name = "whole";
    std::vector<size_t> pieces;
};

inline Feed whole() { return Feed(); }
inline Feed bytewise() { return Feed{"bytewise", {1}}; }
inline Feed split_at(size_t k) { return Feed{"split at " + std::to_string(k), {k, 0}}; }
inline Feed chunks_of(size_t n) { return Feed{"chunks of " + std::to_string(n), {n}}; }
inline Feed pieces(std::vector<size_t> sizes) {
    std::string name = "pieces";
    for (size_t n : sizes) name += " " + std::to_string(n);
    return Feed{name, std::move(sizes)};
}

// Every split of a message of length bytes into two reads, and a few chunk
// sizes shorter than the message.
inline std::vector<Feed> every_split(size_t length) {
    std::vector<Feed> r;
    for (size_t k = 1; k < length; k++) r.push_back(split_at(k));
    for (size_t n : {2, 3, 5, 7, 64})
        if (n < length) r.push_back(chunks_of(n));
    return r;
}

// Whole, one byte per call, and every_split(length).
inline std::vector<Feed> every_feed(size_t length) {
    std::vector<Feed> r = {whole(), bytewise()};
    for (Feed &f : every_split(length)) r.push_back(std::move(f));
    return r;
}

inline std::vector<Feed> whole_and_bytewise() { return {whole(), bytewise()}; }

// The feeds a table case runs its message under: every_feed up to 4 KB;
// up to a megabyte whole, in chunks of 7, bytewise (up to 100 KB), split at
// 32 offsets spread over the message and at both sides of the first 64 KB;
// beyond, whole and split at two offsets, so that big cases stay fast.
inline std::vector<Feed> feeds_for(size_t length) {
    if (length <= 4096) return every_feed(length);
    if (length > (1u << 20)) return {whole(), split_at(65536), split_at(length / 2)};
    std::vector<Feed> r = {whole(), chunks_of(7)};
    if (length <= 100000) r.push_back(bytewise());
    for (size_t i = 1; i <= 32; i++) r.push_back(split_at(length * i / 33));
    for (size_t k : {65535, 65536, 65537})
        if (k < length) r.push_back(split_at(k));
    return r;
}

struct Wire {
    // ---- what the context reads
    std::string input;
    Feed feed;
    size_t position = 0;  // bytes delivered so far
    size_t calls = 0;     // recv_hook calls so far
    size_t end_at = kNever;
    size_t fail_at = kNever;
    int fail_error = ECONNRESET;

    // ---- what the context sends
    std::string sent;
    std::vector<std::string> writes;  // the bytes of each send_hook call
    size_t send_fail_after = kNever;
    size_t send_fail_at_call = kNever;
    int send_status = STATUS_EOF;
    size_t send_calls = 0;
    bool send_broken = false;

    // Makes s read from and send into this wire.
    void attach(struct soap *s) {
        s->user_data = this;
        s->recv_hook = recv;
        s->send_hook = send;
    }
    // New input, cut as feed says; the faults of the input side are cleared.
    void load(std::string text, Feed how = Feed()) {
        input = std::move(text);
        feed = std::move(how);
        position = calls = 0;
        end_at = fail_at = kNever;
    }
    // Forgets what was sent and the faults of the sending side.
    void clear_sent() {
        sent.clear();
        writes.clear();
        send_calls = 0;
        send_broken = false;
        send_fail_after = send_fail_at_call = kNever;
    }
    std::string unread() const { return input.substr(position < input.size() ? position : input.size()); }

    static size_t recv(struct soap *s, char *buffer, size_t capacity) {
        Wire *w = static_cast<Wire *>(s->user_data);
        size_t piece = 0;
        if (!w->feed.pieces.empty())
            piece = w->feed.pieces[w->calls < w->feed.pieces.size() ? w->calls
                                                                   : w->feed.pieces.size() - 1];
        w->calls++;
        if (w->position == w->fail_at) {
            s->system_error = w->fail_error;
            return 0;
        }
        size_t limit = w->input.size();
        if (w->end_at < limit) limit = w->end_at;
        if (w->fail_at < limit) limit = w->fail_at;
        size_t n = limit > w->position ? limit - w->position : 0;
        if (piece && piece < n) n = piece;
        if (n > capacity) n = capacity;
        memcpy(buffer, w->input.data() + w->position, n);
        w->position += n;
        return n;
    }
    static int send(struct soap *s, const char *bytes, size_t count) {
        Wire *w = static_cast<Wire *>(s->user_data);
        size_t call = w->send_calls++;
        if (call == w->send_fail_at_call ||
            (w->send_fail_after != kNever && w->sent.size() + count > w->send_fail_after))
            w->send_broken = true;
        if (w->send_broken) return w->send_status;
        w->sent.append(bytes, count);
        w->writes.emplace_back(bytes, count);
        return STATUS_OK;
    }
};

// Runs body(feed) under every feed of a message, the feed named in the trace
// of any failure.
template <typename Body>
void for_each_feed(const std::string &text, Body body) {
    for (const Feed &f : every_feed(text.size())) {
        SCOPED_TRACE(f.name);
        body(f);
    }
}

}  // namespace wire

#endif
