// Boolean, decimal, base64Binary and hexBinary elements: read under every
// cut of the input, written, and read back from what was written.
#include <string.h>

#include <functional>
#include <string>

#include "convert_fixture.h"
#include "xml_input_fixture.h"

namespace {

// Runs the readers and writers for boolean, decimal, base64 and hex elements against tables of
// cases. On the input side a case is wrapped by open_element, read once for each feed of its text,
// and, if it read well, followed by expect_next, which shows that the reader stopped exactly
// behind its own element. A refused case must give a null result and leave the reason in the
// context's status. The output side runs the writers through written and compares both the text
// and the status.
class SchemaTypesIn : public CutInput {
protected:
    // Opens inner inside a wrapper declaring the schema namespaces.
    void open_element(const std::string &inner, const wire::Feed &feed) {
        // The prefixes xsi, xsd and enc used by the case tables are bound here and nowhere else.
        // The element n is the sibling that expect_next reads after the value.
        open("<w xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
             "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
             "xmlns:enc=\"http://schemas.xmlsoap.org/soap/encoding/\">" +
                 inner + "<n>1</n></w>",
             feed);
        // The wrapper has to be entered first, since the readers under test look for v among its
        // children.
        ASSERT_EQ(soap_element_begin_in(s, "w", 0, nullptr), STATUS_OK);
    }
    // After a value read well, the element that follows is read as well.
    void expect_next() {
        // Starting from 0 means that the 1 can only come from the input.
        int32_t n = 0;
        // A value reader that left its end tag or some text unread would make this lookup of n
        // fail.
        EXPECT_NE(soap_inint(s, "n", &n, nullptr, TYPE_int), nullptr);
        EXPECT_EQ(n, 1);
    }
};
INSTANTIATE_CUTS(SchemaTypesIn);

// Only the exact lower-case words and the single digits 1 and 0 are values; white space may
// surround them but not split them. An xsi:type other than boolean is refused even when the text,
// such as 1, would do.
TEST_P(SchemaTypesIn, Booleans) {
    struct Case {
        const char *xml;
        int status;
        bool value;
    } cases[] = {
        {"<v>true</v>", STATUS_OK, true},
        {"<v>false</v>", STATUS_OK, false},
        {"<v>1</v>", STATUS_OK, true},
        {"<v>0</v>", STATUS_OK, false},
        {"<v>\n  true\t</v>", STATUS_OK, true},
        {"<v xsi:type=\"xsd:boolean\">false</v>", STATUS_OK, false},
        {"<v>TRUE</v>", STATUS_TYPE_MISMATCH, false},
        {"<v>yes</v>", STATUS_TYPE_MISMATCH, false},
        {"<v>01</v>", STATUS_TYPE_MISMATCH, false},
        {"<v>tru e</v>", STATUS_TYPE_MISMATCH, false},
        {"<v xsi:type=\"xsd:int\">1</v>", STATUS_TYPE_MISMATCH, false},
    };
    for (const Case &k : cases) {
        std::string xml = k.xml;
        for (const wire::Feed &feed : feeds(xml)) {
            SCOPED_TRACE(xml + ", " + feed.name);
            open_element(xml, feed);
            // Starts as the opposite of the expected value, so a reader that returns &v without
            // storing anything is caught: for 0 the variable begins as true and must become false.
            bool v = !k.value;
            bool *r = soap_inboolean(s, "v", &v, "xsd:boolean", 0);
            if (k.status == STATUS_OK) {
                // Success hands back the caller's own pointer. The assertion is fatal because the
                // checks below rely on the value having been read.
                ASSERT_EQ(r, &v);
                EXPECT_EQ(v, k.value);
                expect_next();
            } else {
                EXPECT_EQ(r, nullptr);
                EXPECT_EQ(s->status, k.status);
            }
        }
    }
}

// A decimal stays text: sign, leading point, trailing point and zeros come back as written, with
// only the surrounding white space removed. So 12.50 does not become 12.5, and exponents, NaN or a
// sign or point without digits are type mismatches.
TEST_P(SchemaTypesIn, DecimalsKeepEveryDigit) {
    // 3042 characters in all: the sign, 3000 digits, the point and 40 more digits. The table keeps
    // a pointer into this string, so it must outlive the cases.
    const std::string long_digits = "-" + std::string(3000, '9') + "." + std::string(40, '1');
    struct Case {
        std::string xml;
        int status;
        const char *text;  // null: nil
    } cases[] = {
        {"<v>12.50</v>", STATUS_OK, "12.50"},
        {"<v> -0.000000000000000000000001 </v>", STATUS_OK, "-0.000000000000000000000001"},
        {"<v>+.5</v>", STATUS_OK, "+.5"},
        {"<v>7.</v>", STATUS_OK, "7."},
        {"<v xsi:type=\"xsd:integer\">123456789012345678901234567890</v>", STATUS_OK,
         "123456789012345678901234567890"},
        {"<v>" + long_digits + "</v>", STATUS_OK, long_digits.c_str()},
        {"<v xsi:nil=\"true\"></v>", STATUS_OK, nullptr},
        {"<v>1e5</v>", STATUS_TYPE_MISMATCH, ""},
        {"<v>1.2.3</v>", STATUS_TYPE_MISMATCH, ""},
        {"<v>.</v>", STATUS_TYPE_MISMATCH, ""},
        {"<v>-</v>", STATUS_TYPE_MISMATCH, ""},
        {"<v></v>", STATUS_TYPE_MISMATCH, ""},
        {"<v>NaN</v>", STATUS_TYPE_MISMATCH, ""},
        {"<v>1 2</v>", STATUS_TYPE_MISMATCH, ""},
        {"<v xsi:type=\"xsd:double\">1</v>", STATUS_TYPE_MISMATCH, ""},
    };
    for (const Case &k : cases) {
        for (const wire::Feed &feed : feeds(k.xml)) {
            // Only the first 60 characters go into the trace, which keeps the 3042-character
            // number out of failure messages.
            SCOPED_TRACE(k.xml.substr(0, 60) + ", " + feed.name);
            open_element(k.xml, feed);
            // A non-null start value shows that a nil element really sets the pointer to null. The
            // literal must not be written through.
            char *v = const_cast<char *>("unset");
            char **r = soap_indecimal(s, "v", &v, "xsd:decimal", 0);
            if (k.status == STATUS_OK) {
                ASSERT_EQ(r, &v);
                // Nil is a success with a null value: r is still &v while v is null. A refused
                // value differs by r itself being null.
                if (!k.text) {
                    EXPECT_EQ(v, nullptr);
                } else {
                    ASSERT_NE(v, nullptr);
                    EXPECT_EQ(std::string(v), k.text);
                }
                expect_next();
            } else {
                EXPECT_EQ(r, nullptr);
                EXPECT_EQ(s->status, k.status);
            }
        }
    }
}

// Both encodings share one table. White space around the text is accepted in both, base64 may also
// be broken across lines or lack its padding (SGk reads as Hi), while hex refuses an inner space
// and an odd number of digits.
TEST_P(SchemaTypesIn, BinaryElements) {
    struct Case {
        const char *xml;
        bool hex;
        int status;
        const char *bytes;  // null: nil
        // The size is given apart because the bytes may contain zeros: strlen of the first row's
        // four bytes would be 0.
        int size;
    } cases[] = {
        {"<v>AAEC/w==</v>", false, STATUS_OK, "\x00\x01\x02\xff", 4},
        {"<v>\n  SGVs\n  bG8=\n</v>", false, STATUS_OK, "Hello", 5},
        {"<v xsi:type=\"enc:base64\">SGk=</v>", false, STATUS_OK, "Hi", 2},
        {"<v xsi:type=\"xsd:base64Binary\">SGk</v>", false, STATUS_OK, "Hi", 2},
        {"<v></v>", false, STATUS_OK, "", 0},
        {"<v/>", false, STATUS_OK, "", 0},
        {"<v xsi:nil=\"true\"/>", false, STATUS_OK, nullptr, 0},
        {"<v xsi:nil=\"true\"></v>", false, STATUS_OK, nullptr, 0},
        {"<v xsi:type=\"xsd:hexBinary\">00</v>", false, STATUS_TYPE_MISMATCH, "", 0},
        {"<v>SGk=<x/></v>", false, STATUS_TYPE_MISMATCH, "", 0},
        {"<v>00017fFF</v>", true, STATUS_OK, "\x00\x01\x7f\xff", 4},
        {"<v>\n 4869 \n</v>", true, STATUS_OK, "Hi", 2},
        {"<v/>", true, STATUS_OK, "", 0},
        {"<v xsi:nil=\"1\"/>", true, STATUS_OK, nullptr, 0},
        {"<v>486</v>", true, STATUS_TYPE_MISMATCH, "", 0},
        {"<v>48 69</v>", true, STATUS_TYPE_MISMATCH, "", 0},
        {"<v>zz</v>", true, STATUS_TYPE_MISMATCH, "", 0},
        {"<v xsi:type=\"xsd:base64Binary\">00</v>", true, STATUS_TYPE_MISMATCH, "", 0},
    };
    for (const Case &k : cases) {
        std::string xml = k.xml;
        for (const wire::Feed &feed : feeds(xml)) {
            SCOPED_TRACE(xml + (k.hex ? ", hex, " : ", base64, ") + feed.name);
            open_element(xml, feed);
            // The size starts at -1, so the rows that expect 0 prove that the reader stored it.
            struct binary_data v = {nullptr, -1};
            // The flag picks the reader together with the type name it accepts, so an element
            // marked with the other encoding's type is a mismatch.
            struct binary_data *r =
                k.hex ? soap_inhexBinary(s, "v", &v, "xsd:hexBinary", 0)
                      : soap_inbase64Binary(s, "v", &v, "xsd:base64Binary", 0);
            if (k.status == STATUS_OK) {
                ASSERT_EQ(r, &v);
                EXPECT_EQ(v.__size, k.size);
                // Nil and empty both have size 0; only the pointer tells them apart, null for nil
                // and non-null for an empty element.
                if (!k.bytes) {
                    EXPECT_EQ(v.__ptr, nullptr);
                } else {
                    ASSERT_NE(v.__ptr, nullptr);
                    // Both strings are built with a length, so the comparison goes on past zero
                    // bytes.
                    EXPECT_EQ(std::string(reinterpret_cast<char *>(v.__ptr), v.__size),
                              std::string(k.bytes, k.size));
                }
                expect_next();
            } else {
                EXPECT_EQ(r, nullptr);
                EXPECT_EQ(s->status, k.status);
            }
        }
    }
}

using SchemaTypesOut = OutputContext;

// A refused value must leave no partial element behind, hence the empty text beside each type
// mismatch. A null value without nil elements also writes nothing, but counts as success.
TEST_F(SchemaTypesOut, WrittenAndRefused) {
    bool yes = true, no = false;
    // 25 digits before the point and 6 after it are more than a double can hold, so a detour
    // through floating point would show.
    char decimal[] = "-1234567890123456789012345.000001";
    char not_decimal[] = "1e3";
    char *d = decimal, *bad = not_decimal, *none = nullptr;
    // The first three bytes, 00 01 fe, become AAH+ in base64; the remaining ff 61 become /2E with
    // one padding character.
    unsigned char bytes[] = {0x00, 0x01, 0xfe, 0xff, 'a'};
    // A size of 0 with a pointer is an empty value and gives an empty element, whereas a null
    // pointer is no value at all.
    struct binary_data data = {bytes, 5}, empty = {bytes, 0}, null_data = {nullptr, 0};
    struct binary_data negative = {bytes, -1};
    struct Case {
        // The call is stored, not made, so that written can run it later and collect its output.
        std::function<int()> write;
        const char *expected;
        int status;
    } cases[] = {
        {[&] { return soap_outboolean(&s, "v", 0, &yes, nullptr, 0); }, "<v>true</v>",
         STATUS_OK},
        {[&] { return soap_outboolean(&s, "v", 0, &no, "xsd:boolean", 0); },
         "<v xsi:type=\"xsd:boolean\">false</v>", STATUS_OK},
        {[&] { return soap_outdecimal(&s, "v", 0, &d, nullptr, 0); },
         "<v>-1234567890123456789012345.000001</v>", STATUS_OK},
        {[&] { return soap_outdecimal(&s, "v", 0, &bad, nullptr, 0); }, "",
         STATUS_TYPE_MISMATCH},
        {[&] { return soap_outdecimal(&s, "v", 0, &none, nullptr, 0); }, "", STATUS_OK},
        {[&] { return soap_outbase64Binary(&s, "v", 0, &data, nullptr, 0); },
         "<v>AAH+/2E=</v>", STATUS_OK},
        {[&] { return soap_outhexBinary(&s, "v", 0, &data, nullptr, 0); },
         "<v>0001FEFF61</v>", STATUS_OK},
        {[&] { return soap_outbase64Binary(&s, "v", 0, &empty, nullptr, 0); },
         "<v></v>", STATUS_OK},
        {[&] { return soap_outhexBinary(&s, "v", 0, &null_data, nullptr, 0); }, "",
         STATUS_OK},
        {[&] { return soap_outhexBinary(&s, "v", 0, &negative, nullptr, 0); }, "",
         STATUS_TYPE_MISMATCH},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.expected);
        EXPECT_EQ(written(k.write), k.expected);
        EXPECT_EQ(last_status, k.status);
    }
    // Null values in an encoded message with nil elements are nil.
    s.encoding_style = "";
    // The flag is added to the mode already set. It stays on, so the table above, which expects
    // nothing for null values, has to run first.
    s.output_mode |= MODE_NIL_ELEMENTS;
    EXPECT_EQ(written([&] { return soap_outdecimal(&s, "v", 0, &none, nullptr, 0); }),
              "<v xsi:nil=\"true\"/>");
    EXPECT_EQ(written([&] { return soap_outbase64Binary(&s, "v", 0, &null_data, nullptr, 0); }),
              "<v xsi:nil=\"true\"/>");
}

}  // namespace
