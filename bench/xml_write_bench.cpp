// The XML writer against libxml2's xmlTextWriter on the same document: a
// list of records with attributes and short texts, some needing escapes.
#include <benchmark/benchmark.h>
#include <libxml/xmlwriter.h>
#include <string.h>

#include <string>
#include <vector>

#include "quillon.h"

namespace {

// Times two writers that emit the same element structure from the same vector of records, each
// into a memory buffer that is kept across iterations. The benchmark argument chooses the data: 0
// for texts without markup characters, 1 for texts that need escaping, so the difference between
// the two shows what escaping costs. Records are made before the timed loop, and each iteration
// empties the buffer, writes one whole document and notes its size for the throughput figure.
struct Record {
    std::string name, city, note;
    int id;
};

// With escapes set, every note contains quotes, an ampersand and angle brackets, but only each
// third city does: records 0, 3, 6 and so on, which makes 334 out of 1000.
std::vector<Record> make_records(int n, bool escapes) {
    std::vector<Record> r;
    for (int i = 0; i < n; i++) {
        Record x;
        x.id = i;
        x.name = "customer number " + std::to_string(i);
        x.city = escapes && i % 3 == 0 ? "Smith & Sons <ltd>" : "Springfield";
        x.note = escapes ? "a \"quoted\" remark & more <text> here"
                         : "a plain remark without any markup in it at all";
        r.push_back(x);
    }
    return r;
}

// Output sink: one large buffer reused by every iteration.
struct Sink {
    std::string data;
    // user_data must point to a Sink for as long as the context sends. Chunks are appended in the
    // order they arrive, so data holds the complete document after soap_end_send.
    static int send(struct soap *s, const char *bytes, size_t n) {
        static_cast<Sink *>(s->user_data)->data.append(bytes, n);
        return 0;
    }
};

// Makes the same sequence of elements as write_libxml2 below; a change to one has to be repeated
// in the other, or the two rates no longer describe the same work.
void write_quillon(struct soap *s, const std::vector<Record> &records) {
    // The longest int, -2147483648, takes 11 characters and the terminator, so 16 bytes are enough
    // for any id.
    char number[16];
    soap_begin_send(s);
    soap_element_begin_out(s, "ns:customers", 0, nullptr);
    for (const Record &r : records) {
        snprintf(number, sizeof number, "%d", r.id);
        soap_element(s, "ns:customer", 0, nullptr);
        soap_attribute(s, "id", number);
        soap_attribute(s, "kind", "regular");
        // Ends the start tag; both attributes have to be written before this call and the child
        // elements after it.
        soap_element_start_end_out(s, nullptr);
        soap_element_begin_out(s, "ns:name", 0, nullptr);
        soap_string_out(s, r.name.c_str(), 0);
        soap_element_end_out(s, "ns:name");
        soap_element_begin_out(s, "ns:city", 0, nullptr);
        soap_string_out(s, r.city.c_str(), 0);
        soap_element_end_out(s, "ns:city");
        soap_element_begin_out(s, "ns:note", 0, nullptr);
        soap_string_out(s, r.note.c_str(), 0);
        soap_element_end_out(s, "ns:note");
        soap_element_end_out(s, "ns:customer");
    }
    soap_element_end_out(s, "ns:customers");
    soap_end_send(s);
}

void write_libxml2(xmlTextWriterPtr w, const std::vector<Record> &records) {
    char number[16];
    xmlTextWriterStartDocument(w, "1.0", "UTF-8", nullptr);
    xmlTextWriterStartElement(w, BAD_CAST "ns:customers");
    for (const Record &r : records) {
        snprintf(number, sizeof number, "%d", r.id);
        xmlTextWriterStartElement(w, BAD_CAST "ns:customer");
        xmlTextWriterWriteAttribute(w, BAD_CAST "id", BAD_CAST number);
        xmlTextWriterWriteAttribute(w, BAD_CAST "kind", BAD_CAST "regular");
        xmlTextWriterStartElement(w, BAD_CAST "ns:name");
        // WriteString escapes markup characters, so the record texts are passed in raw, just as
        // they are to soap_string_out.
        xmlTextWriterWriteString(w, BAD_CAST r.name.c_str());
        xmlTextWriterEndElement(w);
        xmlTextWriterStartElement(w, BAD_CAST "ns:city");
        xmlTextWriterWriteString(w, BAD_CAST r.city.c_str());
        xmlTextWriterEndElement(w);
        xmlTextWriterStartElement(w, BAD_CAST "ns:note");
        xmlTextWriterWriteString(w, BAD_CAST r.note.c_str());
        xmlTextWriterEndElement(w);
        xmlTextWriterEndElement(w);
    }
    xmlTextWriterEndElement(w);
    xmlTextWriterEndDocument(w);
}

void BM_QuillonWriter(benchmark::State &state) {
    auto records = make_records(1000, state.range(0) != 0);
    Sink sink;
    // Reserving 1 MiB once, and only clearing the string in the loop, keeps allocation out of the
    // measurement.
    sink.data.reserve(1 << 20);
    struct soap s;
    s.output_mode = MODE_XFER_BUFFERED;
    s.send_hook = Sink::send;
    s.user_data = &sink;
    size_t bytes = 0;
    for (auto _ : state) {
        sink.data.clear();
        write_quillon(&s, records);
        bytes = sink.data.size();
        // Makes the output count as used, so the compiler cannot drop the work that produced it.
        benchmark::DoNotOptimize(sink.data.data());
    }
    // bytes is the size of one document, the same in each iteration, so the product is the total
    // written.
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

void BM_Libxml2Writer(benchmark::State &state) {
    auto records = make_records(1000, state.range(0) != 0);
    xmlBufferPtr buffer = xmlBufferCreateSize(1 << 20);
    size_t bytes = 0;
    for (auto _ : state) {
        // The writer appends to whatever the buffer holds. Without emptying it, the documents
        // would pile up and the length below would no longer be that of one document.
        xmlBufferEmpty(buffer);
        xmlTextWriterPtr w = xmlNewTextWriterMemory(buffer, 0);
        write_libxml2(w, records);
        // Must come before the length is read, since freeing the writer flushes its pending output
        // into the buffer.
        xmlFreeTextWriter(w);
        bytes = static_cast<size_t>(xmlBufferLength(buffer));
        benchmark::DoNotOptimize(xmlBufferContent(buffer));
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
    xmlBufferFree(buffer);
}

}  // namespace

// Both benchmarks need the same arguments, so that each data set has a result from either writer.
BENCHMARK(BM_QuillonWriter)->Arg(0)->Arg(1);
BENCHMARK(BM_Libxml2Writer)->Arg(0)->Arg(1);
BENCHMARK_MAIN();
