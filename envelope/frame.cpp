// The Envelope/Header/Body frame of every message, version recognition of
// incoming messages and the start of a server answer.
#include "envelope/envelope_internal.h"

namespace quillon {

const char soap11_envelope_uri[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char soap11_encoding_uri[] = "http://schemas.xmlsoap.org/soap/encoding/";
const char soap12_envelope_uri[] = "http://www.w3.org/2003/05/soap-envelope";
const char soap12_encoding_uri[] = "http://www.w3.org/2003/05/soap-encoding";

size_t message_content_length(struct soap *s) { return s->byte_count; }

}  // namespace quillon

extern "C" {

int soap_envelope_begin_out(struct soap *s) { return s->status = STATUS_FATAL_ERROR; }
int soap_envelope_end_out(struct soap *s) { return s->status = STATUS_FATAL_ERROR; }
int soap_envelope_begin_in(struct soap *s) { return s->status = STATUS_VERSION_MISMATCH; }
int soap_envelope_end_in(struct soap *s) { return s->status = STATUS_FATAL_ERROR; }
int soap_body_begin_out(struct soap *s) { return s->status = STATUS_FATAL_ERROR; }
int soap_body_end_out(struct soap *s) { return s->status = STATUS_FATAL_ERROR; }
int soap_body_begin_in(struct soap *s) { return s->status = STATUS_FATAL_ERROR; }
int soap_body_end_in(struct soap *s) { return s->status = STATUS_FATAL_ERROR; }
int soap_putheader(struct soap *) { return STATUS_OK; }
int soap_getheader(struct soap *) { return 1; }
int soap_recv_header(struct soap *s) { return s->status; }
void soap_serializeheader(struct soap *) {}
int soap_response(struct soap *s, int) { return s->status = STATUS_FATAL_ERROR; }

}  // extern "C"
