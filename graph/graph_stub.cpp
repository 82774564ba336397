/*
 * Answers the pointer and id table calls without keeping a table. Lookups find nothing, and calls
 * that would have to record an entry set STATUS_FATAL_ERROR and return 0 or null. The remaining
 * calls give fixed answers or do nothing, so no state builds up between them.
 */
#include "quillon.h"
extern "C" {
// The entry pointer is cleared as well, so a caller never reads an unset one after the 0.
int soap_pointer_lookup(struct soap *, const void *, int, struct pointer_entry **e) {
    if (e) *e = nullptr;
    return 0;
}
int soap_array_pointer_lookup(struct soap *, const void *, const struct array_record *, int, int,
                              struct pointer_entry **e) {
    if (e) *e = nullptr;
    return 0;
}
// Returns 0 just as a lookup miss does; only the status tells the failure apart.
int soap_pointer_enter(struct soap *s, const void *, const struct array_record *, int, int,
                       struct pointer_entry **) {
    s->status = STATUS_FATAL_ERROR;
    return 0;
}
int soap_reference(struct soap *, const void *, int) { return 1; }
int soap_array_reference(struct soap *, const void *, const struct array_record *, int, int) {
    return 1;
}
void soap_embedded(struct soap *, const void *, int) {}
int soap_embed(struct soap *, const void *, const struct array_record *, int, const char *, int) {
    return 0;
}
int soap_embedded_id(struct soap *, int id, const void *, int) { return id; }
int soap_is_embedded(struct soap *, struct pointer_entry *) { return 0; }
int soap_is_single(struct soap *, struct pointer_entry *) { return 1; }
void soap_set_embedded(struct soap *, struct pointer_entry *) {}
int soap_hash(const char *) { return 0; }
struct id_entry *soap_lookup(struct soap *, const char *) {
    return nullptr;
}
struct id_entry *soap_enter(struct soap *s, const char *) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}
int soap_lookup_type(struct soap *, const char *) { return 0; }
// Fails even for an empty key, where the table in graph/ids.cpp hands p back.
void **soap_id_lookup(struct soap *s, const char *, void **, int, size_t, unsigned int) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}
void *soap_id_forward(struct soap *s, const char *, void *, size_t, int, int, size_t, unsigned int,
                      soap_fcopy_callback) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}
// Nothing is allocated or instantiated, even when the object pointer is null.
void *soap_id_enter(struct soap *s, const char *, void *, int, size_t, unsigned int, const char *,
                    const char *, soap_instantiate_fn) {
    s->status = STATUS_FATAL_ERROR;
    return nullptr;
}
// Succeeds because no id or forward reference can have been stored, which leaves nothing to join.
int soap_resolve(struct soap *) { return STATUS_OK; }
}
