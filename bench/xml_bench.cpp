// Reading and writing one large XML document (about 10 MiB: many elements
// with attributes, text with entities, two namespaces) with libquillon,
// pugixml (DOM parse) and libxml2 (xmlTextReader walk, xmlTextWriter).
// Reading visits every element and attribute and gets its text decoded;
// writing produces the same document. The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlwriter.h>
#include <string.h>

#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "quillon.h"

namespace {

// Builds a list of items in memory, lets the libquillon writer turn it into a document once, and
// times readers and writers over that shared data. items() and document() hold the data as
// function-local statics, so whoever asks first pays for building them, and main does so before
// the benchmarks start. The read runs go through run_read, which hands the same string to a reader
// returning Totals. Throughput leaves each run as a byte count, which the library turns into a
// rate that RatioReporter collects by function name and compares at the end.
const struct namespace_entry kNamespaces[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", nullptr, nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", nullptr, nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", nullptr, nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", nullptr, nullptr},
    {"c", "urn:example:catalog", nullptr, nullptr},
    {"x", "urn:example:extra", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};

struct Item {
    std::string id, name, price, code, title, desc, note;
};

// Adds items until the estimated output size reaches target_bytes, so the result ends with the
// item that crosses the limit, and a target of 0 gives an empty list. Everything derives from the
// index i, so repeated runs get identical data.
std::vector<Item> make_items(size_t target_bytes) {
    std::vector<Item> items;
    size_t bytes = 0;
    for (int i = 0; bytes < target_bytes; i++) {
        Item it;
        it.id = "item-" + std::to_string(i);
        // The moduli 4, 3, 5 and 2 spread markup characters and non-ASCII text unevenly over the
        // items. Item 0 gets all the special forms at once, item 1 gets none, and item 60 is the
        // next one with all of them.
        it.name = i % 4 ? "Widget model " + std::to_string(i) : "Smith & Sons \"special\" widget";
        // Neither part is padded: item 1234 gets "234.34" and item 1005 gets "5.5".
        it.price = std::to_string(i % 1000) + "." + std::to_string(i % 100);
        // The multiplication scatters neighbouring codes: item 12 gives 95028, item 13 gives
        // 102947 and so "C-2947". The product is an int, which holds up to i = 271181, far above
        // the number of items a 10 MiB target needs.
        it.code = "C-" + std::to_string(i * 7919 % 100000);
        it.title = i % 3 ? "A title for item " + std::to_string(i)
                         : "Title <" + std::to_string(i) + "> with & entities";
        it.desc =
            "This is a longer description of the item, the kind of free text a catalogue "
            "carries: sizes, colours, what it is good for, and a line about shipping. "
            "Number " +
            std::to_string(i) + (i % 5 ? "." : " costs < 5 & more than 2.");
        it.note = i % 2 ? "note" : "caf\xC3\xA9 cr\xC3\xA8me";
        // A 160-byte description counts as (330 + 160) * 3 / 4 = 367 bytes. The estimate only
        // decides when the loop stops; the reported rates use the real document size.
        bytes += (330 + it.desc.size()) * 3 / 4;  // about what the writer makes of it
        items.push_back(it);
    }
    return items;
}

// ---- libquillon ----------------------------------------------------------

struct Memory {
    std::string out;
    // Borrowed, not owned: the string must outlive the reading, and it has to be set before the
    // first recv, which dereferences it without a check.
    const std::string *in = nullptr;
    size_t position = 0;
    // Finds its Memory through user_data, so the context must have been set up by new_context or
    // in the same way. Output accumulates in out until the caller clears it.
    static int send(struct soap *s, const char *bytes, size_t n) {
        static_cast<Memory *>(s->user_data)->out.append(bytes, n);
        return 0;
    }
    static size_t recv(struct soap *s, char *buffer, size_t capacity) {
        Memory *m = static_cast<Memory *>(s->user_data);
        // Hands out the smaller of what is left and what fits. With 100 bytes left and a capacity
        // of 64 the calls return 64, then 36, then 0, which marks the end of the input.
        size_t n = m->in->size() - m->position;
        if (n > capacity) n = capacity;
        memcpy(buffer, m->in->data() + m->position, n);
        m->position += n;
        return n;
    }
};

// The context keeps a bare pointer to m, so m has to live until delete_context. The caller owns
// the returned context.
struct soap *new_context(Memory *m) {
    struct soap *s = soap_new1(MODE_XFER_BUFFERED | MODE_NO_HTTP);
    s->namespace_table = kNamespaces;
    s->user_data = m;
    s->send_hook = Memory::send;
    s->recv_hook = Memory::recv;
    return s;
}

void delete_context(struct soap *s) {
    soap_end(s);
    soap_done(s);
    soap_del(s);
}

// For elements without attributes: the start tag is finished at once, so no soap_attribute call
// may follow it.
void text_element(struct soap *s, const char *tag, const std::string &text) {
    soap_element_begin_out(s, tag, 0, nullptr);
    soap_string_out(s, text.c_str(), 0);
    soap_element_end_out(s, tag);
}

void write_quillon(struct soap *s, const std::vector<Item> &items) {
    soap_begin_send(s);
    soap_element_begin_out(s, "c:catalog", 0, nullptr);
    for (const Item &it : items) {
        // soap_element leaves the start tag open for the soap_attribute calls;
        // soap_element_start_end_out then closes it. Content may only be written after that, and
        // the end tags have to follow in reverse order of opening.
        soap_element(s, "c:item", 0, nullptr);
        soap_attribute(s, "id", it.id.c_str());
        soap_attribute(s, "name", it.name.c_str());
        soap_attribute(s, "price", it.price.c_str());
        soap_attribute(s, "x:code", it.code.c_str());
        soap_element_start_end_out(s, nullptr);
        text_element(s, "c:title", it.title);
        text_element(s, "c:desc", it.desc);
        soap_element(s, "x:note", 0, nullptr);
        soap_attribute(s, "lang", "en");
        soap_element_start_end_out(s, nullptr);
        soap_string_out(s, it.note.c_str(), 0);
        soap_element_end_out(s, "x:note");
        soap_element_end_out(s, "c:item");
    }
    soap_element_end_out(s, "c:catalog");
    soap_end_send(s);
}

struct Totals {
    // text_bytes sums lengths of decoded strings, so an ampersand written as an entity counts as
    // one byte. Taking these lengths also makes the readers touch the values they deliver.
    size_t elements = 0, attributes = 0, text_bytes = 0;
};

// A generic walk: every element, its attributes and its text.
Totals read_quillon(struct soap *s) {
    Totals t;
    soap_begin_recv(s);
    // Number of elements entered whose end tag is still to come. For a catalog with one item it
    // goes 1, 2, 3 at the title, falls back to 2 after each child, then to 1 and 0, where the loop
    // ends.
    unsigned depth = 0;
    for (;;) {
        int r = soap_peek_element(s);
        if (r == STATUS_OK) {
            soap_element_begin_in(s, nullptr, 0, nullptr);
            t.elements++;
            for (struct attribute_entry *a = s->attribute_list; a; a = a->next)
                if (a->state == ATTRIBUTE_VALUE) {
                    t.attributes++;
                    t.text_bytes += strlen(a->value);
                }
            // An element without a body has no end to read later, so it must not raise depth;
            // otherwise the walk would wait for an end tag that never comes.
            if (s->in_body) depth++;
            continue;
        }
        // STATUS_NO_TAG means that no further child starts here, so the current element's text and
        // end tag are read next. Other results, or having no open element, end the walk.
        if (r != STATUS_NO_TAG || depth == 0) break;
        if (char *text = soap_string_in(s, 1, -1, -1)) t.text_bytes += strlen(text);
        if (soap_element_end_in(s, nullptr)) break;
        if (--depth == 0) break;
    }
    soap_end_recv(s);
    // Totals holds plain counts and no pointers into the context, so it stays valid when the
    // message's data goes.
    soap_end(s);
    return t;
}

// The way generated deserializers read it: expected tags, namespaces
// matched, attributes asked for by name.
Totals read_quillon_typed(struct soap *s) {
    Totals t;
    soap_begin_recv(s);
    if (soap_element_begin_in(s, "c:catalog", 0, nullptr)) return t;
    t.elements++;
    // Reads one child with the given tag, its attributes and its text, and returns false as soon
    // as the start or end tag does not match. Since the caller asks for title, desc and note in
    // that order, the document must keep that order too.
    auto text = [&](const char *tag) {
        if (soap_element_begin_in(s, tag, 0, nullptr)) return false;
        t.elements++;
        for (struct attribute_entry *a = s->attribute_list; a; a = a->next)
            if (a->state == ATTRIBUTE_VALUE) t.attributes++;
        if (char *v = soap_string_in(s, 1, -1, -1)) t.text_bytes += strlen(v);
        return soap_element_end_in(s, tag) == STATUS_OK;
    };
    // Ends normally when the next tag is not another c:item, which is the case at the end of the
    // catalog.
    while (soap_element_begin_in(s, "c:item", 0, nullptr) == STATUS_OK) {
        t.elements++;
        // Each lookup goes by name, so the order of the attributes in the document does not
        // matter, and an absent one is simply not counted.
        for (const char *name : {"id", "name", "price", "x:code"})
            if (const char *v = soap_attr_value(s, name, 1)) {
                t.attributes++;
                t.text_bytes += strlen(v);
            }
        if (!text("c:title") || !text("c:desc") || !text("x:note")) break;
        if (soap_element_end_in(s, "c:item")) break;
    }
    soap_element_end_in(s, "c:catalog");
    soap_end_recv(s);
    soap_end(s);
    return t;
}

// ---- libxml2 ---------------------------------------------------------------

void write_libxml2(xmlTextWriterPtr w, const std::vector<Item> &items) {
    xmlTextWriterStartDocument(w, "1.0", "UTF-8", nullptr);
    xmlTextWriterStartElement(w, BAD_CAST "c:catalog");
    // The writer treats "c:item" as a plain name and knows nothing of its prefix, so the
    // declarations are written by hand as attributes such as xmlns:c. They must come before the
    // first child, while the start tag is still open. The entry with a null prefix ends the loop.
    for (const struct namespace_entry *e = kNamespaces; e->prefix; e++) {
        std::string a = std::string("xmlns:") + e->prefix;
        xmlTextWriterWriteAttribute(w, BAD_CAST a.c_str(), BAD_CAST e->uri);
    }
    for (const Item &it : items) {
        xmlTextWriterStartElement(w, BAD_CAST "c:item");
        xmlTextWriterWriteAttribute(w, BAD_CAST "id", BAD_CAST it.id.c_str());
        xmlTextWriterWriteAttribute(w, BAD_CAST "name", BAD_CAST it.name.c_str());
        xmlTextWriterWriteAttribute(w, BAD_CAST "price", BAD_CAST it.price.c_str());
        xmlTextWriterWriteAttribute(w, BAD_CAST "x:code", BAD_CAST it.code.c_str());
        // Start tag, escaped text and end tag in one call; the note below needs the separate calls
        // because it carries an attribute.
        xmlTextWriterWriteElement(w, BAD_CAST "c:title", BAD_CAST it.title.c_str());
        xmlTextWriterWriteElement(w, BAD_CAST "c:desc", BAD_CAST it.desc.c_str());
        xmlTextWriterStartElement(w, BAD_CAST "x:note");
        xmlTextWriterWriteAttribute(w, BAD_CAST "lang", BAD_CAST "en");
        xmlTextWriterWriteString(w, BAD_CAST it.note.c_str());
        xmlTextWriterEndElement(w);
        xmlTextWriterEndElement(w);
    }
    xmlTextWriterEndElement(w);
    xmlTextWriterEndDocument(w);
}

Totals read_libxml2(const std::string &doc) {
    Totals t;
    xmlTextReaderPtr r =
        xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, 0);
    // Read returns 1 for each node, 0 at the end and -1 on an error, so a malformed document also
    // ends the loop, with the totals counted so far.
    while (xmlTextReaderRead(r) == 1) {
        int type = xmlTextReaderNodeType(r);
        if (type == XML_READER_TYPE_ELEMENT) {
            t.elements++;
            benchmark::DoNotOptimize(xmlTextReaderConstName(r));
            // This moves the reader's position from the element to its attributes, which is why
            // type and name are fetched first. The next Read carries on after the element.
            while (xmlTextReaderMoveToNextAttribute(r) == 1) {
                t.attributes++;
                const xmlChar *v = xmlTextReaderConstValue(r);
                t.text_bytes += strlen(reinterpret_cast<const char *>(v));
            }
        } else if (type == XML_READER_TYPE_TEXT) {
            const xmlChar *v = xmlTextReaderConstValue(r);
            t.text_bytes += strlen(reinterpret_cast<const char *>(v));
        }
    }
    xmlFreeTextReader(r);
    return t;
}

// ---- pugixml ----------------------------------------------------------------

Totals read_pugixml(const std::string &doc) {
    Totals t;
    pugi::xml_document d;
    // load_buffer parses a private copy and leaves doc unchanged, so the same string can serve
    // every iteration. Entities are decoded here, during parsing, and not when the values are
    // visited.
    d.load_buffer(doc.data(), doc.size());
    struct Walker : pugi::xml_tree_walker {
        Totals *t;
        bool for_each(pugi::xml_node &n) override {
            if (n.type() == pugi::node_element) {
                t->elements++;
                benchmark::DoNotOptimize(n.name());
                for (pugi::xml_attribute a : n.attributes()) {
                    t->attributes++;
                    t->text_bytes += strlen(a.value());
                }
            } else if (n.type() == pugi::node_pcdata) {
                t->text_bytes += strlen(n.value());
            }
            // Returning false would stop the traversal early.
            return true;
        }
    } w;
    w.t = &t;
    d.traverse(w);
    return t;
}

// ---- The runs ---------------------------------------------------------------

const std::vector<Item> &items() {
    // 10u << 20 is 10485760 bytes. The vector is built on the first call and shared by both
    // writers and by document().
    static const std::vector<Item> v = make_items(10u << 20);
    return v;
}

const std::string &document() {
    static const std::string d = [] {
        Memory m;
        struct soap *s = new_context(&m);
        // The writer under test also makes the input of all readers, so a change to its output
        // changes what the read runs measure.
        write_quillon(s, items());
        delete_context(s);
        return m.out;
    }();
    return d;
}

template <typename Read>
void run_read(benchmark::State &state, Read read) {
    // Fetched before the loop, so that building the document can never fall into the measured
    // time.
    const std::string &doc = document();
    Totals t;
    for (auto _ : state) {
        t = read(doc);
        benchmark::DoNotOptimize(t);
    }
    // Sets the bytes_per_second counter that RatioReporter looks up; a run without it would be
    // missing from the ratios.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
    state.counters["elements"] = static_cast<double>(t.elements);
    state.counters["attributes"] = static_cast<double>(t.attributes);
}

// One context serves all iterations, so its setup is not timed. The reader is a template argument,
// which lets the compiler call it directly instead of through a pointer.
template <Totals (*Read)(struct soap *)>
void read_with_quillon(benchmark::State &state) {
    Memory m;
    struct soap *s = new_context(&m);
    run_read(state, [&](const std::string &doc) {
        m.in = &doc;
        // Without the rewind, the second iteration would find the input used up and count nothing.
        m.position = 0;
        return Read(s);
    });
    delete_context(s);
}

void BM_read_quillon(benchmark::State &state) { read_with_quillon<read_quillon>(state); }
void BM_read_quillon_typed(benchmark::State &state) {
    read_with_quillon<read_quillon_typed>(state);
}

void BM_read_libxml2_reader(benchmark::State &state) { run_read(state, read_libxml2); }
void BM_read_pugixml_dom(benchmark::State &state) { run_read(state, read_pugixml); }

void BM_write_quillon(benchmark::State &state) {
    Memory m;
    struct soap *s = new_context(&m);
    // Room for the whole document up front keeps the string from growing, and copying itself,
    // inside the loop.
    m.out.reserve(document().size() + 4096);
    for (auto _ : state) {
        m.out.clear();
        write_quillon(s, items());
        soap_end(s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * m.out.size()));
    delete_context(s);
}

void BM_write_libxml2(benchmark::State &state) {
    size_t size = 0;
    for (auto _ : state) {
        // document() already exists by now, because main calls it first, so only its size is
        // looked up here. Creating and freeing the buffer and the writer is part of the timed
        // work.
        xmlBufferPtr b = xmlBufferCreateSize(document().size() + 4096);
        xmlTextWriterPtr w = xmlNewTextWriterMemory(b, 0);
        write_libxml2(w, items());
        // Freeing the writer flushes what it still holds, so the length is read only afterwards.
        // The buffer is not owned by the writer and is freed separately.
        xmlFreeTextWriter(w);
        size = static_cast<size_t>(xmlBufferLength(b));
        xmlBufferFree(b);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// The function names are the keys used in RatioReporter::Finalize; after a rename without a
// matching change there, the ratio line silently disappears.
BENCHMARK(BM_read_quillon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_quillon_typed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_libxml2_reader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_pugixml_dom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_quillon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_libxml2)->Unit(benchmark::kMillisecond);

// Prints the usual table, then the throughput ratios of libquillon.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        // Plain runs, or the medians of repeated ones.
        for (const Run &r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it == r.counters.end()) continue;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            // Later results replace earlier ones under the same name. With repetitions the library
            // reports the single runs first and the aggregates after them, so the median is what
            // remains.
            rates_[r.run_name.function_name] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // Each call names the libquillon run first, so 400 MB/s against 200 MB/s prints 2.00 and
        // values above 1 mean that libquillon is faster. A run left out by a filter has no rate,
        // and its ratio is skipped.
        auto ratio = [&](const char *a, const char *b) {
            if (rates_.count(a) && rates_.count(b) && rates_[b] > 0)
                printf("%-24s / %-24s %6.2f\n", a, b, rates_[a] / rates_[b]);
        };
        printf("\ndocument: %.1f MiB\n", document().size() / 1048576.0);
        for (auto &r : rates_) printf("%-24s %8.1f MB/s\n", r.first.c_str(), r.second / 1e6);
        ratio("BM_read_quillon", "BM_read_libxml2_reader");
        ratio("BM_read_quillon_typed", "BM_read_libxml2_reader");
        ratio("BM_read_quillon", "BM_read_pugixml_dom");
        ratio("BM_write_quillon", "BM_write_libxml2");
    }

private:
    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // The three readers see the same document.
    Totals a = read_pugixml(document()), b = read_libxml2(document());
    Memory m;
    struct soap *s = new_context(&m);
    m.in = &document();
    Totals c = read_quillon(s);
    delete_context(s);
    // Only the element counts decide whether the message appears. The attribute counts are printed
    // as a help, since pugixml and the libxml2 reader count namespace declarations as attributes.
    // The benchmarks run in either case.
    if (a.elements != c.elements || b.elements != c.elements)
        fprintf(stderr, "readers disagree: %zu/%zu/%zu elements, %zu/%zu/%zu attributes\n",
                c.elements, b.elements, a.elements, c.attributes, b.attributes, a.attributes);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
