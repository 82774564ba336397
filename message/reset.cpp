// The per-message reset list, kept in one place.
#include "message/message_internal.h"

namespace quillon {

// soap_begin_count and soap_begin_send both call this, so counting and sending start from the same
// state. It leaves byte_count alone.
void reset_output_element_state(struct soap *s) {
    s->element_is_nil = 0;
    s->namespaces_emitted = 0;
    s->position_count = 0;
    s->encoding_style_pending = 0;
    s->must_understand = 0;
    s->id_counter = 0;
}

void reset_message_state(struct soap *s) {
    reset_output_element_state(s);
    s->lookahead = 0;
    s->element_peeked = 0;
    s->nesting_level = 0;
    s->id_object_allocated = 0;
    s->byte_count = 0;
    s->content_length = 0;
    s->in_cdata = 0;
    s->dime_chunk_remaining = 0;
    s->dime_saved_length = 0;
    // Clearing the first byte is enough to make the text an empty string.
    s->endpoint_text[0] = '\0';
}

}  // namespace quillon
