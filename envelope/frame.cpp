// The Envelope/Header/Body frame of every message, version recognition of
// incoming messages.
#include <string.h>

#include "attachments/attachments_internal.h"
#include "context/memory.h"
#include "envelope/envelope_internal.h"
#include "xml/reader_internal.h"

namespace quillon {

namespace {

// SOAP 1.2 allows only namespace-qualified attributes on the Envelope and
// the Body, and no encoding style on either.
int check_frame_attributes(struct soap *s) {
    if (s->soap_version != 2) return STATUS_OK;
    for (const struct attribute_entry *a = s->attribute_list; a; a = a->next) {
        if (a->state == ATTRIBUTE_ABSENT) continue;
        if (!strchr(a->name, ':'))
            return soap_set_sender_error(s, "Unqualified attribute on a SOAP envelope element",
                                         nullptr, STATUS_PROHIBITED);
        if (!soap_match_tag(s, a->name, "SOAP-ENV:encodingStyle"))
            return soap_set_sender_error(s, "encodingStyle not allowed on this SOAP element",
                                         nullptr, STATUS_PROHIBITED);
    }
    return STATUS_OK;
}

// A VersionMismatch. When the envelope is a SOAP envelope the table does not
// accept (a start tag was read), the answer is to go out in its version.
int version_mismatch(struct soap *s, bool tag_read) {
    const char *uri = nullptr;
    if (tag_read) {
        const char *colon = strchr(s->tag_buffer, ':');
        if (!strcmp(colon ? colon + 1 : s->tag_buffer, "Envelope")) uri = element_namespace(s);
    }
    s->library_private.request_version = 0;
    if (uri && !strcmp(uri, soap11_envelope_uri)) s->library_private.request_version = 1;
    if (uri && !strcmp(uri, soap12_envelope_uri)) s->library_private.request_version = 2;
    return s->status = STATUS_VERSION_MISMATCH;
}

}  // namespace

}  // namespace quillon

using namespace quillon;

extern "C" {

int soap_envelope_begin_out(struct soap *s) {
    if (attachment_part_begin(s)) return s->status;
    s->message_phase = PHASE_ENVELOPE;
    if (use_standard_namespaces(s)) return s->status;
    return soap_element_begin_out(s, "SOAP-ENV:Envelope", 0, nullptr);
}

int soap_envelope_end_out(struct soap *s) {
    if (soap_element_end_out(s, "SOAP-ENV:Envelope")) return s->status;
    if ((s->active_mode & MODE_DIME) && !(s->active_mode & MODE_MTOM))
        return attachment_part_end(s);
    s->message_phase = PHASE_ENVELOPE_DONE;
    return STATUS_OK;
}

int soap_envelope_begin_in(struct soap *s) {
    s->message_phase = PHASE_ENVELOPE;
    s->library_private.not_understood[0] = '\0';
    s->library_private.request_version = 0;
    s->library_private.declaration_seen = 0;
    // Whatever keeps the envelope start from being read (another element,
    // another namespace, the end of the input) means this is no SOAP message
    // of a version this node speaks.
    if (use_standard_namespaces(s)) return s->status;
    if (soap_element_begin_in(s, "SOAP-ENV:Envelope", 0, nullptr))
        return s->status == STATUS_OUT_OF_MEMORY
                   ? s->status
                   : version_mismatch(s, s->status == STATUS_TAG_MISMATCH);
    bool declaration = s->library_private.declaration_seen != 0;
    s->library_private.declaration_seen = 0;
    s->message_phase = PHASE_ENVELOPE;
    if (s->local_namespace_table && s->local_namespace_table[0].prefix) {
        // The version is the envelope's own namespace, whichever other URIs
        // the table's envelope row would also accept.
        const char *uri = element_namespace(s);
        if (uri && !strcmp(uri, soap11_envelope_uri)) {
            s->soap_version = 1;
            if (int r = fix_envelope_rows(s, soap11_envelope_uri, soap11_encoding_uri))
                return s->status = r;
        } else if (uri && !strcmp(uri, soap12_envelope_uri)) {
            s->soap_version = 2;
            if (int r = fix_envelope_rows(s, soap12_envelope_uri, soap12_encoding_uri))
                return s->status = r;
        } else {
            return version_mismatch(s, false);
        }
    }
    // Both versions forbid a document type declaration.
    if (declaration)
        return soap_set_sender_error(s, "DTD not allowed in a SOAP message", nullptr,
                                     STATUS_SYNTAX_ERROR);
    return check_frame_attributes(s);
}

int soap_envelope_end_in(struct soap *s) {
    s->message_phase = PHASE_ENVELOPE_DONE;
    // Nothing of the envelope namespace may follow the Body: a second Body
    // or a Header after it would otherwise be skipped unread, and with it
    // any entry that must be understood. SOAP 1.2 allows nothing at all
    // after the Body; SOAP 1.1 allows elements of other namespaces.
    int r = soap_peek_element(s);
    if (r == STATUS_OK) {
        if (s->soap_version == 2)
            return soap_set_sender_error(s, "Element after the SOAP Body", nullptr,
                                         STATUS_TAG_MISMATCH);
        if (!soap_match_tag(s, s->tag_buffer, "SOAP-ENV:")) return s->status = STATUS_TAG_MISMATCH;
    }
    if (r != STATUS_OK && r != STATUS_NO_TAG) return r;
    return soap_element_end_in(s, "SOAP-ENV:Envelope");
}

int soap_body_begin_out(struct soap *s) {
    s->message_phase = PHASE_BODY;
    if (s->soap_version == 1) s->encoding_style_pending = 1;
    if ((s->active_mode & MODE_BODY_WSU_ID) && soap_set_attr(s, "wsu:Id", "Body")) return s->status;
    if (soap_element(s, "SOAP-ENV:Body", 0, nullptr) || soap_element_start_end_out(s, nullptr))
        return s->status;
    return STATUS_OK;
}

int soap_body_end_out(struct soap *s) {
    if (soap_element_end_out(s, "SOAP-ENV:Body")) return s->status;
    s->message_phase = PHASE_BODY_DONE;
    return STATUS_OK;
}

int soap_body_begin_in(struct soap *s) {
    s->message_phase = PHASE_BODY;
    if (soap_element_begin_in(s, "SOAP-ENV:Body", 0, nullptr)) return s->status;
    if (!s->in_body) s->message_phase = PHASE_BODY_EMPTY;
    return check_frame_attributes(s);
}

int soap_body_end_in(struct soap *s) {
    if (s->message_phase == PHASE_BODY_EMPTY) return STATUS_OK;
    s->message_phase = PHASE_BODY_DONE;
    return soap_element_end_in(s, "SOAP-ENV:Body");
}

int soap_putheader(struct soap *s) {
    if (s->header_record) {
        s->message_phase = PHASE_HEADER;
        soap_out_SOAP_ENV__Header(s, "SOAP-ENV:Header", 0, s->header_record, nullptr);
        s->message_phase = PHASE_HEADER_DONE;
    }
    return STATUS_OK;
}

int soap_getheader(struct soap *s) {
    s->message_phase = PHASE_HEADER;
    s->header_record = soap_in_SOAP_ENV__Header(s, "SOAP-ENV:Header", nullptr, nullptr);
    s->message_phase = PHASE_HEADER_DONE;
    return s->header_record == nullptr;
}

int soap_recv_header(struct soap *s) {
    // A mismatch means "no header" only when the Header element itself was
    // not there; a refused element inside the Header stays a failure.
    uint32_t level = s->nesting_level;
    if (soap_getheader(s) && s->status == STATUS_TAG_MISMATCH && s->nesting_level == level) {
        s->status = STATUS_OK;
        return STATUS_OK;
    }
    if (s->status == STATUS_OK && s->header_done_hook) s->status = s->header_done_hook(s);
    return s->status;
}

void soap_serializeheader(struct soap *s) {
    if (s->header_record) soap_serialize_SOAP_ENV__Header(s, s->header_record);
}

}  // extern "C"
