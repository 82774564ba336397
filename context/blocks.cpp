// Blocks (stacks of piece lists saved into one managed area) and the label
// buffer (one growable text).
#include <string.h>

#include "context/context_internal.h"
#include "context/memory.h"

namespace quillon {
namespace {

// Collects data of unknown total size in separately allocated pieces and then copies it into one
// contiguous area. Blocks nest: soap_new_block puts one on top of the context's stack, and the
// other block functions work on that top one until soap_save_block or soap_end_block removes it.
// Pieces are pushed newest first, so soap_first_block turns the list round before soap_next_block
// walks it, freeing as it goes. The label buffer is separate: one text that grows by doubling and
// is reused from the start by soap_store_lab.
constexpr size_t kPieceHeader = sizeof(struct block_piece);
static_assert(kPieceHeader == 16, "a piece header is two words");

// The payload lies directly behind the header in the same allocation, so freeing the piece ends
// the life of every pointer returned from here.
inline char *piece_data(struct block_piece *p) {
    return reinterpret_cast<char *>(p) + kPieceHeader;
}

// Frees the pieces and the record itself; the caller must already have taken b off its list.
void free_block(struct block_record *b) {
    struct block_piece *p = b->pieces;
    while (p) {
        struct block_piece *next = p->next;
        mem_free(p);
        p = next;
    }
    mem_free(b);
}

}  // namespace

void context_release_blocks(struct soap *s) {
    while (struct block_record *b = s->block_stack) {
        s->block_stack = b->next;
        free_block(b);
    }
    // Blocks that soap_end_block set aside are on this second list and are freed only here.
    while (struct block_record *b = s->library_private.retired_blocks) {
        s->library_private.retired_blocks = b->next;
        free_block(b);
    }
    mem_free(s->label_buffer);
    s->label_buffer = nullptr;
    // Capacity and index go back to 0 with the pointer, so a later append starts over with a new
    // buffer.
    s->label_capacity = 0;
    s->label_index = 0;
}

}  // namespace quillon

using namespace quillon;

extern "C" {

int soap_new_block(struct soap *s) {
    struct block_record *b = static_cast<struct block_record *>(mem_alloc(sizeof *b));
    if (!b) return STATUS_OUT_OF_MEMORY;
    b->next = s->block_stack;
    b->pieces = nullptr;
    b->total = 0;
    s->block_stack = b;
    return STATUS_OK;
}

void *soap_push_block(struct soap *s, size_t n) {
    struct block_record *b = s->block_stack;
    if (!b) return nullptr;
    // The comparison comes before the addition, because n + 16 would wrap round for an n close to
    // SIZE_MAX and yield a tiny allocation.
    struct block_piece *p = n <= SIZE_MAX - kPieceHeader
                                ? static_cast<struct block_piece *>(mem_alloc(n + kPieceHeader))
                                : nullptr;
    if (!p) {
        s->status = STATUS_OUT_OF_MEMORY;
        return nullptr;
    }
    p->size = n;
    p->next = b->pieces;
    // Pushing 10 and then 20 bytes gives the list 20, 10 and a total of 30. A failed push leaves
    // both unchanged.
    b->pieces = p;
    b->total += n;
    return piece_data(p);
}

// Drops the piece pushed last; does nothing when there is no block or no piece.
void soap_pop_block(struct soap *s) {
    struct block_record *b = s->block_stack;
    if (!b || !b->pieces) return;
    struct block_piece *p = b->pieces;
    b->total -= p->size;
    b->pieces = p->next;
    mem_free(p);
}

size_t soap_size_block(struct soap *s, size_t n) {
    struct block_record *b = s->block_stack;
    if (!b) return 0;
    if (b->pieces) {
        // Changes only the recorded size of the newest piece, not its allocation, so n must not
        // exceed the size it was pushed with. With pieces of 50 and 100 bytes, a call with 40
        // takes the total from 150 to 90.
        b->total = b->total - b->pieces->size + n;
        b->pieces->size = n;
    }
    return b->total;
}

// Reverses the list in place so that the oldest piece comes first. It is meant to be called once,
// after the last push: a second call would turn the order back.
char *soap_first_block(struct soap *s) {
    struct block_record *b = s->block_stack;
    if (!b) return nullptr;
    struct block_piece *prev = nullptr, *p = b->pieces;
    while (p) {
        struct block_piece *next = p->next;
        p->next = prev;
        prev = p;
        p = next;
    }
    b->pieces = prev;
    return prev ? piece_data(prev) : nullptr;
}

char *soap_next_block(struct soap *s) {
    struct block_record *b = s->block_stack;
    if (!b || !b->pieces) return nullptr;
    struct block_piece *p = b->pieces;
    b->pieces = p->next;
    // The piece just visited is freed, so its contents must be copied before this call. total is
    // left as it was.
    mem_free(p);
    return b->pieces ? piece_data(b->pieces) : nullptr;
}

size_t soap_block_size(struct soap *s) {
    struct block_record *b = s->block_stack;
    return b && b->pieces ? b->pieces->size : 0;
}

void soap_end_block(struct soap *s) {
    struct block_record *b = s->block_stack;
    if (!b) return;
    s->block_stack = b->next;
    // A reader that gives up on a block may have left places in it that wait
    // for an id or an attachment still to come: the pieces then stay until
    // the message's data is released, so that resolving the references
    // later writes into them and nowhere else.
    if (b->pieces && (s->library_private.id_entries || s->xop_list)) {
        b->next = s->library_private.retired_blocks;
        s->library_private.retired_blocks = b;
        return;
    }
    free_block(b);
}

// A given dest must have room for the block's total. An empty block returns dest as it came,
// possibly null, so a null result means failure only together with the status.
char *soap_save_block(struct soap *s, char *dest, int relocate_flag) {
    struct block_record *b = s->block_stack;
    if (!b) return dest;
    size_t total = b->total;
    if (total > 0) {
        if (!dest) {
            dest = static_cast<char *>(soap_malloc(s, total));
            if (!dest) {
                s->status = STATUS_OUT_OF_MEMORY;
                soap_end_block(s);
                return nullptr;
            }
        }
        char *out = dest;
        // Pieces pushed with 8 and then 4 bytes land at offsets 0 and 8. The walk frees each one,
        // so soap_end_block finds no pieces left and frees the record at once.
        for (char *p = soap_first_block(s); p; p = soap_next_block(s)) {
            size_t n = soap_block_size(s);
            // Whatever refers into the piece moves with it.
            if (relocate_flag && s->library_private.relocate) s->library_private.relocate(s, p, n, out);
            memcpy(out, p, n);
            out += n;
        }
    }
    soap_end_block(s);
    return dest;
}

// Grows unless a byte stays free behind the text: at capacity 64 and index 60, 3 bytes fit but 4
// double the buffer to 128. A null text only reserves room for n bytes and leaves the index alone.
// No terminator is written, and text must not point into the label buffer, which is freed on
// growth.
int soap_append_lab(struct soap *s, const char *text, size_t n) {
    // Written so that a hostile n cannot wrap the sum around.
    if (n >= s->label_capacity - s->label_index || !s->label_buffer) {
        // Keeps index + n within a quarter of the range, so the doubling below cannot overflow and
        // always ends.
        if (n > SIZE_MAX / 4 - s->label_index) {
            s->status = STATUS_OUT_OF_MEMORY;
            return STATUS_OUT_OF_MEMORY;
        }
        size_t capacity = s->label_capacity ? s->label_capacity : 64;
        while (capacity <= s->label_index + n) capacity *= 2;
        char *grown = static_cast<char *>(mem_alloc(capacity));
        if (!grown) {
            // Nothing may write through the missing buffer later: forget the
            // content together with the buffer.
            mem_free(s->label_buffer);
            s->label_buffer = nullptr;
            s->label_capacity = 0;
            s->label_index = 0;
            s->status = STATUS_OUT_OF_MEMORY;
            return STATUS_OUT_OF_MEMORY;
        }
        if (s->label_index) memcpy(grown, s->label_buffer, s->label_index);
        mem_free(s->label_buffer);
        s->label_buffer = grown;
        s->label_capacity = capacity;
    }
    if (text) {
        memcpy(s->label_buffer + s->label_index, text, n);
        s->label_index += n;
    }
    return STATUS_OK;
}

int soap_store_lab(struct soap *s, const char *text, size_t n) {
    // Only the index is reset; the buffer and its capacity stay for the new text.
    s->label_index = 0;
    return soap_append_lab(s, text, n);
}

}  // extern "C"
