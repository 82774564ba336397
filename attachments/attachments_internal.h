// Attachment internals shared with the stream framing.
#ifndef QUILLON_ATTACHMENTS_INTERNAL_H
#define QUILLON_ATTACHMENTS_INTERNAL_H

#include "quillon.h"

namespace quillon {

// Chooses the MIME boundary of an outgoing message (one that occurs in no
// attachment) and the default root part; called when a message with
// MODE_MIME is begun.
void choose_mime_boundary(struct soap *s);

}  // namespace quillon

#endif
