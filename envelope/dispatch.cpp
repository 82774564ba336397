// Reading, writing and marking values whose type is known only by its
// number: independent multi-reference elements, details, and the skipping of
// unknown elements.
#include <stdio.h>
#include <string.h>

#include "context/types.h"
#include "envelope/envelope_internal.h"
#include "graph/graph_internal.h"
#include "xml/reader_internal.h"

using namespace quillon;

namespace {

// Keeps the qualified name of the header block just refused, for the answer
// to tell; a name that does not fit leaves none.
void note_not_understood(struct soap *s) {
    char *out = s->library_private.not_understood;
    const char *uri = quillon::element_namespace(s);
    const char *colon = strchr(s->tag_buffer, ':');
    const char *local = colon ? colon + 1 : s->tag_buffer;
    int n = snprintf(out, sizeof s->library_private.not_understood, "\"%s\":%s", uri ? uri : "",
                     local);
    if (n < 0 || static_cast<size_t>(n) >= sizeof s->library_private.not_understood) *out = '\0';
}

// A text value read through its slot, handed out as the text itself.
void *text_of(char **slot) { return slot ? *slot : nullptr; }

}  // namespace

extern "C" {

void *soap_getelement(struct soap *s, int *type) {
    if (soap_peek_element(s)) return nullptr;
    int t = 0;
    if (*s->id_buffer) t = soap_lookup_type(s, s->id_buffer);
    if (!t) t = soap_lookup_type(s, s->href_buffer);
    *type = t;
    switch (t) {
        case TYPE_int: return soap_in_int(s, nullptr, nullptr, "xsd:int");
        case TYPE_byte: return soap_in_byte(s, nullptr, nullptr, "xsd:byte");
        case TYPE_string: return text_of(soap_in_string(s, nullptr, nullptr, "xsd:string"));
        default:
            // An id or reference the table knows the application's type of.
            if (const registry_entry *e = t ? registered_type(s, t) : nullptr)
                if (e->in)
                    return e->in(s, nullptr, nullptr,
                                 registry_text(s->type_registry, e->type_name));
            break;
    }
    // The xsi:type decides before the tag.
    const char *name = *s->type_buffer ? s->type_buffer : s->tag_buffer;
    if (!soap_match_tag(s, name, "xsd:byte")) {
        *type = TYPE_byte;
        return soap_in_byte(s, nullptr, nullptr, nullptr);
    }
    if (!soap_match_tag(s, name, "xsd:int")) {
        *type = TYPE_int;
        return soap_in_int(s, nullptr, nullptr, nullptr);
    }
    if (!soap_match_tag(s, name, "xsd:string")) {
        *type = TYPE_string;
        return text_of(soap_in_string(s, nullptr, nullptr, nullptr));
    }
    if (!soap_match_tag(s, s->tag_buffer, "QName")) {
        *type = TYPE__QName;
        return text_of(soap_in__QName(s, nullptr, nullptr, nullptr));
    }
    if (const registry_entry *e = registered_type_of_element(s, name, s->tag_buffer)) {
        if (e->in) {
            *type = e->type;
            return e->in(s, nullptr, nullptr, nullptr);
        }
    }
    s->status = STATUS_TAG_MISMATCH;
    return nullptr;
}

int soap_putelement(struct soap *s, const void *value, const char *tag, int id, int type) {
    // Numbers are given by address, texts as the text itself.
    switch (type) {
        case TYPE_int:
            if (!value) return soap_element_null(s, tag, id, "xsd:int");
            return soap_out_int(s, tag, id, static_cast<const int32_t *>(value), "xsd:int");
        case TYPE_byte:
            if (!value) return soap_element_null(s, tag, id, "xsd:byte");
            return soap_out_byte(s, tag, id, static_cast<const int8_t *>(value), "xsd:byte");
        case TYPE_string: {
            char *text = static_cast<char *>(const_cast<void *>(value));
            return soap_out_string(s, tag, id, &text, "xsd:string");
        }
        case TYPE__QName: {
            char *text = static_cast<char *>(const_cast<void *>(value));
            return soap_out_string(s, "QName", id, &text, nullptr);
        }
        default: break;
    }
    if (const registry_entry *e = registered_type(s, type))
        if (e->out) return e->out(s, tag, id, value, registry_text(s->type_registry, e->type_name));
    return STATUS_OK;
}

void soap_markelement(struct soap *s, const void *value, int type) {
    if (type == TYPE_string || type == TYPE__QName) {
        char *text = static_cast<char *>(const_cast<void *>(value));
        soap_serialize_string(s, &text);
        return;
    }
    if (const registry_entry *e = registered_type(s, type))
        if (e->mark && value) e->mark(s, value);
}

// Skips the next element and everything inside it. The descendants are
// checked by the same rules as the element itself (must-understand, the
// envelope namespace, strict mode, independent values), with an explicit
// depth count instead of recursion, so a deeply nested subtree cannot
// exhaust the stack.
int soap_ignore_element(struct soap *s) {
    size_t open = 0;  // skipped elements whose end tag is still to come
    // Inside a SOAP 1.2 Upgrade or NotUnderstood header block the envelope
    // namespace is the block's own.
    bool standard_block = false;
    for (;;) {
        if (soap_peek_element(s)) {
            // An end tag (or text) ends the content of the innermost skipped
            // element; at the top it is the caller's to handle.
            if (open == 0 || s->status != STATUS_NO_TAG) return s->status;
            if (soap_element_end_in(s, nullptr)) return s->status;
            if (--open == 0) return s->status;
            continue;
        }
        // Only a header block's own attribute demands understanding; on its
        // descendants and in the body it means nothing.
        if (s->must_understand && !s->other_actor && quillon::at_header_block(s)) {
            note_not_understood(s);
            return s->status = STATUS_MUST_UNDERSTAND;
        }
        if (open == 0)
            standard_block = s->soap_version == 2 && quillon::at_header_block(s) &&
                             (!soap_match_tag(s, s->tag_buffer, "SOAP-ENV:Upgrade") ||
                              !soap_match_tag(s, s->tag_buffer, "SOAP-ENV:NotUnderstood"));
        if (((s->active_mode & MODE_STRICT) && s->message_phase != PHASE_HEADER) ||
            (!standard_block && !soap_match_tag(s, s->tag_buffer, "SOAP-ENV:")))
            return s->status = STATUS_TAG_MISMATCH;
        if (*s->id_buffer) {
            int t = 0;
            if (soap_getelement(s, &t)) {
                if (s->status || open == 0) return s->status;
                continue;
            }
            // An element of no known type is skipped like any other; a
            // failure while reading a known one is final.
            if (s->status != STATUS_TAG_MISMATCH) return s->status;
        }
        s->element_peeked = 0;
        s->status = s->ignore_element_hook ? s->ignore_element_hook(s, s->tag_buffer) : STATUS_OK;
        if (s->status) return s->status;
        if (s->in_body) {
            s->nesting_level++;
            open++;
        } else if (open == 0) {
            return STATUS_OK;
        }
    }
}

int soap_getindependent(struct soap *s) {
    for (;;) {
        int t = 0;
        if (soap_getelement(s, &t)) continue;
        // An element of no known type (STATUS_TAG_MISMATCH, still pending)
        // is skipped under the rules of soap_ignore_element: peers write
        // independent elements that nothing refers to.
        if ((s->status && s->status != STATUS_TAG_MISMATCH) || soap_ignore_element(s)) break;
    }
    if (s->status == STATUS_NO_TAG || s->status == STATUS_EOF) s->status = STATUS_OK;
    return s->status;
}

int soap_putindependent(struct soap *s) {
    if (s->soap_version != 1 || !s->encoding_style || (s->active_mode & (MODE_TREE | MODE_GRAPH)))
        return STATUS_OK;
    // Every pointer entry lives in a block: without blocks nothing is shared.
    if (!s->pointer_entry_blocks) return STATUS_OK;
    for (size_t i = next_used_list(s->pointer_table, 0, kPointerLists); i < kPointerLists;
         i = next_used_list(s->pointer_table, i + 1, kPointerLists)) {
        for (const pointer_entry *p = s->pointer_table[i]; p; p = p->next) {
            if (p->count_mark != MARK_SHARED && p->send_mark != MARK_SHARED) continue;
            if (soap_putelement(s, p->address, "id", p->number, p->type)) return s->status;
        }
    }
    return STATUS_OK;
}

}  // extern "C"
