// Side-by-side measurements of the library against reference programs doing
// the same work, in one run: small exchanges, typed reads of document/literal
// and multi-reference messages, writes with and without a counting pass, and
// resident memory per message byte. Each round runs every work item once, in
// the same order; the table reports medians over the rounds, so load that
// comes and goes on the machine hits both sides alike.
//
//   ratio_table [--rounds N] [--large] [--php SCRIPT]
//
// --large adds the 1 GiB sizes; --php names bench/php/echo_handle.php, which
// PHP's SOAP extension runs once per round beside the other items.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "examples/vocabulary.h"

namespace {

// Seconds as a double from the monotonic clock. Only differences between two calls mean anything,
// and setting the machine's wall clock during a run does not disturb them.
double now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// ---- Memory as the transport ----

struct Memory {
    // Output is appended to a string the struct owns, while input is only pointed at: the text
    // given to feed() must stay alive and unchanged until it has been read.
    std::string out;
    const char *in = nullptr;
    size_t in_size = 0, in_pos = 0;
    void feed(const std::string &text) {
        in = text.data();
        in_size = text.size();
        in_pos = 0;
    }
};

int memory_send(struct soap *s, const char *bytes, size_t n) {
    static_cast<Memory *>(s->user_data)->out.append(bytes, n);
    return STATUS_OK;
}

// Hands out the fed text in pieces of at most the buffer's capacity. Once in_pos reaches in_size
// it returns 0, which stands for the end of the input.
size_t memory_recv(struct soap *s, char *buffer, size_t capacity) {
    Memory *m = static_cast<Memory *>(s->user_data);
    size_t n = std::min(m->in_size - m->in_pos, capacity);
    memcpy(buffer, m->in + m->in_pos, n);
    m->in_pos += n;
    return n;
}

// The context keeps the address of m, so m must outlive its use and must not move. Both hooks find
// their state through user_data. The messages are bare envelopes, hence no HTTP on input.
void attach(struct soap &s, Memory &m) {
    s.user_data = &m;
    s.send_hook = memory_send;
    s.recv_hook = memory_recv;
    s.input_mode = MODE_NO_HTTP;
}

// ---- Data: records of the example vocabulary ----

struct Data {
    // The vectors point into one another: records into names, pointers into records, and the
    // request into pointers. They get their full size in the constructor and are never resized,
    // because growth would leave those addresses dangling. A copy would still point into the
    // object it was taken from.
    std::vector<ex__Record> records;
    std::vector<ex__Record *> pointers;
    std::vector<std::string> names;
    ex__store request;
    // linked: every record also links to the next one, so that each is
    // referenced twice and an encoded message writes each as an independent
    // multi-reference element.
    Data(size_t n, bool linked) : records(n), pointers(n), names(n) {
        for (size_t i = 0; i < n; i++) {
            names[i] = "record-" + std::to_string(i);
            // Values follow from the index, so a reader's result can be compared with them. Record
            // 5 is "record-5" with count 35 - 5000 = -4965, weight 1.25 and stamp 1700000305.
            // Weights are multiples of a quarter, which a double holds exactly, so they survive
            // the trip through text unchanged.
            records[i] = {&names[i][0], static_cast<int32_t>(i * 7) - 5000,
                          static_cast<double>(i % 4000) * 0.25,
                          1700000000 + static_cast<int64_t>(i) * 61, nullptr};
            pointers[i] = &records[i];
        }
        // The modulo closes the ring: the last record links back to the first, so none is left
        // with a single reference.
        if (linked)
            for (size_t i = 0; i < n; i++) records[i].link = &records[(i + 1) % n];
        request = {{pointers.data(), static_cast<int32_t>(n)}, const_cast<char *>("bench")};
    }
};

// Literal SOAP 1.2 or encoded SOAP 1.1 output settings.
void literal(struct soap &s) {
    s.namespace_table = example::namespaces_soap12();
    s.encoding_style = nullptr;
}
void encoded(struct soap &s) {
    s.namespace_table = example::namespaces_soap11();
    s.encoding_style = "";
}

// Encodes the data once with a fresh context and returns the text. A fault ends the program, so
// callers get a complete message or none. The context's memory is released before returning; the
// text lives in m and is not affected.
std::string write_with_library(const Data &d, bool enc) {
    struct soap s;
    Memory m;
    attach(s, m);
    s.output_mode = MODE_XFER_BUFFERED | MODE_NO_HTTP;
    enc ? encoded(s) : literal(s);
    if (example::send_store(&s, nullptr, &d.request)) {
        soap_print_fault(&s, stderr);
        exit(1);
    }
    soap_end(&s);
    return m.out;
}

// Number of records that gives a literal message of about `bytes` bytes.
size_t records_for(size_t bytes) {
    // Envelope bytes are spread over 1000 records, so they hardly change the average. If the
    // sample came to 160 bytes a record, a request for 10485760 bytes would give 65536 records.
    // The result is at least 1, however small the size.
    const size_t sample = 1000;
    Data d(sample, false);
    size_t per = write_with_library(d, false).size() / sample;
    return std::max<size_t>(1, bytes / (per ? per : 1));
}

// ---- Text forms for the reference programs ----

int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // Counts days since 1970-01-01 in the Gregorian calendar. The year is taken to begin in March,
    // so January and February belong to the year before and a leap day falls at the very end,
    // where it shifts no other month.
    y -= m <= 2;
    // The adjustment makes the division round down for negative years too, which keeps yoe within
    // 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year, from 0. The factor 153 / 5 follows the month lengths from March
    // on: 1 March gives 0, and 1 January, month 10 in this count, gives 1532 / 5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Each era of 400 years has 146097 days, and 719468 is the day number of 1970-01-01 in this
    // count. For that date era is 4, yoe 369 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Reads at most n digits and leaves p on the first character not used, which lets the caller walk
// on through the text. With no digit at p the result is 0 and p stays where it is.
int digits(const char *&p, int n) {
    int v = 0;
    while (n-- > 0 && *p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
    return v;
}

// "YYYY-MM-DDThh:mm:ss[.fff](Z|+hh:mm|-hh:mm)", hand-parsed as a careful
// reference program would.
int64_t parse_date_time(const char *p) {
    // The fields sit at fixed widths and each p++ steps over one separator without looking at it,
    // so the text must have the full layout given above.
    int y = digits(p, 4);
    p++;
    int mo = digits(p, 2);
    p++;
    int d = digits(p, 2);
    p++;
    int h = digits(p, 2);
    p++;
    int mi = digits(p, 2);
    p++;
    int se = digits(p, 2);
    int64_t t = days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se;
    // Fractional digits are passed over and not added: the result counts whole seconds, as the
    // stamp field does.
    if (*p == '.')
        for (p++; *p >= '0' && *p <= '9';) p++;
    if (*p == '+' || *p == '-') {
        char sign = *p++;
        int oh = digits(p, 2);
        p++;
        int om = digits(p, 2);
        // A zone ahead of UTC shows a later clock time for the same instant, so its offset is
        // taken away: 12:00:00+02:00 becomes 10:00:00 UTC. With Z, or with no zone, the time is
        // taken as UTC.
        t += (sign == '+' ? -1 : 1) * (oh * 3600 + om * 60);
    }
    return t;
}

char *format_date_time(int64_t t, char *p) {
    int64_t days = t / 86400, rem = t % 86400;
    // Division rounds toward zero, so times before 1970 leave a negative remainder. For t = -1,
    // days is 0 and rem is -1; the correction turns them into day -1 and second 86399, which is
    // 23:59:59.
    if (rem < 0) rem += 86400, days--;
    // civil_from_days
    days += 719468;
    // Runs the steps of days_from_civil backwards: first the 400-year era, then the day within it,
    // from 0 to 146096.
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days before dividing by 365, so that the last day of a leap year is not
    // counted into the following year.
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = static_cast<int64_t>(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March, then the day within it. Day 306 gives mp = 1532 / 153 = 10 and d =
    // 306 - 306 + 1 = 1; m becomes 10 - 9 = 1, and the line for y moves January into the next
    // civil year.
    unsigned mp = (5 * doy + 2) / 153;
    unsigned d = doy - (153 * mp + 2) / 5 + 1;
    unsigned m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
    // Writes exactly two digits, so v must be below 100. For the year this holds from 0 to 9999,
    // as its two halves are written separately.
    auto two = [&](unsigned v) {
        *p++ = static_cast<char>('0' + v / 10);
        *p++ = static_cast<char>('0' + v % 10);
    };
    two(static_cast<unsigned>(y / 100));
    two(static_cast<unsigned>(y % 100));
    *p++ = '-';
    two(m);
    *p++ = '-';
    two(d);
    *p++ = 'T';
    two(static_cast<unsigned>(rem / 3600));
    *p++ = ':';
    two(static_cast<unsigned>(rem / 60 % 60));
    *p++ = ':';
    two(static_cast<unsigned>(rem % 60));
    // Nothing terminates the text: the returned pointer marks its end. With 19 characters of date
    // and time and 6 of zone, the caller's buffer needs at least 25 bytes.
    memcpy(p, "+00:00", 6);  // as the library writes local time in a UTC zone
    return p + 6;
}

// Appends text with the five XML escapes.
void append_escaped(std::string &out, const char *t) {
    // Copies stretches of ordinary characters in one go instead of one by one; run marks the start
    // of the stretch not yet copied. For "a<b" it appends "a", then "&lt;", and the final "b" when
    // it meets the terminator.
    const char *run = t;
    for (;; t++) {
        const char *rep;
        switch (*t) {
            case 0: out.append(run, t - run); return;
            case '<': rep = "&lt;"; break;
            case '>': rep = "&gt;"; break;
            case '&': rep = "&amp;"; break;
            case '"': rep = "&quot;"; break;
            // This continue belongs to the for loop, so an ordinary character only lengthens the
            // current stretch and skips the copying below.
            default: continue;
        }
        out.append(run, t - run);
        out.append(rep);
        run = t + 1;
    }
}

enum Field { kNone, kName, kCount, kWeight, kStamp, kLink };

// The five names start with different letters, so one switch and a single strcmp settle each
// lookup. The comparison is still needed: "note" also starts with n but must give kNone.
Field field_of(const char *name) {
    switch (name[0]) {
        case 'n': return strcmp(name, "name") ? kNone : kName;
        case 'c': return strcmp(name, "count") ? kNone : kCount;
        case 'w': return strcmp(name, "weight") ? kNone : kWeight;
        case 's': return strcmp(name, "stamp") ? kNone : kStamp;
        case 'l': return strcmp(name, "link") ? kNone : kLink;
        default: return kNone;
    }
}

// The records of a reference reader own their names, as the library's do.
// Sized before reading: growing would move the names the records point to.
struct Got {
    std::vector<ex__Record> records;
    std::vector<std::string> names;
    explicit Got(size_t n) : records(n), names(n) {}
};

// Converts one field's text into record i; i must be below the size given to Got. Link and unknown
// fields fall to the default and change nothing, since links are joined separately by the encoded
// reader.
void set_field(Got &g, size_t i, Field f, const char *text) {
    ex__Record &r = g.records[i];
    switch (f) {
        case kName:
            g.names[i] = text;
            // Set again after every assignment, because assigning a longer text may move the
            // string's storage and leave an earlier pointer dangling.
            r.name = &g.names[i][0];
            break;
        case kCount: r.count = static_cast<int32_t>(strtol(text, nullptr, 10)); break;
        case kWeight: r.weight = strtod(text, nullptr); break;
        case kStamp: r.stamp = parse_date_time(text); break;
        default: break;
    }
}

bool same(const ex__Record &a, const ex__Record &b) {
    // A record whose name was never read counts as different. Weights may be compared with ==
    // because the test data uses exact quarters. Links are not looked at here.
    return a.name && !strcmp(a.name, b.name) && a.count == b.count && a.weight == b.weight &&
           a.stamp == b.stamp;
}

// Ends the program if a reader's result does not match the source data, so wrong results never
// reach the timing. The count is compared first, which keeps the index passed to at() within what
// the reader delivered.
void check(const char *who, const Data &d, size_t n, const std::function<const ex__Record *(size_t)> &at) {
    if (n != d.records.size()) {
        fprintf(stderr, "%s: %zu records instead of %zu\n", who, n, d.records.size());
        exit(1);
    }
    // Takes a spread of records rather than all of them: with n = 1000 the step is 21 and 48
    // records are compared, while below 50 records the step is 1 and none is skipped.
    for (size_t i = 0; i < n; i += 1 + n / 50)
        if (!at(i) || !same(*at(i), d.records[i])) {
            fprintf(stderr, "%s: record %zu differs\n", who, i);
            exit(1);
        }
}

// ---- Work items ----

// One work item: runs its work `reps` times and returns the seconds taken.
struct Item {
    // Items are added in pairs with the same row title, the measured side first and its reference
    // second. The table at the end relies on that order, so an item added alone would shift all
    // later pairs.
    std::string row, side;
    double bytes;  // per repetition, for MiB/s; 0 reports time per call
    std::function<double(int reps)> run;
    int reps = 1;
    // One entry per round, already divided by reps, so its median is the time of a single
    // repetition.
    std::vector<double> per_rep = {};
};

// --- Small exchange: the server side of echoString ---

const char kEchoRequest[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ns=\"urn:echo\">"
    "<SOAP-ENV:Body><ns:echoString><inputString xsi:type=\"xsd:string\">Hello, "
    "world &amp; all</inputString></ns:echoString></SOAP-ENV:Body></SOAP-ENV:Envelope>\n";

// The prefixes are the ones the calls below use in tag names, such as ns in "ns:echoString". A row
// of nulls ends the table.
const struct namespace_entry kEchoNamespaces[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope",
     nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding",
     nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance",
     nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"ns", "urn:echo", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};

// Holds one context that is reused for all calls, so its set-up cost is not part of the figure.
// The context refers to the member m by address, so the object must not be copied; main shares it
// through a pointer.
struct EchoServer {
    struct soap s;
    Memory m;
    std::string request = kEchoRequest;
    EchoServer() {
        attach(s, m);
        s.output_mode = MODE_XFER_BUFFERED | MODE_NO_HTTP;
        s.namespace_table = kEchoNamespaces;
        m.out.reserve(4096);
    }
    // Reads the request and writes the answer into memory. Not inlined, so
    // that a profile can count it (valgrind --toggle-collect).
    __attribute__((noinline)) void serve() {
        // Rewinds the input to the start of the same request. Clearing the output below keeps its
        // reserved space, so repeated calls do not grow the string again.
        m.feed(request);
        m.out.clear();
        char *text = nullptr;
        // The calls run from left to right and stop at the first failure. Most report an error as
        // nonzero; soap_in_string returns a null pointer instead, hence the negation.
        if (soap_begin_recv(&s) || soap_envelope_begin_in(&s) || soap_recv_header(&s) ||
            soap_body_begin_in(&s) || soap_element_begin_in(&s, "ns:echoString", 0, nullptr) ||
            !soap_in_string(&s, "inputString", &text, "xsd:string") ||
            soap_element_end_in(&s, "ns:echoString") || soap_body_end_in(&s) ||
            soap_envelope_end_in(&s) || soap_end_recv(&s))
            fail();
        if (soap_begin_count(&s) || soap_end_count(&s) || soap_begin_send(&s) ||
            soap_envelope_begin_out(&s) || soap_body_begin_out(&s) ||
            soap_element_begin_out(&s, "ns:echoStringResponse", 0, nullptr) ||
            soap_out_string(&s, "return", -1, &text, "xsd:string") ||
            soap_element_end_out(&s, "ns:echoStringResponse") || soap_body_end_out(&s) ||
            soap_envelope_end_out(&s) || soap_end_send(&s))
            fail();
        // Comes after the answer has been sent, because text was obtained from the read and is
        // still used while writing.
        soap_end(&s);
    }
    void fail() {
        soap_print_fault(&s, stderr);
        exit(1);
    }
};

// The same work by hand: pugixml for the request, a string appender for the
// answer.
struct EchoByHand {
    std::string request = kEchoRequest, out;
    EchoByHand() { out.reserve(4096); }
    __attribute__((noinline)) void serve() {
        pugi::xml_document doc;
        // load_buffer works on its own copy, so the request stays intact for the next call. The
        // document lives until the end of the function, which keeps text valid while the answer is
        // built.
        if (!doc.load_buffer(request.data(), request.size())) exit(1);
        // By default pugixml drops the XML declaration, so the first child is the envelope. It
        // matches names as written, prefix included, without resolving namespaces. A missing node
        // gives an empty one, and in the end an empty text.
        pugi::xml_node call = doc.first_child().child("SOAP-ENV:Body").first_child();
        const char *text = call.child("inputString").child_value();
        out.clear();
        out.append(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
            "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ns=\"urn:echo\">"
            "<SOAP-ENV:Body><ns:echoStringResponse><return xsi:type=\"xsd:string\">");
        append_escaped(out, text);
        out.append("</return></ns:echoStringResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>\n");
    }
};

// --- Typed reads ---

struct LibraryReader {
    struct soap s;
    Memory m;
    // One context serves all reads of this object. The flag picks the namespace table and encoding
    // style, and must match how the messages were written.
    explicit LibraryReader(bool enc) { attach(s, m), enc ? encoded(s) : literal(s); }
    // Reads the message into records; returns the request (valid until done()).
    ex__store read(const std::string &text) {
        m.feed(text);
        ex__store request = {};
        struct ex__Session *session = nullptr;
        // Any fault is printed with its location and ends the program, so the timed loops need no
        // error check of their own.
        if (example::recv_store(&s, &session, &request)) {
            soap_print_fault(&s, stderr);
            soap_print_fault_location(&s, stderr);
            exit(1);
        }
        return request;
    }
    void done() { soap_end(&s); }
};

// pugixml: parse, walk, convert.
size_t read_literal_pugixml(const std::string &text, Got &g) {
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size())) exit(1);
    pugi::xml_node records =
        doc.first_child().child("SOAP-ENV:Body").child("ex:store").child("records");
    size_t n = 0;
    for (pugi::xml_node item : records.children("item")) {
        // More items than there is room for: the answer n + 1 makes check() report a wrong count,
        // and nothing is written past the end. With room for 2 and a third item found, it returns
        // 3.
        if (n == g.records.size()) return n + 1;
        // The same Got is filled again in each repetition; without the reset, a field missing from
        // the text would keep its value from the previous read.
        g.records[n] = {};
        for (pugi::xml_node f : item.children()) set_field(g, n, field_of(f.name()), f.child_value());
        n++;
    }
    return n;
}

// pugixml with the independent elements found through a hash map of ids.
size_t read_encoded_pugixml(const std::string &text, Got &g) {
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size())) exit(1);
    pugi::xml_node body = doc.first_child().child("SOAP-ENV:Body");
    // The keys are views into the document's own text, so no id is copied. This needs doc to
    // outlive the map, which the order of declaration ensures.
    std::unordered_map<std::string_view, pugi::xml_node> ids;
    ids.reserve(g.records.size() * 2 + 16);
    for (pugi::xml_node e : body.children()) {
        pugi::xml_attribute id = e.attribute("id");
        // emplace leaves an existing entry alone, so with a repeated id the first element wins.
        if (id) ids.emplace(id.value(), e);
    }
    // Follows a reference such as href="#x" to the element with that id. An element without href,
    // or one whose id is not in the map, is returned as it is, so inline and referenced values
    // take the same path.
    auto deref = [&](pugi::xml_node e) {
        const char *href = e.attribute("href").value();
        if (*href == '#') {
            auto it = ids.find(href + 1);
            if (it != ids.end()) return it->second;
        }
        return e;
    };
    pugi::xml_node records = deref(body.child("ex:store").child("records"));
    size_t n = 0;
    std::unordered_map<const void *, size_t> index;  // element -> record
    index.reserve(g.records.size() * 2 + 16);
    for (pugi::xml_node item : records.children("item")) {
        pugi::xml_node r = deref(item);
        if (n == g.records.size()) return n + 1;
        g.records[n] = {};
        // Keyed by the address of the element's node, which is the same whichever reference led to
        // it. This is how the second pass recognises a link's target as a record already read.
        index.emplace(r.internal_object(), n);
        for (pugi::xml_node f : r.children()) {
            Field k = field_of(f.name());
            // Left for the second pass: a link may point to a record further on that has no index
            // yet.
            if (k == kLink) continue;
            pugi::xml_node v = deref(f);
            set_field(g, n, k, v.child_value());
        }
        n++;
    }
    // Links join records by the element they refer to.
    size_t i = 0;
    // Walks the items in the same order as the first pass, so i names the same record as n did. It
    // stays within bounds because the first pass has already returned if there were too many.
    for (pugi::xml_node item : records.children("item")) {
        pugi::xml_node link = deref(item).child("link");
        if (link) {
            auto it = index.find(deref(link).internal_object());
            // A link whose target is not one of the listed records stays null.
            if (it != index.end()) g.records[i].link = &g.records[it->second];
        }
        i++;
    }
    return n;
}

// --- Writes ---

// Hand-written literal writer: memcpy and to_chars into one string.
void write_by_hand(const Data &d, std::string &out) {
    out.clear();
    out.append(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
        "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ex=\"urn:quillon:example\">"
        "<SOAP-ENV:Body><ex:store><records>");
    char num[64];
    for (const ex__Record *r : d.pointers) {
        out.append("<item xsi:type=\"ex:Record\"><name>");
        append_escaped(out, r->name);
        out.append("</name><count>");
        // to_chars writes no terminator, so the length comes from its end pointer. For a double,
        // as with the weight below, it gives the shortest text that reads back as the same value,
        // such as 1.25.
        out.append(num, std::to_chars(num, num + sizeof num, r->count).ptr - num);
        out.append("</count><weight>");
        out.append(num, std::to_chars(num, num + sizeof num, r->weight).ptr - num);
        out.append("</weight><stamp>");
        out.append(num, format_date_time(r->stamp, num) - num);
        out.append("</stamp></item>");
    }
    out.append("</records><note>bench</note></ex:store></SOAP-ENV:Body></SOAP-ENV:Envelope>");
}

struct LibraryWriter {
    struct soap s;
    Memory m;
    explicit LibraryWriter(bool counting) {
        attach(s, m);
        literal(s);
        // Buffered output over HTTP-less memory: the counting pass runs when
        // a length must be known first, as for a Content-Length.
        s.output_mode = counting ? MODE_XFER_BUFFERED : MODE_XFER_BUFFERED | MODE_NO_HTTP;
    }
    // Each call replaces the previous message but keeps the string's capacity, so after the
    // reservation in main the loop does not measure its growth.
    void write(const Data &d) {
        m.out.clear();
        if (example::send_store(&s, nullptr, &d.request)) exit(1);
        soap_end(&s);
    }
};

// ---- Resident memory of one read, measured in a process of its own ----

long max_rss_kib() {
    // On Linux ru_maxrss is in KiB and is the highest value the process has reached. It never
    // falls again, so two readers measured in one process would hide each other's use.
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// Child mode: reads FILE with the library (streamed from its descriptor) or
// pugixml (loaded whole) and prints the growth of resident memory in bytes.
// A small read first brings the code in, so that only the data counts.
int rss_child(const char *who, const char *file) {
    {
        // Both readers are warmed up whichever one is measured, so the two children start from the
        // same state.
        Data d(2, false);
        std::string warm = write_with_library(d, false);
        LibraryReader r(false);
        r.read(warm);
        r.done();
        Got g(2);
        read_literal_pugixml(warm, g);
    }
    // Taken after the warm-up. Since it is a peak, later growth shows only once the read goes
    // beyond what was already resident.
    long before = max_rss_kib();
    size_t n = 0;
    if (!strcmp(who, "library")) {
        struct soap s;
        literal(s);
        s.input_mode = MODE_NO_HTTP;
        s.in_fd = open(file, O_RDONLY);
        ex__store request = {};
        struct ex__Session *session = nullptr;
        // A failed open or read returns without printing, which the parent notices as missing
        // figures.
        if (s.in_fd < 0 || example::recv_store(&s, &session, &request)) return 1;
        n = static_cast<size_t>(request.records.__size);
        close(s.in_fd);
        printf("%ld %zu\n", (max_rss_kib() - before) * 1024, n);
        // _exit does not flush stdio, and output to a pipe is buffered, so the figures would be
        // lost without this.
        fflush(stdout);
        _exit(0);  // the measurement is taken; skip the sweep
    }
    pugi::xml_document doc;
    if (!doc.load_file(file)) return 1;
    // The document stays in memory while its items are counted, so the peak covers the whole tree.
    // Fields are not converted to records here.
    for (pugi::xml_node item = doc.first_child().child("SOAP-ENV:Body").child("ex:store")
                                   .child("records").child("item");
         item; item = item.next_sibling("item"))
        n++;
    printf("%ld %zu\n", (max_rss_kib() - before) * 1024, n);
    fflush(stdout);
    _exit(0);
}

// Growth of resident memory in bytes while reading, or -1.
double rss_growth(const char *who, const std::string &file) {
    // The program starts itself again in child mode. The link gives the path of the running
    // binary, however it was started; readlink adds no terminator, so one byte is kept free for
    // it.
    char self[4096];
    ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0) return -1;
    self[len] = 0;
    std::string cmd = std::string(self) + " --rss-child " + who + " " + file;
    FILE *p = popen(cmd.c_str(), "r");
    long bytes = 0;
    size_t n = 0;
    // Both numbers must arrive. A child that failed prints nothing, and the result is then -1
    // instead of a misleading zero.
    if (!p || fscanf(p, "%ld %zu", &bytes, &n) != 2) {
        if (p) pclose(p);
        return -1;
    }
    pclose(p);
    return static_cast<double>(bytes);
}

// Sorts its own copy, so the caller's order of rounds is kept. With an even number of values it
// takes the upper of the two middle ones: 1, 2, 3, 4 gives 3. No values give 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Repetitions that make one timed run of an item last about 50 ms.
int calibrate(Item &it) {
    // Below 5 ms a timing is too coarse to scale from, so the count just grows tenfold. At 0.1 ms
    // per call it goes 1, 10, 100, then from 10 ms to about 601, which takes 60 ms and ends the
    // search.
    int reps = 1;
    for (;;) {
        double t = it.run(reps);
        if (t > 0.05 || reps >= (1 << 24)) return reps;
        // Aims at 60 ms, a little over the 50 ms limit, so that the next run normally passes. The
        // + 1 makes sure the count grows.
        reps = t < 0.005 ? reps * 10 : static_cast<int>(reps * 0.06 / t) + 1;
    }
}

// Divides by powers of 1024 and rounds to a whole number, so 10485760 gives "10 MiB". The row
// titles contain this text, and --only is matched against them.
std::string human(double bytes) {
    char b[32];
    if (bytes >= 1 << 30) snprintf(b, sizeof b, "%.0f GiB", bytes / (1 << 30));
    else if (bytes >= 1 << 20) snprintf(b, sizeof b, "%.0f MiB", bytes / (1 << 20));
    else snprintf(b, sizeof b, "%.0f KiB", bytes / 1024);
    return b;
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = 11;
    bool large = false;
    const char *php_script = nullptr;
    const char *only = nullptr;  // --only TEXT: just the rows whose title has TEXT
    for (int i = 1; i < argc; i++) {
        // Child mode returns at once, before any data is built: a large allocation made here
        // earlier would already count in the peak that the child measures.
        if (!strcmp(argv[i], "--rss-child") && i + 2 < argc) return rss_child(argv[i + 1], argv[i + 2]);
        if (!strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--large")) large = true;
        else if (!strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
        else if (!strcmp(argv[i], "--php") && i + 1 < argc) php_script = argv[++i];
    }

    std::vector<Item> items;
    // Without --only each row is wanted; otherwise the text must occur in the title exactly,
    // capitals included.
    auto want = [only](const char *row) { return !only || strstr(row, only); };

    // Small exchange.
    if (want("small exchange")) {
    // The items hold the objects through shared pointers: std::function needs a callable it can
    // copy, and all copies must work on the same context.
    auto echo = std::make_shared<EchoServer>();
    auto by_hand = std::make_shared<EchoByHand>();
    items.push_back({"small exchange, server side (echoString)", "libquillon", 0,
                     [echo](int reps) {
                         double t = now();
                         for (int i = 0; i < reps; i++) echo->serve();
                         return now() - t;
                     }});
    items.push_back({"small exchange, server side (echoString)", "pugixml + appender", 0,
                     [by_hand](int reps) {
                         double t = now();
                         for (int i = 0; i < reps; i++) by_hand->serve();
                         return now() - t;
                     }});
    }

    // Typed reads of document/literal at several sizes.
    std::vector<size_t> sizes = {1024, 10u << 20};
    if (large) sizes.push_back(1u << 30);
    std::vector<std::shared_ptr<Data>> keep;
    std::vector<std::shared_ptr<std::string>> texts;
    // The writes have no data of their own: they use the 10 MiB message of the loop below, which
    // must therefore be built even if only they are wanted.
    const bool writes = want("write, document/literal, 10 MiB") ||
                        want("write with a counting pass first, 10 MiB");
    // The resident-memory rows read the same messages in processes of their own.
    const bool memory = want("resident memory of a typed read");
    std::vector<size_t> measured;
    std::shared_ptr<Data> written;  // the 10 MiB literal data the write rows use
    std::shared_ptr<std::string> written_text;
    for (size_t size : sizes) {
        std::string row = "typed read, document/literal, " + human(static_cast<double>(size));
        // A size is skipped only if its read row, the memory rows and the write rows can all do
        // without it.
        if (!want(row.c_str()) && !memory && !(writes && size == (10u << 20))) continue;
        // Later code pairs measured[k] with texts[k]. That holds because no size is skipped while
        // memory is set, so both lists grow together.
        if (memory) measured.push_back(size);
        auto d = std::make_shared<Data>(records_for(size), false);
        auto text = std::make_shared<std::string>(write_with_library(*d, false));
        keep.push_back(d);
        texts.push_back(text);
        if (size == (10u << 20)) {
            written = d;
            written_text = text;
        }
        if (!want(row.c_str())) continue;
        auto reader = std::make_shared<LibraryReader>(false);
        {
            // One untimed read is checked against the source data first. The records belong to the
            // reader's context, so done() has to wait until the comparison is over.
            ex__store r = reader->read(*text);
            check("library literal", *d, static_cast<size_t>(r.records.__size),
                  [&](size_t i) { return r.records.__ptr[i]; });
            reader->done();
        }
        // Sized once from the known record count and then reused by every timed repetition.
        auto got = std::make_shared<Got>(d->records.size());
        check("pugixml literal", *d, read_literal_pugixml(*text, *got),
              [&](size_t i) { return &got->records[i]; });
        double bytes = static_cast<double>(text->size());
        items.push_back({row, "libquillon", bytes, [reader, text](int reps) {
                             double t = now();
                             for (int i = 0; i < reps; i++) {
                                 reader->read(*text);
                                 reader->done();
                             }
                             return now() - t;
                         }});
        items.push_back({row, "pugixml parse + walk + conversions", bytes, [got, text](int reps) {
                             double t = now();
                             for (int i = 0; i < reps; i++) read_literal_pugixml(*text, *got);
                             return now() - t;
                         }});
    }

    // Multi-reference read: SOAP 1.1 rpc/encoded, every record independent.
    if (want("typed read, rpc/encoded multi-ref")) {
        auto d = std::make_shared<Data>(records_for(10u << 20) / 2, true);
        auto text = std::make_shared<std::string>(write_with_library(*d, true));
        keep.push_back(d);
        // The title carries the size the message really has, as the record count is derived from
        // the literal form and then halved.
        std::string row = "typed read, rpc/encoded multi-ref, " + human(static_cast<double>(text->size()));
        auto reader = std::make_shared<LibraryReader>(true);
        {
            ex__store r = reader->read(*text);
            check("library encoded", *d, static_cast<size_t>(r.records.__size),
                  [&](size_t i) { return r.records.__ptr[i]; });
            reader->done();
        }
        auto got = std::make_shared<Got>(d->records.size());
        check("pugixml encoded", *d, read_encoded_pugixml(*text, *got),
              [&](size_t i) { return &got->records[i]; });
        double bytes = static_cast<double>(text->size());
        items.push_back({row, "libquillon", bytes, [reader, text](int reps) {
                             double t = now();
                             for (int i = 0; i < reps; i++) {
                                 reader->read(*text);
                                 reader->done();
                             }
                             return now() - t;
                         }});
        items.push_back({row, "pugixml + ids in a hash map", bytes, [got, text](int reps) {
                             double t = now();
                             for (int i = 0; i < reps; i++) read_encoded_pugixml(*text, *got);
                             return now() - t;
                         }});
    }

    // Writes of 10 MiB document/literal.
    if (writes) {
        // Set by the loop above: with writes true, the 10 MiB size is never skipped.
        auto d = written;
        const std::string &text = *written_text;
        double bytes = static_cast<double>(text.size());
        auto one = std::make_shared<LibraryWriter>(false);
        auto counted = std::make_shared<LibraryWriter>(true);
        auto out = std::make_shared<std::string>();
        // The appender writes the library's very bytes, so that both do the same work.
        write_by_hand(*d, *out);
        // A difference is only reported and the run goes on. The appender always writes +00:00, so
        // in another time zone the stamps need not agree.
        if (*out != text)
            fprintf(stderr, "note: the hand-written appender's message differs from the library's "
                            "(%zu and %zu bytes; local time is not UTC?)\n",
                    out->size(), text.size());
        // Reserves room for a whole message, and as much again in both library writers, so no side
        // pays for growing its string inside the timed loop.
        out->reserve(text.size() + 4096);
        one->m.out.reserve(out->capacity());
        counted->m.out.reserve(out->capacity());
        std::string row = "write, document/literal, 10 MiB";
        items.push_back({row, "libquillon", bytes, [one, d](int reps) {
                             double t = now();
                             for (int i = 0; i < reps; i++) one->write(*d);
                             return now() - t;
                         }});
        items.push_back({row, "hand-written appender", bytes, [out, d](int reps) {
                             double t = now();
                             for (int i = 0; i < reps; i++) write_by_hand(*d, *out);
                             return now() - t;
                         }});
        std::string row2 = "write with a counting pass first, 10 MiB";
        // Here the library is its own reference: the ratio shows what the counting pass costs. A
        // value of 0.50x means that counting first takes twice as long as a single pass.
        items.push_back({row2, "libquillon, counting pass + send", bytes, [counted, d](int reps) {
                             double t = now();
                             for (int i = 0; i < reps; i++) counted->write(*d);
                             return now() - t;
                         }});
        items.push_back({row2, "libquillon, one pass", bytes, [one, d](int reps) {
                             double t = now();
                             for (int i = 0; i < reps; i++) one->write(*d);
                             return now() - t;
                         }});
    }

    // Done for all items before the first round, so that every round repeats an item equally
    // often.
    for (Item &it : items) it.reps = calibrate(it);
    std::vector<double> php;
    for (int r = 0; r < rounds; r++) {
        for (Item &it : items) it.per_rep.push_back(it.run(it.reps) / it.reps);
        if (php_script) {
            // The script prints one number, its seconds per call. A round in which it cannot be
            // started or prints no number adds nothing to the list.
            std::string cmd = "php " + std::string(php_script) + " 1";
            double v;
            if (FILE *p = popen(cmd.c_str(), "r")) {
                if (fscanf(p, "%lf", &v) == 1) php.push_back(v);
                pclose(p);
            }
        }
    }

    printf("| work | libquillon | reference | ratio (libquillon speed / reference) |\n");
    printf("|---|---|---|---|\n");
    // Rows with a size show throughput, the others time per call: 10485760 bytes in 0.02 s is "500
    // MiB/s", and 0.0000025 s without a size is "2.50 us per call (400000/s)".
    auto figure = [](const Item &it, double sec) {
        char b[96];
        if (it.bytes > 0) snprintf(b, sizeof b, "%.0f MiB/s", it.bytes / sec / (1 << 20));
        else snprintf(b, sizeof b, "%.2f us per call (%.0f/s)", sec * 1e6, 1 / sec);
        return std::string(b);
    };
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        const Item &a = items[i], &b = items[i + 1];
        double ta = median(a.per_rep), tb = median(b.per_rep);
        // The reference's time is divided by the library's, so a value above 1 means the library
        // is faster: 2 us against 5 us prints 2.50x.
        printf("| %s | %s | %s: %s | %.2fx |\n", a.row.c_str(), figure(a, ta).c_str(),
               b.side.c_str(), figure(b, tb).c_str(), tb / ta);
        if (i == 0 && !php.empty()) {
            double tp = median(php);
            printf("| %s | %s | PHP SoapServer::handle: %.2f us per call (%.0f/s) | %.2fx |\n",
                   a.row.c_str(), figure(a, ta).c_str(), tp * 1e6, 1 / tp, tp / ta);
        }
    }

    // Resident memory per message byte while reading.
    char dir[] = "/tmp/quillon-rss-XXXXXX";
    // mkdtemp fills in the Xs and creates the directory. If that fails, the memory rows are left
    // out and the program still ends normally.
    if (mkdtemp(dir)) {
        for (size_t k = 0; k < measured.size(); k++) {
            std::string file = std::string(dir) + "/message.xml";
            FILE *f = fopen(file.c_str(), "wb");
            if (!f) break;
            fwrite(texts[k]->data(), 1, texts[k]->size(), f);
            fclose(f);
            // Each reader gets a fresh process, one after the other, on the same file. A growth of
            // 20 MiB for a 10 MiB message prints as 2.00 bytes per message byte.
            double lib = rss_growth("library", file), pug = rss_growth("pugixml", file);
            double n = static_cast<double>(texts[k]->size());
            printf("| resident memory of a typed read, %s | %.2f bytes per message byte (%.0f KiB) "
                   "| pugixml: %.2f (%.0f KiB) | %.2fx less |\n",
                   human(static_cast<double>(measured[k])).c_str(), lib / n, lib / 1024, pug / n,
                   pug / 1024, lib > 0 ? pug / lib : 0);
            // All sizes use the same file name in turn, and removing the file leaves the directory
            // empty, as rmdir requires.
            unlink(file.c_str());
        }
        rmdir(dir);
    }
    return 0;
}
