// The message layer: the start and end of whole messages, sent and
// received, above the byte path, the XML layer, the tables, the HTTP
// header slots and the attachments.
#ifndef QUILLON_MESSAGE_INTERNAL_H
#define QUILLON_MESSAGE_INTERNAL_H

#include <stddef.h>

#include "quillon.h"

namespace quillon {

// The per-message state of the element writer: cleared when a counting or
// sending pass begins.
void reset_output_element_state(struct soap *s);

// Every per-message field of the reader and the writer (the element state
// above, the input position and counters, the DIME record counters, the
// endpoint text). soap_begin and soap_begin_recv start from it.
void reset_message_state(struct soap *s);

// The message content length announced in a Content-Length header: what
// the counting pass measured, the attachments added by soap_end_count.
size_t message_content_length(struct soap *s);

}  // namespace quillon

#endif
