// Internal operations of the runtime context shared with other subsystems.
#ifndef QUILLON_CONTEXT_INTERNAL_H
#define QUILLON_CONTEXT_INTERNAL_H

#include "quillon.h"

namespace quillon {

// True for a context set up by soap_init (1) or made by soap_copy_context (2).
inline bool context_is_live(const struct soap *s) {
    return s && (s->init_state == 1 || s->init_state == 2);
}

// Copies at most capacity - 1 bytes of text into buf and NUL-terminates it;
// text may overlap buf. Returns the length written.
size_t copy_text(char *buf, size_t capacity, const char *text);

// The default fault texts of a status. code is null when the status keeps
// the general default; subcode is set only for SOAP 1.2; string may point
// into the context's message buffer. Never fails.
struct fault_defaults {
    const char *code;
    const char *subcode;
    const char *string;
};
fault_defaults status_fault_defaults(struct soap *s, int status);

// "Validation constraint violation: ..." into the message buffer.
const char *format_validation_text(struct soap *s, const char *reason, const char *detail);
// The system error text of s->system_error ("Operation interrupted or timed
// out" for 0), in s->system_error_text.
const char *format_system_error(struct soap *s);
// The transport error text by s->system_error_kind; null for an unknown kind.
const char *format_transport_error(struct soap *s);

// The reason phrase of an HTTP status number, or "" when there is none
// (context/reason_phrases.cpp).
const char *http_reason_phrase(int code);

// The default plugin_hook: finds a plugin's data by its id.
void *plugin_default_lookup(struct soap *, const char *id);

// Releases the plugin records. With call_back, the delete callback of each
// runs first (in a copy only for plugins that have a copy callback, whose
// data the copy then owns).
void plugins_release(struct soap *s, bool call_back);
// Copies the plugin records of s into d (d's list starts empty), calling
// each copy callback. STATUS_OK, or the failure (also left in s's status);
// the records copied so far stay in d's list.
int plugins_copy(struct soap *d, struct soap *s);

// Ends every open block and releases the label buffer.
void context_release_blocks(struct soap *s);
// Releases the records of the class-instance list (not the instances).
void context_release_instances(struct soap *s);

// Records the platform's last error number in the context (kind 0).
void capture_system_error(struct soap *s);

}  // namespace quillon

#endif
