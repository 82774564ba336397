// Internal operations of the envelope and fault code shared with other
// subsystems (HTTP, network and TLS record their failures through them).
#ifndef QUILLON_ENVELOPE_INTERNAL_H
#define QUILLON_ENVELOPE_INTERNAL_H

#include "quillon.h"

namespace quillon {

// The namespace names of the two SOAP versions.
extern const char soap11_envelope_uri[];
extern const char soap11_encoding_uri[];
extern const char soap12_envelope_uri[];
extern const char soap12_encoding_uri[];

// Completes the fault of the context from its status: default code ("Sender"
// under SOAP 1.2, else "Client"), the default string of the status, and the
// codes and subcodes some statuses carry. Runs set_error_hook first. Never
// fails.
void soap_set_fault(struct soap *s);

// The common setter: code, then subcode (which under SOAP 1.1 replaces the
// code), then string (also when null), then the detail when it is not empty.
// Stores and returns status; the texts are kept without copying.
int store_fault(struct soap *s, const char *code, const char *subcode, const char *string,
                const char *detail, int status);

// As store_fault, with subcode, string and detail copied into managed memory;
// returns STATUS_FAULT.
int store_fault_copies(struct soap *s, const char *code, const char *subcode, const char *string,
                       const char *detail);

// Makes sure the context has a working namespace table before an envelope
// is written or read: a context without a table of its own gets the
// standard one of its SOAP version (SOAP 1.1 unless it speaks 1.2), which
// declares every prefix the library writes itself. STATUS_OK, or
// STATUS_OUT_OF_MEMORY when no working table could be made.
int use_standard_namespaces(struct soap *s);

}  // namespace quillon

#endif
