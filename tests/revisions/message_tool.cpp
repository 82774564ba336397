// Writes a message of one kind to standard output, or reads one from
// standard input and prints what it holds, through the public operations
// only. Built once against each revision of the library, so that messages
// written by one revision can be read by the other.
//
//   message_tool write KIND
//   message_tool read KIND
//
// KIND: xml (a record outside any envelope), soap11 (rpc/encoded request
// with a header and shared, cyclic data), soap12 (literal, graph mode),
// fault11, fault12 (a sender fault with subcode and detail).
#include <stdio.h>
#include <string.h>

#include "examples/vocabulary.h"

namespace {

struct Kind {
    const char *name;
    int version;  // 0: plain XML
    bool fault;
};

const Kind kKinds[] = {
    {"xml", 0, false},    {"soap11", 1, false}, {"soap12", 2, false},
    {"fault11", 1, true}, {"fault12", 2, true},
};

void set_up(struct soap *s, const Kind &k) {
    s->input_mode = s->output_mode = MODE_NO_HTTP;
    s->namespace_table = k.version == 2 ? example::namespaces_soap12() : example::namespaces_soap11();
    s->encoding_style = k.version == 1 ? "" : nullptr;
    if (k.version != 1) s->output_mode |= MODE_GRAPH;
}

struct Data {
    struct ex__Record a = {const_cast<char *>("alpha & <co>"), 1, 0.5, 1700000000, nullptr};
    struct ex__Record b = {const_cast<char *>("beta \xe9"), -2, -2.25, 1700003600, &a};
    struct ex__Record c = {b.name, 2147483647, 1e-3, 0, &a};
    struct ex__Record *items[4] = {&a, &b, &c, &a};
    struct ex__store request = {{items, 4}, const_cast<char *>("note \"quoted\"")};
    struct ex__Session session = {const_cast<char *>("session-42"), 7};
    Data() { a.link = &b; }
};

int write_message(struct soap *s, const Kind &k) {
    Data d;
    if (k.fault) {
        s->soap_version = static_cast<int16_t>(k.version);
        int raised = soap_sender_fault_subcode(s, "ex:Refused", "refused \xe9 <here>",
                                               "<ex:why>because</ex:why>");
        return soap_send_fault(s) == raised ? STATUS_OK : STATUS_FATAL_ERROR;
    }
    if (k.version) return example::send_store(s, &d.session, &d.request);
    soap_serialize_ex__Record(s, &d.a);
    if (soap_begin_send(s) || soap_out_ex__Record(s, "ex:Record", 0, &d.a, nullptr) ||
        soap_end_send(s))
        return s->status;
    return STATUS_OK;
}

void print_record(const struct ex__Record *r, const struct ex__Record *const *all, int n) {
    if (!r) {
        printf("  nil\n");
        return;
    }
    int link = -1;
    for (int j = 0; j < n; j++)
        if (r->link && all[j] == r->link && link < 0) link = j;
    printf("  name=[%s] count=%d weight=%.17g stamp=%lld link=%d\n", r->name ? r->name : "(null)",
           r->count, r->weight, static_cast<long long>(r->stamp), link);
}

int read_message(struct soap *s, const Kind &k) {
    if (k.fault) {
        struct ex__storeResponse response = {};
        int r = example::recv_store_response(s, &response);
        printf("status=%d version=%d\n", r, s->soap_version);
        const char *code = *soap_faultcode(s), *sub = *soap_faultsubcode(s);
        const char *text = *soap_faultstring(s), *detail = *soap_faultdetail(s);
        printf("code=[%s] subcode=[%s]\nstring=[%s]\ndetail=[%s]\n", code ? code : "",
               sub ? sub : "", text ? text : "", detail ? detail : "");
        // What the fault was classified as is printed; the reading itself
        // succeeded when a fault was found.
        return r == STATUS_OK ? STATUS_NO_TAG : STATUS_OK;
    }
    if (k.version) {
        struct ex__Session *session = nullptr;
        struct ex__store got = {};
        if (example::recv_store(s, &session, &got)) return s->status;
        printf("version=%d session=[%s] %d\nnote=[%s]\n", s->soap_version,
               session && session->token ? session->token : "", session ? session->sequence : -1,
               got.note ? got.note : "");
        for (int i = 0; i < got.records.__size; i++) {
            printf("[%d]%s", i, i && got.records.__ptr[i] == got.records.__ptr[0] ? " =[0]" : "");
            print_record(got.records.__ptr[i], got.records.__ptr, got.records.__size);
        }
        return STATUS_OK;
    }
    struct ex__Record r;
    if (soap_begin_recv(s) || !soap_in_ex__Record(s, "ex:Record", &r, nullptr) || soap_end_recv(s))
        return s->status;
    printf("record");
    print_record(&r, nullptr, 0);
    if (r.link) {
        printf("link");
        print_record(r.link, nullptr, 0);
        printf("cycle=%d\n", r.link->link == &r || (r.link->link && r.link->link->link == r.link));
    }
    return STATUS_OK;
}

}  // namespace

int main(int argc, char **argv) {
    const Kind *k = nullptr;
    for (const Kind &candidate : kKinds)
        if (argc == 3 && strcmp(argv[2], candidate.name) == 0) k = &candidate;
    bool writing = argc == 3 && strcmp(argv[1], "write") == 0;
    if (!k || (!writing && strcmp(argv[1], "read") != 0)) {
        fprintf(stderr, "usage: message_tool write|read xml|soap11|soap12|fault11|fault12\n");
        return 2;
    }
    struct soap *s = soap_new();
    set_up(s, *k);
    int r = writing ? write_message(s, *k) : read_message(s, *k);
    if (r) {
        fprintf(stderr, "failed with status %d\n", r);
        soap_print_fault(s, stderr);
    }
    fflush(stdout);
    soap_end(s);
    soap_done(s);
    soap_del(s);
    return r ? 1 : 0;
}
