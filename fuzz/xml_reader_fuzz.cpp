// The raw XML reader: a message without HTTP header, walked element by
// element with the reading operations an application's serializers use. The
// bytes after the read size pick the input mode and, per element, which
// operation reads it.
#include "fuzz_input.h"

namespace {

constexpr int kMaxDepth = 100;  // the walk's own recursion, not the reader's

struct Walk {
    struct soap *s;
    uint32_t ops;
    uint32_t turn = 0;

    // Takes four bits of ops at a position that moves on by three, so neighbouring operations
    // share a bit. The modulus 29 caps the shift at 28, which leaves four bits above it: turn 27
    // reads bits 27 to 30, and turn 30 wraps to bits 1 to 4. An input of any length thus gets
    // operations from one 32-bit word.
    unsigned next_op() {
        unsigned op = (ops >> (turn % 29)) & 0xF;
        turn += 3;
        return op;
    }

    // 0 when the element was read, else the status that ends the walk.
    int element(int depth) {
        // A failed peek ends the walk at this level; for a nested call, STATUS_NO_TAG here is how
        // the caller's loop learns that there are no more children.
        if (soap_peek_element(s)) return s->status;
        soap_attr_value(s, "id", 0);
        soap_attr_value(s, "ns:a", 0);
        soap_attr_value(s, "xsi:type", 0);
        switch (next_op()) {
            case 0: return soap_ignore_element(s);
            case 1:
            case 2:
            case 3:
                if (soap_element_begin_in(s, nullptr, 1, nullptr)) return s->status;
                // Content is read only when in_body is set. A null result whose status is still 0
                // becomes STATUS_EOF, because a return of 0 would tell the loops that the element
                // was read.
                if (s->in_body && !soap_string_in(s, static_cast<int>(turn % 3), -1, -1))
                    return s->status ? s->status : STATUS_EOF;
                return soap_element_end_in(s, nullptr);
            case 4:
                if (soap_element_begin_in(s, nullptr, 1, nullptr)) return s->status;
                // turn grows by 3 per element, so its low bit flips from one element to the next
                // and both flag values get used.
                if (s->in_body && !soap_wstring_in(s, static_cast<int>(turn & 1), 1, 4096))
                    return s->status ? s->status : STATUS_EOF;
                return soap_element_end_in(s, nullptr);
            case 5: return soap_inliteral(s, nullptr, nullptr) ? STATUS_OK : s->status;
            case 6: return soap_inwliteral(s, nullptr, nullptr) ? STATUS_OK : s->status;
            case 7:
                if (soap_element_begin_in(s, nullptr, 1, nullptr)) return s->status;
                if (s->in_body) soap_value(s);
                return soap_element_end_in(s, nullptr);
            case 8: {
                if (soap_element_begin_in(s, nullptr, 1, nullptr)) return s->status;
                int n = 0;
                if (s->in_body && !soap_getbase64(s, &n)) return s->status ? s->status : STATUS_EOF;
                return soap_element_end_in(s, nullptr);
            }
            case 9: {
                if (soap_element_begin_in(s, nullptr, 1, nullptr)) return s->status;
                int n = 0;
                if (s->in_body && !soap_gethex(s, &n)) return s->status ? s->status : STATUS_EOF;
                return soap_element_end_in(s, nullptr);
            }
            case 10:
                // Begun and ended at once: the end skips the content.
                if (soap_element_begin_in(s, nullptr, 1, nullptr)) return s->status;
                return soap_element_end_in(s, nullptr);
            case 11:
                // The one operation that asks for a given tag and type; a start tag the reader
                // refuses ends the walk with its status.
                if (soap_element_begin_in(s, "ns:x", 0, "xsd:string")) return s->status;
                return soap_element_end_in(s, "ns:x");
            // Operations 12 to 15 descend into the children.
            default:
                if (soap_element_begin_in(s, nullptr, 1, nullptr)) return s->status;
                if (s->in_body) {
                    // Bounds the stack: at depth 100 the children are left to the end call to
                    // skip.
                    if (depth >= kMaxDepth) return soap_element_end_in(s, nullptr);
                    while (!element(depth + 1)) {
                    }
                    // Running out of children is the normal way out of the loop, so that status is
                    // cleared before the end tag is read; others go up unchanged.
                    if (s->status != STATUS_NO_TAG) return s->status;
                    s->status = STATUS_OK;
                }
                return soap_element_end_in(s, nullptr);
        }
    }
};

// The first data byte modulo the table's length picks the entry: 13 % 8 gives 5, UTF-8 strings
// with strict mode. Adding an entry changes the mode that existing inputs select.
const uint32_t kModes[] = {0,
                           MODE_UTF8_STRINGS,
                           MODE_LATIN1,
                           MODE_STRICT,
                           MODE_MULTIBYTE_STRINGS,
                           MODE_UTF8_STRINGS | MODE_STRICT,
                           MODE_LATIN1 | MODE_STRICT,
                           MODE_EMPTY_AS_NIL};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Source in{};
    if (!fuzz::take_step(data, size, &in) || size < 5) return 0;
    uint32_t mode = kModes[data[0] % (sizeof kModes / sizeof kModes[0])];
    uint32_t ops;
    // Copied bytewise because data + 1 need not be aligned for a uint32_t.
    memcpy(&ops, data + 1, sizeof ops);
    in.data = data + 5;
    in.size = size - 5;
    struct soap *s = fuzz::open(&in, MODE_NO_HTTP | mode, fuzz::namespaces());
    if (!s) return 0;
    if (!soap_begin_recv(s)) {
        Walk walk{s, ops};
        // Up to 64 top-level elements are tried, and the first nonzero status stops the walk.
        for (int i = 0; i < 64 && !walk.element(0); i++) {
        }
        soap_end_recv(s);
    }
    fuzz::close(s);
    return 0;
}
