// Fault construction and reporting: the setters every layer records its
// failures with, completion of a fault from the status, and printing.
#include <stdio.h>
#include <string.h>

#include "context/context_internal.h"
#include "envelope/envelope_internal.h"
#include "platform/platform.h"
#include "xml/reader_internal.h"

namespace quillon {

namespace {

const char *sender_code(const struct soap *s) {
    return s->soap_version == 2 ? "SOAP-ENV:Sender" : "SOAP-ENV:Client";
}

const char *receiver_code(const struct soap *s) {
    return s->soap_version == 2 ? "SOAP-ENV:Receiver" : "SOAP-ENV:Server";
}

bool is_empty(const char *text) { return !text || !*text; }

// Whether a fault answer can still reach the peer: the socket is writable
// and, if readable, a one-byte peek does not fail (a reset connection). A
// context without socket (standard output, a test's hooks) counts as usable.
bool connection_usable(struct soap *s) {
    if (s->conn_socket < 0) return true;
    bool readable = false, writable = false;
    if (platform::socket_probe(s->conn_socket, &readable, &writable) <= 0 || !writable)
        return false;
    return !readable || platform::socket_peek(s->conn_socket, s->scratch_buffer, 1) >= 0;
}

// The envelope namespaces the table accepts, its own first: SOAP 1.2 or
// 1.1 when its envelope row names it, the other when the row's pattern
// fits it. Returns how many were stored (0 to 2).
int supported_envelopes(const struct soap *s, const char *uris[2]) {
    const struct namespace_entry *t = s->namespace_table;
    if (!t || !t[0].prefix || !t[0].uri) return 0;
    const char *const known[2] = {soap12_envelope_uri, soap11_envelope_uri};
    int n = 0;
    for (const char *uri : known)
        if (!strcmp(t[0].uri, uri)) uris[n++] = uri;
    for (const char *uri : known)
        if (t[0].uri_pattern && strcmp(t[0].uri, uri) && !soap_tag_cmp(uri, t[0].uri_pattern))
            uris[n++] = uri;
    return n;
}

// The SOAP 1.2 Upgrade header block of a VersionMismatch answer: the
// envelopes this node accepts, in its order of preference. In a SOAP 1.1
// answer the block keeps the SOAP 1.2 namespace under a prefix of its own.
int put_upgrade_header(struct soap *s) {
    const char *uris[2];
    int n = supported_envelopes(s, uris);
    if (!n) return STATUS_OK;
    bool v12 = s->soap_version == 2;
    const char *upgrade = v12 ? "SOAP-ENV:Upgrade" : "upg:Upgrade";
    const char *supported = v12 ? "SOAP-ENV:SupportedEnvelope" : "upg:SupportedEnvelope";
    s->message_phase = PHASE_HEADER;
    if (soap_element_begin_out(s, "SOAP-ENV:Header", 0, nullptr) ||
        soap_element(s, upgrade, 0, nullptr) ||
        (!v12 && soap_attribute(s, "xmlns:upg", soap12_envelope_uri)) ||
        soap_element_start_end_out(s, nullptr))
        return s->status;
    static const char *const qnames[2][2] = {{"qname", "ns1:Envelope"}, {"qname", "ns2:Envelope"}};
    static const char *const declarations[2] = {"xmlns:ns1", "xmlns:ns2"};
    for (int i = 0; i < n; i++) {
        if (soap_element(s, supported, 0, nullptr) ||
            soap_attribute(s, qnames[i][0], qnames[i][1]) ||
            soap_attribute(s, declarations[i], uris[i]) ||
            soap_element_start_end_out(s, supported))
            return s->status;
    }
    if (soap_element_end_out(s, upgrade) || soap_element_end_out(s, "SOAP-ENV:Header"))
        return s->status;
    s->message_phase = PHASE_HEADER_DONE;
    return STATUS_OK;
}

// The SOAP 1.2 NotUnderstood header block of a MustUnderstand answer: the
// qualified name of the block refused.
int put_not_understood_header(struct soap *s) {
    const char *q = s->library_private.not_understood;
    const char *end = strchr(q + 1, '"');
    if (*q != '"' || !end || end[1] != ':') return soap_putheader(s);
    char uri[sizeof s->library_private.not_understood];
    size_t n = static_cast<size_t>(end - q - 1);
    memcpy(uri, q + 1, n);
    uri[n] = '\0';
    char qname[sizeof s->library_private.not_understood + 4];
    snprintf(qname, sizeof qname, "%s%s", n ? "nu:" : "", end + 2);
    s->message_phase = PHASE_HEADER;
    if (soap_element_begin_out(s, "SOAP-ENV:Header", 0, nullptr) ||
        soap_element(s, "SOAP-ENV:NotUnderstood", 0, nullptr) ||
        soap_attribute(s, "qname", qname) || (n && soap_attribute(s, "xmlns:nu", uri)) ||
        soap_element_start_end_out(s, "SOAP-ENV:NotUnderstood") ||
        soap_element_end_out(s, "SOAP-ENV:Header"))
        return s->status;
    s->message_phase = PHASE_HEADER_DONE;
    return STATUS_OK;
}

// The header of a fault message: a VersionMismatch answer tells the
// envelopes supported, a SOAP 1.2 MustUnderstand answer the block refused.
int put_fault_header(struct soap *s, int status) {
    if (status == STATUS_VERSION_MISMATCH) return put_upgrade_header(s);
    if (status == STATUS_MUST_UNDERSTAND && s->soap_version == 2 &&
        *s->library_private.not_understood)
        return put_not_understood_header(s);
    return soap_putheader(s);
}

// The six writing steps of a fault message.
int write_fault_message(struct soap *s, int status) {
    if (soap_envelope_begin_out(s) || put_fault_header(s, status) || soap_body_begin_out(s) ||
        soap_putfault(s) || soap_body_end_out(s) || soap_envelope_end_out(s))
        return s->status;
    return STATUS_OK;
}

// A VersionMismatch answer goes out in the version of the request's envelope
// when that is a SOAP version the table does not accept, in the version of
// the table otherwise; the envelope rows follow it. Its code and text are its
// own, in the form of that version.
void answer_version_mismatch(struct soap *s) {
    int version = s->library_private.request_version;
    if (!version) {
        const struct namespace_entry *t = s->namespace_table;
        version = t && t[0].prefix && t[0].uri && !strcmp(t[0].uri, soap11_envelope_uri) ? 1 : 2;
    }
    s->soap_version = static_cast<int16_t>(version);
    fix_envelope_rows(s, version == 1 ? soap11_envelope_uri : soap12_envelope_uri,
                      version == 1 ? soap11_encoding_uri : soap12_encoding_uri);
    s->fault_record = nullptr;
}

// A fault set before the context knew its SOAP version (a fresh context, or
// a message that failed before its envelope) is in the SOAP 1.1 form even
// where the table makes the answer SOAP 1.2: the version is settled from the
// table, and a SOAP 1.1 record moved into the SOAP 1.2 form, its code
// renamed (Client is Sender, Server is Receiver).
void fit_fault_to_version(struct soap *s) {
    soap_set_local_namespaces(s);
    const struct namespace_entry *t = s->local_namespace_table;
    if (!s->soap_version && t && t[0].prefix && t[0].uri)
        s->soap_version = strcmp(t[0].uri, soap11_envelope_uri) ? 2 : 1;
    SOAP_ENV__Fault *f = s->fault_record;
    if (s->soap_version != 2 || !f || !f->faultcode ||
        (f->SOAP_ENV__Code && f->SOAP_ENV__Code->SOAP_ENV__Value))
        return;
    const char *code = f->faultcode, *string = f->faultstring;
    struct SOAP_ENV__Detail *detail = f->detail;
    f->faultcode = f->faultstring = nullptr;
    f->detail = nullptr;
    if (!strcmp(code, "SOAP-ENV:Client"))
        code = "SOAP-ENV:Sender";
    else if (!strcmp(code, "SOAP-ENV:Server"))
        code = "SOAP-ENV:Receiver";
    *soap_faultcode(s) = code;
    *soap_faultstring(s) = string;
    if (detail && !f->SOAP_ENV__Detail) f->SOAP_ENV__Detail = detail;
}

// A received code read as a qualified name is in the internal form, which
// names the namespace by the table's own prefix whatever prefix the sender
// used (whose binding may be out of scope by now). A code set by other means
// is compared by namespace.
bool code_matches(struct soap *s, const char *code, const char *expected) {
    return !strcmp(code, expected) || !soap_match_tag(s, code, expected);
}

// The status a received fault code stands for; the first match wins.
int classify_fault_code(struct soap *s, const char *code) {
    if (!code) return STATUS_FAULT;
    struct row {
        const char *code;
        int status;
    };
    static const row rows[] = {{"SOAP-ENV:Server", STATUS_SERVER_FAULT},
                               {"SOAP-ENV:Receiver", STATUS_SERVER_FAULT},
                               {"SOAP-ENV:Client", STATUS_CLIENT_FAULT},
                               {"SOAP-ENV:Sender", STATUS_CLIENT_FAULT},
                               {"SOAP-ENV:MustUnderstand", STATUS_MUST_UNDERSTAND},
                               {"SOAP-ENV:VersionMismatch", STATUS_VERSION_MISMATCH}};
    // SOAP 1.1 refines a code with dots ("Client.Authentication"): the part
    // before the first dot of the local name is its class.
    char base[SOAP_TEXT_BUFFER_SIZE];
    // A code read without a prefix and without a default namespace is in no
    // namespace: "":local.
    if (!strncmp(code, "\"\":", 3)) code += 3;
    const char *colon = strrchr(code, ':');
    const char *local = colon ? colon + 1 : code;
    if (const char *dot = strchr(local, '.')) {
        size_t n = static_cast<size_t>(dot - code);
        if (n >= sizeof base || dot == local) return STATUS_FAULT;
        memcpy(base, code, n);
        base[n] = '\0';
        code = base;
    }
    // PHP writes the codes without a prefix ("Client.Authentication"), even
    // as a SOAP 1.2 Value: an unqualified code names the class by its local
    // name.
    constexpr size_t kPrefix = sizeof "SOAP-ENV:" - 1;
    for (const row &r : rows)
        if (colon ? code_matches(s, code, r.code) : !strcmp(code, r.code + kPrefix))
            return r.status;
    return STATUS_FAULT;
}

}  // namespace

int store_fault(struct soap *s, const char *code, const char *subcode, const char *string,
                const char *detail, int status) {
    *soap_faultcode(s) = code;
    if (subcode) *soap_faultsubcode(s) = subcode;
    *soap_faultstring(s) = string;
    if (!is_empty(detail)) *soap_faultdetail(s) = detail;
    s->status = status;
    return status;
}

int store_fault_copies(struct soap *s, const char *code, const char *subcode, const char *string,
                       const char *detail) {
    return store_fault(s, code, soap_strdup(s, subcode), soap_strdup(s, string),
                       soap_strdup(s, detail), STATUS_FAULT);
}

void soap_set_fault(struct soap *s) {
    const char **code = soap_faultcode(s);
    const char **string = soap_faultstring(s);
    if (s->set_error_hook) s->set_error_hook(s, code, string);
    if (!*code) *code = sender_code(s);
    if (*string) return;
    fault_defaults d = status_fault_defaults(s, s->status);
    *string = d.string;
    if (d.code) *code = d.code;
    if (d.subcode) *soap_faultsubcode(s) = d.subcode;
}

}  // namespace quillon

using namespace quillon;

extern "C" {

int soap_set_sender_error(struct soap *s, const char *string, const char *detail, int status) {
    return store_fault(s, sender_code(s), nullptr, string, detail, status);
}

int soap_set_receiver_error(struct soap *s, const char *string, const char *detail, int status) {
    return store_fault(s, receiver_code(s), nullptr, string, detail, status);
}

int soap_sender_fault_subcode(struct soap *s, const char *subcode, const char *string,
                              const char *detail) {
    return store_fault_copies(s, sender_code(s), subcode, string, detail);
}

int soap_receiver_fault_subcode(struct soap *s, const char *subcode, const char *string,
                                const char *detail) {
    return store_fault_copies(s, receiver_code(s), subcode, string, detail);
}

int soap_sender_fault(struct soap *s, const char *string, const char *detail) {
    return soap_sender_fault_subcode(s, nullptr, string, detail);
}

int soap_receiver_fault(struct soap *s, const char *string, const char *detail) {
    return soap_receiver_fault_subcode(s, nullptr, string, detail);
}

// The RPC subcodes are qualified names of the RPC namespace, written with
// the table's prefix for it or with a prefix of their own.
int soap_procedure_not_present_fault(struct soap *s, const char *string, const char *detail) {
    return soap_sender_fault_subcode(
        s, s->soap_version == 2 ? "\"http://www.w3.org/2003/05/soap-rpc\":ProcedureNotPresent" : nullptr,
        string ? string : "Procedure not present", detail);
}

int soap_bad_arguments_fault(struct soap *s, const char *string, const char *detail) {
    return soap_sender_fault_subcode(
        s, s->soap_version == 2 ? "\"http://www.w3.org/2003/05/soap-rpc\":BadArguments" : nullptr,
        string ? string : "Bad arguments", detail);
}

void soap_print_fault(struct soap *s, FILE *fd) {
    if (!context_is_live(s)) {
        fprintf(fd, "Error: soap struct not initialized\n");
        return;
    }
    if (s->status == STATUS_OK) return;
    const char **code = soap_faultcode(s);
    if (is_empty(*code)) soap_set_fault(s);
    // Read the subcode and detail without creating records for them.
    const SOAP_ENV__Fault *f = s->fault_record;
    const char *subcode = nullptr;
    const char *detail = nullptr;
    if (f) {
        if (s->soap_version == 2 && f->SOAP_ENV__Code && f->SOAP_ENV__Code->SOAP_ENV__Subcode)
            subcode = f->SOAP_ENV__Code->SOAP_ENV__Subcode->SOAP_ENV__Value;
        const SOAP_ENV__Detail *d = s->soap_version == 1 ? f->detail : f->SOAP_ENV__Detail;
        if (d) detail = d->any;
    }
    const char *string = *soap_faultstring(s);
    fprintf(fd, "%s%d fault: %s [%s]\n\"%s\"\nDetail: %s\n", s->soap_version ? "SOAP 1." : "Error ",
            s->soap_version ? s->soap_version : s->status, *code ? *code : "",
            is_empty(subcode) ? "no subcode" : subcode, is_empty(string) ? "[no reason]" : string,
            is_empty(detail) ? "[no detail]" : detail);
}

void soap_print_fault_location(struct soap *s, FILE *fd) {
    if (s->status == STATUS_OK || s->io_length == 0) return;
    size_t length = s->io_length < SOAP_IO_BUFFER_SIZE ? s->io_length : SOAP_IO_BUFFER_SIZE;
    size_t position = s->io_position < length ? s->io_position : length;
    size_t i = position > 1 ? position - 1 : 0;
    size_t j = length >= i + 1024 ? i + 1023 : length - 1;
    char *buf = s->io_buffer;
    char at_i = buf[i];
    char at_j = buf[j];
    buf[j] = '\0';
    buf[i] = '\0';
    fprintf(fd, "%s%c\n<!-- ** HERE ** -->\n", buf, at_i);
    if (position < length) {
        fprintf(fd, "%s\n", buf + position);
    }
    buf[i] = at_i;
    buf[j] = at_j;
}

int soap_send_fault(struct soap *s) {
    int status = s->status;
    if (status == STATUS_STOP) return status;
    s->keep_alive_state = 0;
    if (status == STATUS_VERSION_MISMATCH) answer_version_mismatch(s);
    fit_fault_to_version(s);
    soap_set_fault(s);
    // A peer that went away, or one that gave up waiting, gets nothing.
    if (connection_usable(s) && (status != STATUS_EOF || (!s->timeout_recv && !s->timeout_send))) {
        s->status = STATUS_OK;
        soap_serializeheader(s);
        soap_serializefault(s);
        soap_begin_count(s);
        if (s->active_mode & MODE_COUNTING) write_fault_message(s, status);
        soap_end_count(s);
        if (soap_response(s, status) || write_fault_message(s, status) ||
            soap_end_send(s))
            return soap_closesock(s);
    }
    s->status = status;
    return soap_closesock(s);
}

int soap_recv_fault(struct soap *s) {
    int status = s->status;
    s->status = STATUS_OK;
    if (soap_getfault(s)) {
        *soap_faultcode(s) = sender_code(s);
        s->status = status;
        soap_set_fault(s);
    } else {
        // Some peers write the SOAP 1.1 members inside a SOAP 1.2 envelope
        // (node's soap, SOAP::Lite): they stand in for a missing code and
        // reason.
        const char **code = soap_faultcode(s), **reason = soap_faultstring(s);
        if (s->soap_version == 2 && s->fault_record) {
            if (!*code) *code = s->fault_record->faultcode;
            if (!*reason) *reason = s->fault_record->faultstring;
        }
        int kind = classify_fault_code(s, *code);
        if (!soap_body_end_in(s) && !soap_envelope_end_in(s) && !soap_end_recv(s)) s->status = kind;
    }
    return soap_closesock(s);
}

}  // extern "C"
