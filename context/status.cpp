// Status values: default fault codes and strings, and the text builders.
#include <stdio.h>
#include <string.h>

#include "context/context_internal.h"
#include "platform/platform.h"

namespace quillon {

namespace {

// Host-lookup texts; searched from the top, so 11004 reads "No Data".
const struct code_map kHostLookupTexts[] = {
    {11001, "Host not found"}, {11002, "Try Again"},  {11003, "No Recovery"},
    {11004, "No Data"},        {11004, "No Address"}, {0, nullptr},
};

// The format must take exactly one int. The result lies in the context's message buffer and lasts
// only until the next text is formatted there.
const char *format_number(struct soap *s, const char *format, int value) {
    snprintf(s->message_buffer, sizeof s->message_buffer, format, value);
    return s->message_buffer;
}

// The current tag, for the texts that name it.
const char *current_tag(struct soap *s) { return s->tag_buffer; }

}  // namespace

// The reason and the detail are joined without a separator, so a reason that expects a detail ends
// in a space: "missing id for ref " with id "x1" in tag "item" gives "Validation constraint
// violation: missing id for ref x1 in element <item>". With an empty tag buffer the element part
// is dropped.
const char *format_validation_text(struct soap *s, const char *reason, const char *detail) {
    // Passing null to %s is undefined, so a missing detail becomes an empty string.
    if (!detail) detail = "";
    const char *tag = current_tag(s);
    // Tag, id and type buffers are shorter than the message buffer, but the
    // whole may not be: snprintf cuts it to fit.
    if (*tag)
        snprintf(s->message_buffer, sizeof s->message_buffer,
                 "Validation constraint violation: %s%s in element <%s>", reason, detail, tag);
    else
        snprintf(s->message_buffer, sizeof s->message_buffer,
                 "Validation constraint violation: %s%s", reason, detail);
    return s->message_buffer;
}

const char *format_system_error(struct soap *s) {
    // This path returns a literal and leaves system_error_text as it was, so callers must use the
    // returned pointer and not read the buffer directly.
    if (s->system_error == 0) return "Operation interrupted or timed out";
    platform::error_text(s->system_error, s->system_error_text, sizeof s->system_error_text);
    return s->system_error_text;
}

// The kind decides how system_error is read: as a system error number, as a host-lookup code, or
// not at all for a failed socket startup.
const char *format_transport_error(struct soap *s) {
    switch (s->system_error_kind) {
        case SYSTEM_ERROR_NUMBER: return format_system_error(s);
        case SYSTEM_ERROR_SOCKET_STARTUP: return "WSAStartup failed";
        case SYSTEM_ERROR_HOST_LOOKUP:
            // The first row with the code wins. A code without a row falls through to the numeric
            // text: 11005 gives "TCP/UDP IP error 11005".
            for (const struct code_map *m = kHostLookupTexts; m->name; m++)
                if (m->code == s->system_error) return m->name;
            return format_number(s, "TCP/UDP IP error %d", s->system_error);
        default: return nullptr;
    }
}

// Call this directly after the operation that failed, since a later system call can replace the
// platform's last error number.
void capture_system_error(struct soap *s) {
    s->system_error = platform::last_error();
    // Number and kind are set together; with a stale host-lookup kind, format_transport_error
    // would search the wrong table for this number.
    s->system_error_kind = SYSTEM_ERROR_NUMBER;
}

// Every field starts null and a case fills in what it has. Strings are either literals, which stay
// valid, or texts in the message buffer, which the next formatted text overwrites; use or copy the
// result before asking for another.
fault_defaults status_fault_defaults(struct soap *s, int status) {
    fault_defaults f = {nullptr, nullptr, nullptr};
    switch (status) {
        case STATUS_EOF: {
            // The system text may itself live in system_error_text; the result
            // goes to the message buffer.
            const char *text = format_system_error(s);
            // Source and target must be different buffers, because snprintf must not read from the
            // memory it writes. With system_error 0 the result is "End of file or no input:
            // 'Operation interrupted or timed out'".
            snprintf(s->message_buffer, sizeof s->message_buffer, "End of file or no input: '%s'",
                     text);
            f.string = s->message_buffer;
            break;
        }
        case STATUS_CLIENT_FAULT: f.string = "Client fault"; break;
        case STATUS_SERVER_FAULT: f.string = "Server fault"; break;
        case STATUS_TAG_MISMATCH:
            f.string = format_validation_text(s, "tag name or namespace mismatch", nullptr);
            break;
        case STATUS_TYPE_MISMATCH:
            f.string = format_validation_text(s, "data type mismatch ", s->type_buffer);
            break;
        case STATUS_SYNTAX_ERROR: f.string = "Well-formedness violation"; break;
        case STATUS_NO_TAG: f.string = "No XML element tag"; break;
        case STATUS_INDEX_OUT_OF_BOUNDS: f.string = "Array index out of bounds"; break;
        case STATUS_MUST_UNDERSTAND:
            // Only this status, the version mismatch and the unknown data encoding name a fault
            // code of their own; the others leave code null.
            f.code = "SOAP-ENV:MustUnderstand";
            snprintf(s->message_buffer, sizeof s->message_buffer,
                     "The data in element '%s' must be understood but cannot be handled",
                     current_tag(s));
            f.string = s->message_buffer;
            break;
        case STATUS_NAMESPACE_MISMATCH:
            f.string = format_validation_text(s, "namespace mismatch", nullptr);
            break;
        case STATUS_USER_ERROR: f.string = "User error"; break;
        case STATUS_FATAL_ERROR: f.string = "Fatal error"; break;
        // No default text is given here: all three fields stay null, so a caller must be ready for
        // a null string.
        case STATUS_FAULT: break;
        case STATUS_NO_METHOD:
            snprintf(s->message_buffer, sizeof s->message_buffer,
                     "Method '%s' not implemented: method name or namespace not recognized",
                     current_tag(s));
            f.string = s->message_buffer;
            break;
        case STATUS_GET_NOT_IMPLEMENTED: f.string = "HTTP GET method not implemented"; break;
        case STATUS_OUT_OF_MEMORY: f.string = "Out of memory"; break;
        case STATUS_NIL_NOT_ALLOWED:
            f.string = format_validation_text(s, "nil not allowed", nullptr);
            break;
        case STATUS_DUPLICATE_ID:
            f.string = format_validation_text(s, "multiple definitions of id ", s->id_buffer);
            // A soap_version of 2 stands for SOAP 1.2; for other versions the subcode stays null
            // and the text alone names the problem.
            if (s->soap_version == 2) f.subcode = "SOAP-ENC:DuplicateID";
            break;
        case STATUS_MISSING_ID:
            f.string = format_validation_text(s, "missing id for ref ", s->id_buffer);
            if (s->soap_version == 2) f.subcode = "SOAP-ENC:MissingID";
            break;
        case STATUS_INCOMPATIBLE_REF:
            f.string = format_validation_text(s, "incompatible object ref ", s->id_buffer);
            break;
        case STATUS_UDP_ERROR: f.string = "Message too large for UDP packet"; break;
        // The string is null when the transport error kind is not one that format_transport_error
        // handles.
        case STATUS_TCP_ERROR: f.string = format_transport_error(s); break;
        case STATUS_HTTP_ERROR: f.string = "HTTP error"; break;
        case STATUS_SSL_ERROR: f.string = "SSL error"; break;
        case STATUS_ZLIB_ERROR:
            f.string = "Zlib/gzip not installed for (de)compression: recompile with -DWITH_GZIP";
            break;
        case STATUS_DIME_ERROR: f.string = "DIME format error"; break;
        case STATUS_DIME_HREF: f.string = "DIME href to missing attachment"; break;
        case STATUS_DIME_MISMATCH: f.string = "DIME version/transmission error"; break;
        case STATUS_DIME_END: f.string = "End of DIME error"; break;
        case STATUS_MIME_ERROR: f.string = "MIME format error"; break;
        case STATUS_MIME_HREF: f.string = "MIME href to missing attachment"; break;
        case STATUS_MIME_END: f.string = "End of MIME error"; break;
        case STATUS_VERSION_MISMATCH:
            f.code = "SOAP-ENV:VersionMismatch";
            f.string = "SOAP version mismatch or invalid SOAP message";
            break;
        case STATUS_PLUGIN_ERROR: f.string = "Plugin registry error"; break;
        case STATUS_DATA_ENCODING_UNKNOWN:
            f.code = "SOAP-ENV:DataEncodingUnknown";
            f.string = "Unsupported SOAP data encoding";
            break;
        case STATUS_REQUIRED:
            f.string = format_validation_text(s, "missing required attribute", nullptr);
            break;
        case STATUS_PROHIBITED:
            f.string = format_validation_text(s, "prohibited attribute present", nullptr);
            break;
        case STATUS_OCCURS:
            f.string = format_validation_text(s, "min/maxOccurs violation", nullptr);
            break;
        case STATUS_LENGTH:
            f.string = format_validation_text(s, "content length violation", nullptr);
            break;
        case STATUS_FD_EXCEEDED: f.string = "Maximum number of open connections was reached"; break;
        case STATUS_MESSAGE_TOO_LARGE:
            f.string = "Message too large: it exceeds the inbound message size limit";
            break;
        case STATUS_STOP: f.string = "Stopped: no response sent"; break;
        default:
            // Numbers named by a case above never get here. Of the rest, 201 to 599 are read as
            // HTTP statuses: 404 gives "HTTP Error: 404 Not Found", and 299, which has no phrase,
            // gives "HTTP Error: 299 " with the trailing space.
            if (status >= 201 && status <= 599) {
                snprintf(s->message_buffer, sizeof s->message_buffer, "HTTP Error: %d %s", status,
                         http_reason_phrase(status));
                f.string = s->message_buffer;
            } else {
                // Numbers outside the range, 200 included, are shown bare: 200 gives "Error 200".
                f.string = format_number(s, "Error %d", status);
            }
            break;
    }
    return f;
}

}  // namespace quillon
