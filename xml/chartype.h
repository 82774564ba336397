// Byte classes of the XML reader and writer: one load and one AND per test.
#ifndef QUILLON_XML_CHARTYPE_H
#define QUILLON_XML_CHARTYPE_H

#include <stdint.h>

namespace quillon {

enum : uint8_t {
    CT_SPACE = 0x01,     // 0..32: white space and control bytes the reader skips
    CT_TAG_END = 0x02,   // 0..32 > / : ends a tag name
    CT_NAME_END = 0x04,  // 0..32 = > / : ends an attribute name
    CT_LEXICAL = 0x08,   // < & > " ' : bytes the lexer turns into tokens or references
    CT_HIGH = 0x10,      // 128..255: lead and continuation bytes of UTF-8
    CT_SKIP = 0x20,      // < / & : bytes the content skipper must look at
    CT_ESC_TEXT = 0x40,  // & < > CR LF and 128..255: escaped in element content
    CT_ESC_ATTR = 0x80,  // & < " TAB CR LF and 128..255: escaped in attribute values
};

struct char_class_table {
    uint8_t flags[256];
    constexpr char_class_table() : flags() {
        for (int c = 0; c < 256; c++) {
            uint8_t f = 0;
            if (c <= 32) f |= CT_SPACE | CT_TAG_END | CT_NAME_END;
            if (c == '>' || c == '/') f |= CT_TAG_END | CT_NAME_END;
            if (c == '=') f |= CT_NAME_END;
            if (c == '<' || c == '&' || c == '>' || c == '"' || c == '\'') f |= CT_LEXICAL;
            if (c >= 128) f |= CT_HIGH | CT_ESC_TEXT | CT_ESC_ATTR;
            if (c == '<' || c == '/' || c == '&') f |= CT_SKIP;
            if (c == '&' || c == '<' || c == '>' || c == '\r' || c == '\n') f |= CT_ESC_TEXT;
            if (c == '&' || c == '<' || c == '"' || c == '\t' || c == '\r' || c == '\n')
                f |= CT_ESC_ATTR;
            flags[c] = f;
        }
    }
};

inline constexpr char_class_table char_classes{};

inline bool is_class(unsigned char c, uint8_t mask) { return (char_classes.flags[c] & mask) != 0; }

}  // namespace quillon

#endif
