// A small SOAP node written with the library, the way an application writes
// one: it reads one request from a wire, processes the header blocks it
// understands, answers the procedure "echo" (or "sum" of an encoded array)
// and answers every failure with a fault. Tests feed it whole messages and
// read its whole answer.
//
// The node understands one header block, ex:Trace (its text is copied into
// the answer), and speaks SOAP 1.2 by default, SOAP 1.1 too.
#ifndef QUILLON_TESTS_SOAP12_NODE_H
#define QUILLON_TESTS_SOAP12_NODE_H

#include <string.h>

#include <string>

#include "examples/vocabulary.h"
#include "test_support.h"
#include "wire.h"

namespace soap12_node {

constexpr const char *kEnv12 = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char *kEnc12 = "http://www.w3.org/2003/05/soap-encoding";
constexpr const char *kEnv11 = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char *kEnc11 = "http://schemas.xmlsoap.org/soap/encoding/";
constexpr const char *kRpc = "http://www.w3.org/2003/05/soap-rpc";
constexpr const char *kExample = "urn:quillon:example";

// The example's tables: SOAP 1.2 or SOAP 1.1 first, each recognising the
// other version too.
using example::namespaces_soap11;
using example::namespaces_soap12;

struct Request {
    char *trace = nullptr;  // the text of an ex:Trace block processed
    char *text = nullptr;
    bool is_sum = false;
    static constexpr int kItems = 16;
    int32_t items[kItems] = {};
    int count = 0;
    int declared = 0;  // the element count the array size announced, -1: none
};

// The header: ex:Trace is taken, every other block is skipped or refused by
// the library's rules for unknown elements.
inline int read_header(struct soap *s, Request *r) {
    s->message_phase = PHASE_HEADER;
    if (soap_element_begin_in(s, "SOAP-ENV:Header", 0, nullptr)) {
        s->message_phase = PHASE_HEADER_DONE;
        return s->status == STATUS_TAG_MISMATCH ? (s->status = STATUS_OK) : s->status;
    }
    if (s->in_body) {
        for (;;) {
            s->status = STATUS_TAG_MISMATCH;
            if (!r->trace && soap_in_string(s, "ex:Trace", &r->trace, nullptr)) continue;
            if (s->status == STATUS_TAG_MISMATCH) s->status = soap_ignore_element(s);
            if (s->status == STATUS_NO_TAG) break;
            if (s->status) return s->status;
        }
        if (soap_element_end_in(s, "SOAP-ENV:Header")) return s->status;
    }
    s->message_phase = PHASE_HEADER_DONE;
    return s->status = STATUS_OK;
}

// <ex:echo><text>...</text></ex:echo>: the text is required, nothing else
// may stand in the call.
inline int read_echo(struct soap *s, Request *r) {
    if (soap_element_begin_in(s, "ex:echo", 0, nullptr)) return s->status;
    if (s->in_body) {
        for (;;) {
            if (soap_peek_element(s)) {
                if (s->status == STATUS_NO_TAG) break;
                return s->status;
            }
            bool taken = !r->text && soap_in_string(s, "text", &r->text, "xsd:string");
            if (!taken)
                return s->status = r->text || s->status == STATUS_OK ? STATUS_TAG_MISMATCH : s->status;
        }
        if (soap_element_end_in(s, "ex:echo")) return s->status;
    }
    if (!r->text) return s->status = STATUS_OCCURS;
    return STATUS_OK;
}

// <ex:sum><items SOAP-ENC:arraySize="..."><item>1</item>...</items></ex:sum>:
// items in place or references to independent elements after the call,
// joined when the message ends.
inline int read_sum(struct soap *s, Request *r) {
    r->is_sum = true;
    if (soap_element_begin_in(s, "ex:sum", 0, nullptr) ||
        soap_element_begin_in(s, "items", 0, nullptr))
        return s->status;
    // An array of no given size is gathered as its items come.
    r->declared = -1;
    if (*s->array_size_buffer) {
        int offset = 0;
        r->declared = soap_getsize(s->array_size_buffer, s->array_offset_buffer, &offset);
        if (r->declared < 0) return s->status = STATUS_INDEX_OUT_OF_BOUNDS;
    }
    if (s->in_body) {
        for (;;) {
            if (r->count == Request::kItems) return s->status = STATUS_INDEX_OUT_OF_BOUNDS;
            if (!soap_in_int(s, "item", &r->items[r->count], nullptr)) {
                if (s->status == STATUS_NO_TAG) break;
                return s->status;
            }
            r->count++;
        }
        if (soap_element_end_in(s, "items")) return s->status;
    }
    if (soap_element_end_in(s, "ex:sum")) return s->status;
    return soap_getindependent(s);
}

struct Node {
    wire::Wire wire;
    struct soap s;
    Request request;
    // The language of the reason of the procedure faults; null: the default.
    const char *language = nullptr;

    explicit Node(const struct namespace_entry *table = namespaces_soap12(), bool http = false) {
        if (!http) s.input_mode = s.output_mode = MODE_NO_HTTP;
        s.namespace_table = table;
        wire.attach(&s);
    }
    ~Node() { soap_end(&s); }

    int answer() {
        auto write = [&]() -> int {
            if (soap_envelope_begin_out(&s) || soap_body_begin_out(&s) ||
                soap_element_begin_out(&s, "ex:echoResponse", 0, nullptr))
                return s.status;
            if (request.text && soap_out_string(&s, "text", -1, &request.text, "")) return s.status;
            if (request.trace && soap_out_string(&s, "trace", -1, &request.trace, ""))
                return s.status;
            if (request.is_sum) {
                int32_t sum = 0;
                for (int i = 0; i < request.count; i++) sum += request.items[i];
                if (soap_outint(&s, "sum", -1, &sum, "", TYPE_int) ||
                    soap_outint(&s, "count", -1, &request.count, "", TYPE_int) ||
                    soap_outint(&s, "declared", -1, &request.declared, "", TYPE_int))
                    return s.status;
            }
            if (soap_element_end_out(&s, "ex:echoResponse") || soap_body_end_out(&s) ||
                soap_envelope_end_out(&s))
                return s.status;
            return STATUS_OK;
        };
        if (soap_begin_count(&s)) return s.status;
        if ((s.active_mode & MODE_COUNTING) && write()) return s.status;
        if (soap_end_count(&s) || soap_response(&s, STATUS_OK) || write() || soap_end_send(&s))
            return s.status;
        return STATUS_OK;
    }

    // Reads one request and answers it; the status the request ended in.
    int serve_one() {
        request = Request();
        if (soap_begin_recv(&s) || soap_envelope_begin_in(&s) || read_header(&s, &request) ||
            soap_body_begin_in(&s))
            return fail();
        if (soap_peek_element(&s)) return fail();
        if (!soap_match_tag(&s, s.tag_buffer, "ex:echo")) {
            if (read_echo(&s, &request)) {
                if (s.status != STATUS_EOF) soap_bad_arguments_fault(&s, nullptr, nullptr);
                return fail();
            }
        } else if (!soap_match_tag(&s, s.tag_buffer, "ex:sum")) {
            if (read_sum(&s, &request)) return fail();
        } else {
            soap_procedure_not_present_fault(&s, nullptr, nullptr);
            if (language) *soap_faultlang(&s) = language;
            return fail();
        }
        if (soap_body_end_in(&s) || soap_envelope_end_in(&s) || soap_end_recv(&s)) return fail();
        int status = answer();
        soap_closesock(&s);
        return status;
    }

    int fail() {
        int status = s.status;
        soap_send_fault(&s);
        return status;
    }

    // The answer to one request, sent whole.
    std::string serve(const std::string &text) {
        wire.load(text);
        wire.clear_sent();
        serve_one();
        return wire.sent;
    }
};

// An envelope of the given namespace with the header text (none when empty)
// and the body text; extra goes on the Envelope start tag.
inline std::string message(const char *env_uri, const std::string &body,
                           const std::string &header = "", const std::string &extra = "") {
    std::string t = std::string("<?xml version=\"1.0\"?><env:Envelope xmlns:env=\"") + env_uri +
                    "\" xmlns:ex=\"" + std::string(kExample) + "\"" + extra + ">";
    if (!header.empty()) t += "<env:Header>" + header + "</env:Header>";
    return t + "<env:Body>" + body + "</env:Body></env:Envelope>";
}

inline std::string echo(const std::string &text = "hi") {
    return "<ex:echo><text>" + text + "</text></ex:echo>";
}

}  // namespace soap12_node

#endif
