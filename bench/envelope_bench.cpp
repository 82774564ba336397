// A SOAP 1.1 rpc/encoded message whose body is an array of 100,000 example
// records, written from records and read back into records: by the library
// (with the counting pass on the write side), by libxml2's xmlTextWriter and
// xmlTextReader, and by pugixml. Every reader converts every field to its
// C++ value; every writer converts every value to text. All work in memory.
#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlwriter.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "examples/vocabulary.h"

namespace {

// One static data set of records is the source for all writers and the yardstick for all readers.
// The library's own message is written once per form and cached; the readers parse that text, and
// its length also sizes the writers' buffers. Library input and output pass through callbacks on a
// Memory object found through the context's user_data. The benchmark argument chooses the form, 0
// or 1, and each reader's records are compared with the source by sampling.
constexpr int kRecords = 100000;

struct Data {
    std::vector<ex__Record> records;
    std::vector<ex__Record *> pointers;
    std::vector<std::string> names;
    ex__store request;
    // The vectors get their full size first, because records point into names and pointers into
    // records; a later growth would leave those pointers dangling.
    Data() : records(kRecords), pointers(kRecords), names(kRecords) {
        for (int i = 0; i < kRecords; i++) {
            names[i] = "record-" + std::to_string(i);
            // For i = 5 this gives "record-5", -4965, 1.25 and 1700000305. Weights are quarters up
            // to 999.75, so six significant digits hold them exactly and the check may compare
            // doubles with !=.
            records[i] = {&names[i][0], i * 7 - 5000, (i % 4000) * 0.25, 1700000000 + i * 61,
                          nullptr};
            pointers[i] = &records[i];
        }
        request = {{pointers.data(), kRecords}, const_cast<char *>("bench")};
    }
};

const Data &data() {
    // Built at the first call and shared by all benchmarks, which only read it.
    static Data d;
    return d;
}

// Output into a growing memory buffer; input from a fixed one.
struct Memory {
    std::string out;
    const char *in = nullptr;
    size_t in_size = 0, in_pos = 0;
};

int memory_send(struct soap *s, const char *bytes, size_t n) {
    static_cast<Memory *>(s->user_data)->out.append(bytes, n);
    return STATUS_OK;
}

// Hands over what is left, at most capacity bytes, and returns 0 at the end. in_pos has to be set
// back before the same text is read again.
size_t memory_recv(struct soap *s, char *buffer, size_t capacity) {
    Memory *m = static_cast<Memory *>(s->user_data);
    size_t n = m->in_size - m->in_pos;
    if (n > capacity) n = capacity;
    memcpy(buffer, m->in + m->in_pos, n);
    m->in_pos += n;
    return n;
}

// Form 0: SOAP 1.2 literal (a tree: no multi-reference ids). Form 1: SOAP
// 1.1 rpc/encoded, where every record and text goes through the pointer
// table.
bool encoded(int form) { return form == 1; }

// The context keeps the address of m, so m must live as long as the context is used.
void setup(struct soap &s, Memory &m, int form) {
    // Buffered output without HTTP framing: the message is measured by a
    // counting pass before it is sent, as for a Content-Length.
    s.output_mode = MODE_XFER_BUFFERED;
    s.input_mode = MODE_NO_HTTP;
    s.namespace_table = encoded(form) ? example::namespaces_soap11() : example::namespaces_soap12();
    s.encoding_style = encoded(form) ? "" : nullptr;
    s.user_data = &m;
    s.send_hook = memory_send;
    s.recv_hook = memory_recv;
}

// The library's message of each form, written once for the readers.
std::string write_message(int form) {
    struct soap s;
    Memory m;
    setup(s, m, form);
    // Without this message the readers have no input, so a failure stops the whole program.
    if (example::send_store(&s, nullptr, &data().request)) abort();
    soap_end(&s);
    return m.out;
}

const std::string &message(int form) {
    // One slot per form, filled at the first request; an empty string marks a slot not yet
    // written, and form must be 0 or 1.
    static std::string texts[2];
    if (texts[form].empty()) texts[form] = write_message(form);
    return texts[form];
}

// ---- Text forms shared by the reference writers and readers ----

void format_date_time(int64_t t, char *buf, size_t size) {
    time_t tt = static_cast<time_t>(t);
    struct tm tm;
    // UTC is used so that the fixed +00:00 in the format is true on any machine.
    gmtime_r(&tt, &tm);
    strftime(buf, size, "%Y-%m-%dT%H:%M:%S+00:00", &tm);
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // January and February count as the last months of the year before, which puts the leap day at
    // the end of the counted year.
    y -= m <= 2;
    // Rounds down for negative years too; plain division would round toward zero.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days before the month, counted from March: 0 for March, 31 for April, 61 for May. For months
    // after February the -3 wraps in unsigned arithmetic and still gives the right small number.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 2000-03-01 era is 5 and doe is 0, so the result is 5 * 146097 - 719468 = 11017 days.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// "YYYY-MM-DDThh:mm:ss" with "Z" or a "+hh:mm"/"-hh:mm" offset.
int64_t parse_date_time(const char *s) {
    int y, mo, d, h, mi, se;
    // A text that does not match gives 0, the epoch, which check_records reports as a difference
    // if the record is among those sampled.
    if (sscanf(s, "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &se) != 6) return 0;
    int64_t t = days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + se;
    // The date and time part has 19 characters; the loop then passes over a fraction of a second,
    // which is dropped.
    const char *z = s + 19;
    while (*z == '.' || (*z >= '0' && *z <= '9')) z++;
    if (*z == '+' || *z == '-') {
        int oh = 0, om = 0;
        sscanf(z + 1, "%d:%d", &oh, &om);
        int64_t off = oh * 3600 + om * 60;
        // A positive offset means local time is ahead of UTC, so it is subtracted: 12:00:00+02:00
        // is 10:00:00 UTC. With Z or no offset the time stays as read.
        t += *z == '+' ? -off : off;
    }
    return t;
}

void check_records(benchmark::State &state, const std::vector<ex__Record> &got) {
    const Data &d = data();
    if (got.size() != static_cast<size_t>(kRecords)) {
        state.SkipWithError("wrong number of records");
        return;
    }
    // Compares every 997th record, from 0 to 99700, which makes 101 in all. The size check above
    // keeps the index in range.
    for (int i = 0; i < kRecords; i += 997) {
        const ex__Record &a = got[i], &b = d.records[i];
        if (strcmp(a.name, b.name) || a.count != b.count || a.weight != b.weight ||
            a.stamp != b.stamp) {
            state.SkipWithError("records differ");
            return;
        }
    }
}

// ---- Writing ----

void BM_WriteQuillon(benchmark::State &state) {
    const int form = static_cast<int>(state.range(0));
    const Data &d = data();
    struct soap s;
    Memory m;
    setup(s, m, form);
    // Reserving the known length plus some room, and only clearing the string between iterations,
    // keeps its growth out of the timed loop.
    m.out.reserve(message(form).size() + 1024);
    for (auto _ : state) {
        m.out.clear();
        if (example::send_store(&s, nullptr, &d.request)) state.SkipWithError("write failed");
        soap_end(&s);
        benchmark::DoNotOptimize(m.out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(message(form).size()));
}
BENCHMARK(BM_WriteQuillon)->Arg(0)->Unit(benchmark::kMillisecond);
// Every record and text goes through the pointer table: slow enough for one
// run to tell.
BENCHMARK(BM_WriteQuillon)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WriteLibxml2(benchmark::State &state) {
    const int form = static_cast<int>(state.range(0));
    const Data &d = data();
    size_t bytes = 0;
    for (auto _ : state) {
        // The buffer is created and freed within the iteration, so its allocation is part of the
        // measured time; starting at the message's size spares it repeated growth.
        xmlBufferPtr buf = xmlBufferCreateSize(message(form).size() + 1024);
        xmlTextWriterPtr w = xmlNewTextWriterMemory(buf, 0);
        const char *env = "SOAP-ENV", *enc = "SOAP-ENC";
        xmlTextWriterStartDocument(w, "1.0", "UTF-8", nullptr);
        xmlTextWriterStartElementNS(
            w, BAD_CAST env, BAD_CAST "Envelope",
            BAD_CAST(encoded(form) ? "http://schemas.xmlsoap.org/soap/envelope/"
                                   : "http://www.w3.org/2003/05/soap-envelope"));
        xmlTextWriterWriteAttributeNS(
            w, BAD_CAST "xmlns", BAD_CAST enc, nullptr,
            BAD_CAST(encoded(form) ? "http://schemas.xmlsoap.org/soap/encoding/"
                                   : "http://www.w3.org/2003/05/soap-encoding"));
        xmlTextWriterWriteAttributeNS(w, BAD_CAST "xmlns", BAD_CAST "xsi", nullptr,
                                      BAD_CAST "http://www.w3.org/2001/XMLSchema-instance");
        xmlTextWriterWriteAttributeNS(w, BAD_CAST "xmlns", BAD_CAST "xsd", nullptr,
                                      BAD_CAST "http://www.w3.org/2001/XMLSchema");
        xmlTextWriterWriteAttributeNS(w, BAD_CAST "xmlns", BAD_CAST "ex", nullptr,
                                      BAD_CAST "urn:quillon:example");
        // From here on prefixed names are written as plain text. That is valid because the
        // prefixes are declared on the Envelope element above.
        xmlTextWriterStartElement(w, BAD_CAST "SOAP-ENV:Body");
        if (encoded(form))
            xmlTextWriterWriteAttribute(w, BAD_CAST "SOAP-ENV:encodingStyle",
                                        BAD_CAST "http://schemas.xmlsoap.org/soap/encoding/");
        xmlTextWriterStartElement(w, BAD_CAST "ex:store");
        xmlTextWriterStartElement(w, BAD_CAST "records");
        char text[64];
        // Only the encoded form describes the array, here as ex:Record[100000].
        if (encoded(form)) {
            xmlTextWriterWriteAttribute(w, BAD_CAST "xsi:type", BAD_CAST "SOAP-ENC:Array");
            snprintf(text, sizeof text, "ex:Record[%d]", kRecords);
            xmlTextWriterWriteAttribute(w, BAD_CAST "SOAP-ENC:arrayType", BAD_CAST text);
        }
        for (int i = 0; i < kRecords; i++) {
            const ex__Record *r = d.request.records.__ptr[i];
            xmlTextWriterStartElement(w, BAD_CAST "item");
            xmlTextWriterWriteAttribute(w, BAD_CAST "xsi:type", BAD_CAST "ex:Record");
            xmlTextWriterWriteElement(w, BAD_CAST "name", BAD_CAST r->name);
            snprintf(text, sizeof text, "%d", r->count);
            xmlTextWriterWriteElement(w, BAD_CAST "count", BAD_CAST text);
            snprintf(text, sizeof text, "%G", r->weight);
            xmlTextWriterWriteElement(w, BAD_CAST "weight", BAD_CAST text);
            format_date_time(r->stamp, text, sizeof text);
            xmlTextWriterWriteElement(w, BAD_CAST "stamp", BAD_CAST text);
            xmlTextWriterEndElement(w);
        }
        xmlTextWriterEndElement(w);
        xmlTextWriterWriteElement(w, BAD_CAST "note", BAD_CAST d.request.note);
        // Also closes the elements still open at this point: ex:store, the Body and the Envelope.
        xmlTextWriterEndDocument(w);
        // Freeing the writer flushes it, so this comes before the length is read. The writer does
        // not own the buffer, which is freed separately.
        xmlFreeTextWriter(w);
        bytes = xmlBufferLength(buf);
        benchmark::DoNotOptimize(xmlBufferContent(buf));
        xmlBufferFree(buf);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteLibxml2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- Reading ----

void BM_ReadQuillon(benchmark::State &state) {
    const int form = static_cast<int>(state.range(0));
    const std::string &text = message(form);
    struct soap s;
    Memory m;
    setup(s, m, form);
    std::vector<ex__Record> got;
    bool checked = false;
    for (auto _ : state) {
        // The input is rewound for each iteration; otherwise memory_recv would report its end at
        // once.
        m.in = text.data();
        m.in_size = text.size();
        m.in_pos = 0;
        ex__store request = {};
        struct ex__Session *session = nullptr;
        if (example::recv_store(&s, &session, &request)) {
            state.SkipWithError("read failed");
            break;
        }
        // Only the first message is checked, to keep the cost small. The copies are shallow and
        // their names still point to the library's texts, so the check has to come before
        // soap_end.
        if (!checked) {
            for (int32_t i = 0; i < request.records.__size; i++)
                got.push_back(*request.records.__ptr[i]);
            check_records(state, got);
            checked = true;
        }
        soap_end(&s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadQuillon)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The field an element's text belongs to, by the element's local name.
enum Field { kNone, kName, kCount, kWeight, kStamp };

// The first letter leaves one candidate, so one strcmp decides. "note" shares its letter with
// "name" and ends as kNone, as does an empty name.
Field field_of(const char *name) {
    switch (name[0]) {
        case 'n': return strcmp(name, "name") ? kNone : kName;
        case 'c': return strcmp(name, "count") ? kNone : kCount;
        case 'w': return strcmp(name, "weight") ? kNone : kWeight;
        case 's': return strcmp(name, "stamp") ? kNone : kStamp;
        default: return kNone;
    }
}

// Converts one field's text into the record; names are kept in an arena so
// that the records own their texts as the library's do.
void set_field(ex__Record &r, Field f, const char *text, std::vector<std::string> &arena,
               size_t index) {
    switch (f) {
        case kName:
            // The arena has kRecords entries and is never resized, so index must stay below that
            // and the pointer taken next stays valid. Later iterations reuse the strings' storage.
            arena[index] = text;
            r.name = &arena[index][0];
            break;
        case kCount: r.count = static_cast<int32_t>(strtol(text, nullptr, 10)); break;
        case kWeight: r.weight = strtod(text, nullptr); break;
        case kStamp: r.stamp = parse_date_time(text); break;
        case kNone: break;
    }
}

// Runs a reference reader, which fills got (and the name arena) from text,
// over the library's message of the form given by the benchmark argument.
template <typename Parse>
void run_reader(benchmark::State &state, Parse parse) {
    const int form = static_cast<int>(state.range(0));
    const std::string &text = message(form);
    std::vector<ex__Record> got;
    std::vector<std::string> arena(kRecords);
    for (auto _ : state) {
        // Clearing keeps the capacity, so the reserve allocates only in the first iteration.
        got.clear();
        got.reserve(kRecords);
        if (!parse(text, got, arena)) {
            state.SkipWithError("parse failed");
            break;
        }
    }
    // Checks the result of the last iteration. The names are still valid although the parser's own
    // data is gone, because they live in the arena.
    check_records(state, got);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}

void BM_ReadLibxml2Reader(benchmark::State &state) {
    run_reader(state, [](const std::string &text, std::vector<ex__Record> &got,
                         std::vector<std::string> &arena) {
        xmlTextReaderPtr reader =
            xmlReaderForMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0);
        if (!reader) return false;
        Field field = kNone;
        bool in_item = false;
        int r;
        // The reader returns 1 for each node, 0 at the end and -1 on an error, so the final test
        // for 0 tells a complete document from a broken one.
        while ((r = xmlTextReaderRead(reader)) == 1) {
            int type = xmlTextReaderNodeType(reader);
            if (type == XML_READER_TYPE_ELEMENT) {
                const char *name =
                    reinterpret_cast<const char *>(xmlTextReaderConstLocalName(reader));
                if (!strcmp(name, "item")) {
                    // The record starts zeroed, so a field missing from the input stays null or 0.
                    got.push_back(ex__Record{});
                    in_item = true;
                    field = kNone;
                } else {
                    // Texts outside an item, such as the note, get kNone and are passed over.
                    field = in_item ? field_of(name) : kNone;
                }
            } else if (type == XML_READER_TYPE_TEXT && field != kNone) {
                // The value belongs to the reader and is valid only until the next read, so it is
                // converted or copied right away.
                set_field(got.back(), field,
                          reinterpret_cast<const char *>(xmlTextReaderConstValue(reader)), arena,
                          got.size() - 1);
                field = kNone;
            } else if (type == XML_READER_TYPE_END_ELEMENT) {
                const char *name =
                    reinterpret_cast<const char *>(xmlTextReaderConstLocalName(reader));
                if (!strcmp(name, "item")) in_item = false;
                field = kNone;
            }
        }
        xmlFreeTextReader(reader);
        return r == 0;
    });
}
BENCHMARK(BM_ReadLibxml2Reader)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadPugixml(benchmark::State &state) {
    run_reader(state, [](const std::string &text, std::vector<ex__Record> &got,
                         std::vector<std::string> &arena) {
        pugi::xml_document doc;
        // The whole tree is built before any record is read, unlike with the streaming reader;
        // both steps are timed.
        if (!doc.load_buffer(text.data(), text.size())) return false;
        // pugixml does not resolve namespaces, so the prefixes must be those the library writes. A
        // missing element yields an empty node, the loop finds no items, and check_records reports
        // the wrong number.
        pugi::xml_node records =
            doc.first_child().child("SOAP-ENV:Body").child("ex:store").child("records");
        for (pugi::xml_node item : records.children("item")) {
            got.push_back(ex__Record{});
            for (pugi::xml_node f : item.children())
                set_field(got.back(), field_of(f.name()), f.child_value(), arena, got.size() - 1);
        }
        return true;
    });
}
BENCHMARK(BM_ReadPugixml)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
