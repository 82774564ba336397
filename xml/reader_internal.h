// Internal operations of the XML reader and the namespace stack, shared with
// the XML writer and the value converters.
#ifndef QUILLON_XML_READER_INTERNAL_H
#define QUILLON_XML_READER_INTERNAL_H

#include <stddef.h>

#include "quillon.h"

namespace quillon {

// The SOAP 1.1 envelope namespace; a table whose first row has it is SOAP 1.1.
extern const char kSoap11EnvelopeUri[];

// ---- Namespace bindings -------------------------------------------------

// The newest binding whose prefix is exactly the first length bytes of text,
// or null.
struct namespace_binding *find_binding(struct soap *s, const char *text, size_t length);

// Canonical output: pushes a binding for prefix with a copy of uri (null for
// a marker of a prefix used without declaration) in state 0 (declared, not
// used), 1 (used, declaration due on the element being written) or 2
// (declared on output). Returns null when nothing was pushed: the prefix is
// excluded, a state-0 declaration is already in scope, or memory ran out
// (status STATUS_OUT_OF_MEMORY).
struct namespace_binding *push_output_binding(struct soap *s, const char *prefix, const char *uri,
                                              int state);

// Canonical output: marks the prefix of tag (its first length bytes) used,
// so that its declaration is written on the element being started.
void use_prefix(struct soap *s, const char *tag, size_t length);

// ---- Lexer ----------------------------------------------------------------

// The Latin-1 entity names of code points 160 to 255, ended by a null name.
extern const struct code_map named_entity_map[];

// Reads the rest of a reference after '&' and returns its code (no flag).
int32_t read_reference(struct soap *s);

// Reads the rest of "<?...?>" after "<?", honours the encoding of an XML
// declaration and returns the byte after the closing '?' (or -1).
int32_t read_processing_instruction(struct soap *s);

}  // namespace quillon

#endif
