// Release and relocation of the attachment state of a message.
#include "attachments/attachments_internal.h"
#include "context/memory.h"

namespace quillon {
namespace {

// Goes through char * so that delta counts bytes, not elements of T.
template <typename T>
inline T *moved(T *p, ptrdiff_t delta) {
    return reinterpret_cast<T *>(reinterpret_cast<char *>(p) + delta);
}

}  // namespace

// Advances the head before freeing, so the list is empty afterwards and a repeated call does
// nothing.
void attachments_release(struct soap *s) {
    while (s->xop_list) {
        struct pending_reference *x = s->xop_list;
        s->xop_list = x->next;
        mem_free(x);
    }
}

// Clears the list pointers without freeing the records, which live in managed memory.
void attachments_forget_managed(struct soap *s) {
    soap_clr_mime(s);
    s->mime_list = nullptr;
    s->dime_list = nullptr;
    s->dime_first = nullptr;
    s->dime_last = nullptr;
    s->dime_id = nullptr;
    s->dime_type = nullptr;
    s->dime_options = nullptr;
    s->dime_data = nullptr;
}

void attachments_relocate(struct soap *s, const char *start, size_t size, ptrdiff_t delta) {
    for (struct pending_reference *x = s->xop_list; x; x = x->next) {
        const char *a = reinterpret_cast<const char *>(x->data_slot);
        // The range is half open: with start 1000 and size 100, a slot at 1099 moves and one at
        // 1100 stays.
        if (a >= start && a < start + size) {
            // The four slots lie in one record: they move together.
            x->data_slot = moved(x->data_slot, delta);
            x->size_slot = moved(x->size_slot, delta);
            x->type_slot = moved(x->type_slot, delta);
            x->options_slot = moved(x->options_slot, delta);
        }
    }
}

}  // namespace quillon
