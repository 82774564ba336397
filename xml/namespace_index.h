// What a namespace table's rows tell, worked out once per table and kept by
// the context from message to message: the URI lengths, the rows with
// patterns, a lookup of the exact URIs and the text of the declarations the
// first element written carries. The working table copied from the same
// rows every message uses it; a working table the host put in place itself
// is matched row by row.
#ifndef QUILLON_XML_NAMESPACE_INDEX_H
#define QUILLON_XML_NAMESPACE_INDEX_H

#include "quillon.h"

namespace quillon {

// The SOAP envelope and encoding namespaces of both versions. A row that
// stands for one of them points at it instead of a copy of its own
// (fix_envelope_rows); release_uri leaves them alone.
extern const char soap11_envelope_uri[];
extern const char soap11_encoding_uri[];
extern const char soap12_envelope_uri[];
extern const char soap12_encoding_uri[];
inline bool soap_namespace_constant(const char *uri) {
    return uri == soap11_envelope_uri || uri == soap11_encoding_uri ||
           uri == soap12_envelope_uri || uri == soap12_encoding_uri;
}

// The working table t is being released: the index no longer serves it.
void namespace_table_released(struct soap *s, const struct namespace_entry *t);

// For a working table t the index serves: releases the URI variants its
// rows remember and moves an encoding style that points at one of them or at
// a row's URI to the empty text, as the walk of all rows would. False, and
// nothing done, for a table the index does not serve.
bool release_indexed_variants(struct soap *s, struct namespace_entry *t);

// Frees the index (the context is done).
void release_namespace_index(struct soap *s);

// Writes the declarations of the working table's rows (those with a prefix
// and a URI) on the element being started, each in the namespace the row
// stands for now. STATUS_OK or the status.
int write_namespace_declarations(struct soap *s);

}  // namespace quillon

#endif
