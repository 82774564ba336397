// Fixtures of the attachment tests: a namespace table that knows XOP, a
// message whose body carries one binary value as an attachment, and
// streaming hooks over strings.
#ifndef QUILLON_TESTS_ATTACH_FIXTURE_H
#define QUILLON_TESTS_ATTACH_FIXTURE_H

#include <string.h>

#include <string>
#include <vector>

#include "envelope_test_support.h"

namespace attach_test {

using envelope_test::WiredContext;

constexpr int kFileType = 7001;

inline const struct namespace_entry *namespaces(int version) {
    static const struct namespace_entry v11[] = {
        {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/",
         "http://www.w3.org/*/soap-envelope", nullptr},
        {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/",
         "http://www.w3.org/*/soap-encoding", nullptr},
        {"xsi", "http://www.w3.org/2001/XMLSchema-instance", nullptr, nullptr},
        {"xsd", "http://www.w3.org/2001/XMLSchema", nullptr, nullptr},
        {"xop", "http://www.w3.org/2004/08/xop/include", nullptr, nullptr},
        {"ex", "urn:quillon:example", nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr}};
    static const struct namespace_entry v12[] = {
        {"SOAP-ENV", "http://www.w3.org/2003/05/soap-envelope",
         "http://schemas.xmlsoap.org/soap/envelope/", nullptr},
        {"SOAP-ENC", "http://www.w3.org/2003/05/soap-encoding",
         "http://schemas.xmlsoap.org/soap/encoding/", nullptr},
        {"xsi", "http://www.w3.org/2001/XMLSchema-instance", nullptr, nullptr},
        {"xsd", "http://www.w3.org/2001/XMLSchema", nullptr, nullptr},
        {"xop", "http://www.w3.org/2004/08/xop/include", nullptr, nullptr},
        {"ex", "urn:quillon:example", nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr}};
    return version == 2 ? v12 : v11;
}

// A binary value of the body: an array record with one dimension.
struct Blob {
    void *data;
    int32_t size[1];
};

// The message: <ex:upload><ex:file href or xop:Include/></ex:upload>.
inline int write_upload(struct soap *s, Blob *file, const char *content_id, const char *type) {
    if (soap_envelope_begin_out(s) || soap_body_begin_out(s) ||
        soap_element_begin_out(s, "ex:upload", 0, nullptr))
        return s->status;
    if (file->data) {
        int r = soap_attachment(s, "ex:file", -1, file,
                                reinterpret_cast<struct array_record *>(file), content_id, type,
                                nullptr, 1, nullptr, kFileType);
        if (r != -1 || s->status) return s->status ? s->status : STATUS_FATAL_ERROR;
    }
    if (soap_element_end_out(s, "ex:upload") || soap_body_end_out(s) ||
        soap_envelope_end_out(s))
        return s->status;
    return STATUS_OK;
}

// Counts (when the transfer needs it) and sends the upload message.
inline int send_upload(struct soap *s, Blob *file, const char *content_id = "cid:file-1",
                       const char *type = "application/octet-stream") {
    // soap_attachment tells a failure only through status.
    s->status = STATUS_OK;
    if (soap_begin_count(s)) return s->status;
    if ((s->active_mode & MODE_COUNTING) && write_upload(s, file, content_id, type))
        return s->status;
    if (soap_end_count(s) || soap_begin_send(s) || write_upload(s, file, content_id, type) ||
        soap_end_send(s))
        return s->status;
    return STATUS_OK;
}

// What the receiver of an upload holds after the message was read.
struct Received {
    unsigned char *data = nullptr;
    int size = 0;
    char *id = nullptr, *type = nullptr, *options = nullptr;
};

// Reads the upload message; the file's element is an xop:Include holder
// (MTOM) or an empty element with href (DIME and plain MIME).
inline int recv_upload(struct soap *s, Received *got, bool xop) {
    if (soap_begin_recv(s) || soap_envelope_begin_in(s) || soap_recv_header(s) ||
        soap_body_begin_in(s) || soap_element_begin_in(s, "ex:upload", 0, nullptr) ||
        soap_element_begin_in(s, "ex:file", 0, nullptr))
        return s->status;
    if (xop) {
        if (soap_xop_forward(s, &got->data, &got->size, &got->id, &got->type, &got->options))
            return s->status;
    } else if (soap_dime_forward(s, &got->data, &got->size, &got->id, &got->type,
                                 &got->options)) {
        return s->status;
    }
    if (s->in_body && soap_element_end_in(s, "ex:file")) return s->status;
    if (soap_element_end_in(s, "ex:upload") || soap_body_end_in(s) || soap_envelope_end_in(s) ||
        soap_end_recv(s))
        return s->status;
    return STATUS_OK;
}

// Streaming hooks over strings: a source gives its text in pieces of at most
// `piece` bytes, a sink collects what it is given.
struct Source {
    std::string text;
    size_t at = 0;
    size_t piece = 1024;
    size_t short_by = 0;  // gives this many bytes less than it has
    bool closed = false;
};

struct Sink {
    std::string bytes;
    std::vector<size_t> writes;
    int fail_after = -1;  // the write with this index fails
    bool closed = false;
    std::string id, type, description;
    int encoding = 0;
};

struct Streams {
    std::vector<Source> sources;
    std::vector<Sink> sinks;
    int open_failures = 0;  // open hooks answer null with a status this many times
};

// The streams record of the hooks installed last (tests run one at a time).
inline Streams *&current_streams() {
    static Streams *current = nullptr;
    return current;
}
inline Streams *streams(struct soap *) { return current_streams(); }

inline void *open_source(struct soap *s, void *handle) {
    if (streams(s)->open_failures > 0) {
        streams(s)->open_failures--;
        s->status = STATUS_USER_ERROR;
        return nullptr;
    }
    return handle;
}
inline size_t read_source(struct soap *, void *handle, char *buffer, size_t capacity) {
    Source *src = static_cast<Source *>(handle);
    size_t left = src->text.size() - src->short_by - src->at;
    if (src->text.size() < src->short_by + src->at) left = 0;
    size_t n = left < capacity ? left : capacity;
    if (n > src->piece) n = src->piece;
    memcpy(buffer, src->text.data() + src->at, n);
    src->at += n;
    return n;
}
inline void close_source(struct soap *, void *handle) { static_cast<Source *>(handle)->closed = true; }

inline Sink *new_sink(struct soap *s) {
    streams(s)->sinks.emplace_back();
    return &streams(s)->sinks.back();
}
inline int write_sink(struct soap *, void *handle, const char *bytes, size_t n) {
    Sink *k = static_cast<Sink *>(handle);
    if (k->fail_after == static_cast<int>(k->writes.size())) return STATUS_USER_ERROR;
    k->bytes.append(bytes, n);
    k->writes.push_back(n);
    return STATUS_OK;
}
inline void close_sink(struct soap *, void *handle) { static_cast<Sink *>(handle)->closed = true; }

// Installs the MIME and DIME streaming hooks over a Streams record; sinks
// are reserved so that their addresses hold.
inline void stream_hooks(struct soap *s, Streams *st, bool send, bool recv) {
    current_streams() = st;
    st->sinks.reserve(64);
    if (send) {
        s->mime_send_open_hook = [](struct soap *s, void *h, const char *, const char *,
                                    const char *) { return open_source(s, h); };
        s->dime_send_open_hook = [](struct soap *s, void *h, const char *, const char *,
                                    const char *) { return open_source(s, h); };
        s->mime_send_read_hook = s->dime_send_read_hook = read_source;
        s->mime_send_close_hook = s->dime_send_close_hook = close_source;
    }
    if (recv) {
        s->mime_recv_open_hook = [](struct soap *s, void *, const char *id, const char *type,
                                    const char *description, int encoding) -> void * {
            if (streams(s)->open_failures > 0) {
                streams(s)->open_failures--;
                s->status = STATUS_USER_ERROR;
                return nullptr;
            }
            Sink *k = new_sink(s);
            k->id = id ? id : "";
            k->type = type ? type : "";
            k->description = description ? description : "";
            k->encoding = encoding;
            return k;
        };
        s->dime_recv_open_hook = [](struct soap *s, const char *id, const char *type,
                                    const char *) -> void * {
            if (streams(s)->open_failures > 0) {
                streams(s)->open_failures--;
                s->status = STATUS_USER_ERROR;
                return nullptr;
            }
            Sink *k = new_sink(s);
            k->id = id ? id : "";
            k->type = type ? type : "";
            return k;
        };
        s->mime_recv_write_hook = s->dime_recv_write_hook = write_sink;
        s->mime_recv_close_hook = s->dime_recv_close_hook = close_sink;
    }
}

// The attachments of a list as (id, content) pairs.
inline std::vector<std::pair<std::string, std::string>> contents(struct attachment_record *a) {
    std::vector<std::pair<std::string, std::string>> r;
    for (; a; a = soap_next_multipart(a))
        r.emplace_back(a->content_id ? a->content_id : "",
                       a->data ? std::string(a->data, a->size) : std::string());
    return r;
}

// A DIME record header and its fields, as a peer would write them.
inline std::string dime_record(unsigned flags, unsigned format, const std::string &id,
                               const std::string &type, const std::string &data,
                               const std::string &options = "", size_t announced = SIZE_MAX) {
    size_t size = announced == SIZE_MAX ? data.size() : announced;
    std::string r;
    r += static_cast<char>(0x08 | (flags & 7));
    r += static_cast<char>(format << 4);
    for (size_t v : {options.size(), id.size(), type.size()}) {
        r += static_cast<char>(v >> 8);
        r += static_cast<char>(v);
    }
    for (int shift = 24; shift >= 0; shift -= 8) r += static_cast<char>(size >> shift);
    for (const std::string *f : {&options, &id, &type, &data}) {
        r += *f;
        r.append((4 - f->size() % 4) % 4, '\0');
    }
    return r;
}

}  // namespace attach_test

#endif
