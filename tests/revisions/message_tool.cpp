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
// fault11, fault12 (a sender fault with subcode and detail); over HTTP:
// request (a POST with SOAP action, credentials and cookies), response (an
// answer that sets cookies), dime and mime (a POST whose envelope travels
// with attachments), mtom (a POST whose binary value travels as a MIME part
// referred to by xop:Include), fault-cgi (a SOAP 1.2 fault as a CGI program
// answers it, under a Status header).
#include <stdio.h>
#include <string.h>

#include <string>

#include "examples/vocabulary.h"

namespace {

enum Framing { kPlain, kRequest, kResponse };

struct Kind {
    const char *name;
    int version;  // 0: plain XML
    bool fault;
    Framing framing;
    uint32_t attachments;  // MODE_DIME or MODE_MIME
};

const Kind kKinds[] = {
    {"xml", 0, false, kPlain, 0},         {"soap11", 1, false, kPlain, 0},
    {"soap12", 2, false, kPlain, 0},      {"fault11", 1, true, kPlain, 0},
    {"fault12", 2, true, kPlain, 0},      {"request", 1, false, kRequest, 0},
    {"response", 2, false, kResponse, 0}, {"dime", 1, false, kRequest, MODE_DIME},
    {"mime", 2, false, kRequest, MODE_MIME},  {"fault-cgi", 2, true, kResponse, 0},
    {"mtom", 2, false, kRequest, MODE_DIME | MODE_MTOM},
};

// The MTOM message's namespaces: the vocabulary's SOAP 1.2 table and XOP.
const struct namespace_entry *mtom_namespaces() {
    static struct namespace_entry table[16];
    static const bool made = [] {
        const struct namespace_entry *v = example::namespaces_soap12();
        size_t n = 0;
        while (v[n].prefix && n + 2 < sizeof table / sizeof *table) {
            table[n] = v[n];
            n++;
        }
        table[n] = {"xop", "http://www.w3.org/2004/08/xop/include", nullptr, nullptr};
        return true;
    }();
    (void)made;
    return table;
}

// A binary value: an array record of one dimension, and its type number.
struct Blob {
    void *data;
    int32_t size[1];
};
constexpr int kBlobType = 7001;

const char kEndpoint[] = "http://service.example:8080/svc/store?x=1";

void set_up(struct soap *s, const Kind &k) {
    s->input_mode = s->output_mode = k.framing == kPlain ? MODE_NO_HTTP : 0;
    s->namespace_table = k.version == 2 ? example::namespaces_soap12() : example::namespaces_soap11();
    if (k.attachments & MODE_MTOM) s->namespace_table = mtom_namespaces();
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

// The request's connection is standard output: the output path writes to
// out_fd when there is no socket.
int no_socket(struct soap *, const char *, const char *, int) { return -1; }

// Attachment contents with every byte value, of a length no multiple of 4.
std::string attachment_bytes(int seed, size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i++) bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return bytes;
}

// A simple checksum of what arrived, printed instead of the bytes.
unsigned long checksum(const char *data, size_t size) {
    unsigned long h = 5381;
    for (size_t i = 0; i < size; i++) h = h * 33 + static_cast<unsigned char>(data[i]);
    return h & 0xFFFFFFFFul;
}

// <ex:upload><ex:file><xop:Include href="cid:file"/></ex:file></ex:upload>,
// the file's bytes in a MIME part of their own.
int write_upload(struct soap *s, Blob *file) {
    if (soap_envelope_begin_out(s) || soap_body_begin_out(s) ||
        soap_element_begin_out(s, "ex:upload", 0, nullptr))
        return s->status;
    int r = soap_attachment(s, "ex:file", -1, file, reinterpret_cast<struct array_record *>(file),
                            "cid:file", "application/octet-stream", nullptr, 1, nullptr,
                            kBlobType);
    if (r != -1 || s->status) return s->status ? s->status : STATUS_FATAL_ERROR;
    return soap_element_end_out(s, "ex:upload") || soap_body_end_out(s) ||
                   soap_envelope_end_out(s)
               ? s->status
               : STATUS_OK;
}

int write_envelope(struct soap *s, const Data &d) {
    return soap_envelope_begin_out(s) || example::put_header(s, &d.session) ||
                   soap_body_begin_out(s) ||
                   soap_put_ex__store(s, &d.request, "ex:store", nullptr) ||
                   soap_body_end_out(s) || soap_envelope_end_out(s)
               ? s->status
               : STATUS_OK;
}

// A POST to kEndpoint: the header comes from the request writer, with the
// SOAP action, credentials and the cookies the client holds for the
// endpoint (one of which is for another path and stays back).
int write_request(struct soap *s, const Kind &k, Data &d) {
    std::string first = attachment_bytes(1, 1001), second = attachment_bytes(2, 70000);
    Blob file = {&second[0], {static_cast<int32_t>(second.size())}};
    const bool mtom = (k.attachments & MODE_MTOM) != 0;
    s->http_user = "user";
    s->http_password = "p\xe4ss:word";
    if (!soap_set_cookie(s, "session", "abc 42", "service.example", "/svc") ||
        !soap_set_cookie(s, "theme", "dark", "service.example", "/svc") ||
        !soap_set_cookie(s, "elsewhere", "no", "service.example", "/other"))
        return STATUS_FATAL_ERROR;
    if (mtom) {
        s->output_mode |= MODE_DIME | MODE_MTOM;
        soap_set_mime(s, "==quillon-revisions==", nullptr);
    } else if (k.attachments == MODE_DIME) {
        if (soap_set_dime(s) ||
            soap_set_dime_attachment(s, &first[0], first.size(), "image/png", "cid:first", 0,
                                     nullptr) ||
            soap_set_dime_attachment(s, &second[0], second.size(),
                                     "application/octet-stream", "cid:second", 0, nullptr))
            return s->status ? s->status : STATUS_FATAL_ERROR;
    } else if (k.attachments == MODE_MIME) {
        // A boundary of its own: a chosen one differs from run to run.
        soap_set_mime(s, "==quillon-revisions==", nullptr);
        if (soap_set_mime_attachment(s, &first[0], first.size(), 2, "image/png", "<first>",
                                     "first.png", "the first") ||
            soap_set_mime_attachment(s, &second[0], second.size(), 2,
                                     "application/octet-stream", "<second>", nullptr, nullptr))
            return s->status ? s->status : STATUS_FATAL_ERROR;
    }
    s->connect_hook = no_socket;
    if (example::register_types(s)) return s->status;
    soap_serialize_ex__Session(s, &d.session);
    soap_serialize_ex__store(s, &d.request);
    auto write = [&] { return mtom ? write_upload(s, &file) : write_envelope(s, d); };
    // soap_attachment tells a failure only through status.
    s->status = STATUS_OK;
    if (soap_begin_count(s)) return s->status;
    if ((s->active_mode & MODE_COUNTING) && write()) return s->status;
    if (soap_end_count(s) || soap_connect(s, kEndpoint, "urn:quillon:example#store") || write() ||
        soap_end_send(s))
        return s->status;
    return STATUS_OK;
}

int write_message(struct soap *s, const Kind &k) {
    Data d;
    if (k.framing == kRequest) return write_request(s, k, d);
    if (k.framing == kResponse && !k.fault) {
        // A server's answer, which sets two cookies and changes none.
        s->cookie_domain = "service.example";
        s->cookie_path = "/svc";
        if (!soap_set_cookie(s, "token", "t=1;2", nullptr, nullptr) ||
            soap_set_cookie_expire(s, "token", 3600, nullptr, nullptr) ||
            !soap_set_cookie(s, "lang", "en", "service.example", "/svc/store"))
            return STATUS_FATAL_ERROR;
        struct ex__storeResponse answer = {3};
        return example::send_store_response(s, &answer);
    }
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

void print_cookies(struct soap *s) {
    for (const struct cookie_record *c = s->cookie_list; c; c = c->link)
        printf("cookie [%s]=[%s] domain=[%s] path=[%s] max-age=%d expires=%s secure=%d peer=%d\n",
               c->name_text ? c->name_text : "", c->value_text ? c->value_text : "",
               c->domain_text ? c->domain_text : "", c->path_text ? c->path_text : "",
               c->max_age, c->expires_at > 0 ? "set" : "none", c->secure_only, c->from_peer);
}

void print_attachments(const char *kind, const struct attachment_record *a) {
    for (; a; a = a->next)
        printf("%s id=[%s] type=[%s] location=[%s] description=[%s] size=%zu sum=%lu\n", kind,
               a->content_id ? a->content_id : "", a->content_type ? a->content_type : "",
               a->content_location ? a->content_location : "",
               a->content_description ? a->content_description : "", a->size,
               a->data ? checksum(a->data, a->size) : 0ul);
}

// Reads the MTOM upload: the file's element holds an xop:Include that the
// MIME part it names fills.
int read_upload(struct soap *s) {
    unsigned char *data = nullptr;
    int size = 0;
    char *id = nullptr, *type = nullptr, *options = nullptr;
    if (soap_begin_recv(s) || soap_envelope_begin_in(s) || soap_recv_header(s) ||
        soap_body_begin_in(s) || soap_element_begin_in(s, "ex:upload", 0, nullptr) ||
        soap_element_begin_in(s, "ex:file", 0, nullptr) ||
        soap_xop_forward(s, &data, &size, &id, &type, &options) ||
        (s->in_body && soap_element_end_in(s, "ex:file")) ||
        soap_element_end_in(s, "ex:upload") || soap_body_end_in(s) || soap_envelope_end_in(s) ||
        soap_end_recv(s))
        return s->status;
    printf("version=%d action=[%s] type=[%s]\n", s->soap_version,
           s->soap_action ? s->soap_action : "", s->http_content_type ? s->http_content_type : "");
    printf("file id=[%s] type=[%s] size=%d sum=%lu\n", id ? id : "", type ? type : "", size,
           data ? checksum(reinterpret_cast<const char *>(data), static_cast<size_t>(size)) : 0ul);
    print_attachments("mime", s->mime_list);
    return STATUS_OK;
}

int read_message(struct soap *s, const Kind &k) {
    if (k.framing == kResponse && !k.fault) {
        // The client that sent to kEndpoint reads the answer.
        soap_set_endpoint(s, kEndpoint);
        struct ex__storeResponse response = {};
        int r = example::recv_store_response(s, &response);
        printf("status=%d version=%d accepted=%d type=[%s]\n", r, s->soap_version,
               response.accepted, s->http_content_type ? s->http_content_type : "");
        print_cookies(s);
        return r;
    }
    if (k.framing == kRequest) {
        // The server at kEndpoint reads the request.
        s->cookie_domain = "service.example";
        s->cookie_path = "/svc";
        if (k.attachments & MODE_MTOM) return read_upload(s);
        struct ex__Session *session = nullptr;
        struct ex__store got = {};
        if (example::recv_store(s, &session, &got)) return s->status;
        printf("version=%d action=[%s] path=[%s] user=[%s] password=[%s]\ntype=[%s]\n",
               s->soap_version, s->soap_action ? s->soap_action : "", s->url_path,
               s->http_user ? s->http_user : "", s->http_password ? s->http_password : "",
               s->http_content_type ? s->http_content_type : "");
        printf("session=[%s] %d note=[%s] records=%d\n",
               session && session->token ? session->token : "", session ? session->sequence : -1,
               got.note ? got.note : "", got.records.__size);
        for (const char *name : {"session", "theme", "elsewhere"}) {
            const char *v = soap_cookie_value(s, name, nullptr, nullptr);
            printf("cookie %s=[%s]\n", name, v ? v : "(none)");
        }
        print_attachments("dime", s->dime_list);
        print_attachments("mime", s->mime_list);
        return STATUS_OK;
    }
    if (k.fault) {
        struct ex__storeResponse response = {};
        int r = example::recv_store_response(s, &response);
        printf("status=%d version=%d\n", r, s->soap_version);
        const char *code = *soap_faultcode(s), *sub = *soap_faultsubcode(s);
        const char *text = *soap_faultstring(s), *detail = *soap_faultdetail(s);
        printf("code=[%s] subcode=[%s]\nstring=[%s]\ndetail=[%s]\n", code ? code : "",
               sub ? sub : "", text ? text : "", detail ? detail : "");
        if (k.framing == kResponse)
            printf("http=%d type=[%s]\n", s->http_code,
                   s->http_content_type ? s->http_content_type : "");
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
        fprintf(stderr, "usage: message_tool write|read KIND\n");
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
