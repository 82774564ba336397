/*
 * quillon.h - the public interface of libquillon.
 *
 * libquillon gives a host application SOAP 1.1 / 1.2 web services: XML
 * serialization of typed data with SOAP encoding, envelopes and faults,
 * HTTP client and server transport, DIME and MIME attachments and TLS.
 * Everything goes through one context record, `soap`, per connection.
 *
 * This is the only public header. A C host can include it; the record's
 * constructors, destructor and assignment exist only for C++ hosts.
 */
#ifndef QUILLON_H
#define QUILLON_H

#ifndef __cplusplus
#include <stdbool.h>
#endif
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>
#include <wchar.h>

#ifdef __cplusplus
#include <iosfwd>
#endif

/* The build of the library defines QUILLON_API to export its operations;
 * hosts see plain declarations. */
#ifndef QUILLON_API
#define QUILLON_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Status values. Every operation leaves one in soap::status. HTTP status
 * numbers (201 to 599) travel as statuses too.
 * ------------------------------------------------------------------------ */
enum {
    STATUS_EOF = -1,
    STATUS_OK = 0,
    STATUS_CLIENT_FAULT = 1,
    STATUS_SERVER_FAULT = 2,
    STATUS_TAG_MISMATCH = 3,
    STATUS_TYPE_MISMATCH = 4,
    STATUS_SYNTAX_ERROR = 5,
    STATUS_NO_TAG = 6,
    STATUS_INDEX_OUT_OF_BOUNDS = 7,
    STATUS_MUST_UNDERSTAND = 8,
    STATUS_NAMESPACE_MISMATCH = 9,
    STATUS_USER_ERROR = 10,
    STATUS_FATAL_ERROR = 11,
    STATUS_FAULT = 12,
    STATUS_NO_METHOD = 13,
    STATUS_GET_NOT_IMPLEMENTED = 14,
    STATUS_OUT_OF_MEMORY = 15,
    STATUS_NIL_NOT_ALLOWED = 16,
    STATUS_DUPLICATE_ID = 17,
    STATUS_MISSING_ID = 18,
    STATUS_INCOMPATIBLE_REF = 19,
    STATUS_UDP_ERROR = 20,
    STATUS_TCP_ERROR = 21,
    STATUS_HTTP_ERROR = 22,
    STATUS_SSL_ERROR = 23,
    STATUS_ZLIB_ERROR = 24,
    STATUS_DIME_ERROR = 25,
    STATUS_DIME_HREF = 26,
    STATUS_DIME_MISMATCH = 27,
    STATUS_DIME_END = 28,
    STATUS_MIME_ERROR = 29,
    STATUS_MIME_HREF = 30,
    STATUS_MIME_END = 31,
    STATUS_VERSION_MISMATCH = 32,
    STATUS_PLUGIN_ERROR = 33,
    STATUS_DATA_ENCODING_UNKNOWN = 34,
    STATUS_REQUIRED = 35,
    STATUS_PROHIBITED = 36,
    STATUS_OCCURS = 37,
    STATUS_LENGTH = 38,
    STATUS_FD_EXCEEDED = 39,
    STATUS_MESSAGE_TOO_LARGE = 40,
    STATUS_STOP = 1000,
    STATUS_FORM = 1001,
    ANSWER_HTML = 1002,
    ANSWER_FILE = 1003,
    COMMAND_POST = 2000,
    COMMAND_GET = 2001
};

/* ------------------------------------------------------------------------
 * Mode bits, shared by active_mode, input_mode and output_mode. The two low
 * bits are the transfer kind: a value, not a set of flags.
 * ------------------------------------------------------------------------ */
#define MODE_XFER_MASK 0x3
#define MODE_XFER_DIRECT 0x0
#define MODE_XFER_BUFFERED 0x1
#define MODE_XFER_STORED 0x2
#define MODE_XFER_CHUNKED 0x3
#define MODE_DATAGRAM 0x4
#define MODE_COUNTING 0x8
#define MODE_KEEP_ALIVE 0x10
#define MODE_LATIN1 0x20
#define MODE_NO_HTTP 0x40
#define MODE_DIME 0x80
#define MODE_MIME 0x100
#define MODE_MTOM 0x200
#define MODE_COMPRESSED 0x400
#define MODE_TLS 0x800
#define MODE_STRICT 0x1000
#define MODE_INDENT 0x2000
#define MODE_CANONICAL 0x4000
#define MODE_TREE 0x8000
#define MODE_GRAPH 0x10000
#define MODE_NIL_ELEMENTS 0x20000
#define MODE_BODY_WSU_ID 0x80000
#define MODE_UTF8_STRINGS 0x200000
#define MODE_MULTIBYTE_STRINGS 0x400000
#define MODE_EMPTY_AS_NIL 0x800000
#define MODE_MIME_LATER 0x10000000

/* Where the reader or the writer stands in a message (message_phase). */
enum soap_message_phase {
    PHASE_BEGUN = 0,           /* a message is begun, no envelope yet */
    PHASE_ENVELOPE = 2,        /* inside the envelope */
    PHASE_HEADER = 3,          /* inside the SOAP header */
    PHASE_HEADER_DONE = 4,     /* the header is done */
    PHASE_BODY_EMPTY = 5,      /* the body element read is empty */
    PHASE_BODY = 6,            /* inside the body */
    PHASE_BODY_DONE = 7,       /* the body is done */
    PHASE_ENVELOPE_DONE = 8,   /* the envelope is done */
    PHASE_IDLE = 9,            /* between messages */
    PHASE_WSU_ID = 10          /* a "wsu:Id" attribute was read */
};

/* State of an entry of the attribute list (attribute_entry::state). */
enum soap_attribute_state {
    ATTRIBUTE_ABSENT = 0,      /* not on the current element */
    ATTRIBUTE_NO_VALUE = 1,    /* present without a value */
    ATTRIBUTE_VALUE = 2        /* present with a value */
};

/* Canonical output: state of a namespace declaration
 * (namespace_binding::declaration). */
enum soap_declaration_state {
    DECLARATION_UNUSED = 0,    /* declared by the application, prefix not used yet */
    DECLARATION_DUE = 1,       /* used; to be written on the element being written */
    DECLARATION_WRITTEN = 2    /* written */
};

/* How system_error reads (system_error_kind). */
enum soap_system_error_kind {
    SYSTEM_ERROR_NUMBER = 0,          /* a platform error number */
    SYSTEM_ERROR_SOCKET_STARTUP = 1,  /* the socket library failed to start */
    SYSTEM_ERROR_HOST_LOOKUP = 2      /* a host-name lookup error number */
};

/* Fixed buffer sizes of the record. They are limits: nothing is ever
 * written past them. */
#define SOAP_IO_BUFFER_SIZE 65536
#define SOAP_TEXT_BUFFER_SIZE 1024
#define SOAP_SYSTEM_ERROR_SIZE 256
#define SOAP_ID_TABLE_SIZE 1999
#define SOAP_POINTER_TABLE_SIZE 1024
#define SOAP_MAX_POSITIONS 16

/* Pointer-table marks of an object in the counting and the sending pass. */
#define MARK_ONCE 0
#define MARK_EMBEDDED 1
#define MARK_SHARED 2
#define MARK_ATTACHED 3

/* Lexer values that are not characters. */
#define TOKEN_END_OF_INPUT (-1)
#define TOKEN_START_TAG (-2)
#define TOKEN_END_TAG (-3)
#define TOKEN_TAG_CLOSE (-4)
#define TOKEN_DOUBLE_QUOTE (-5)
#define TOKEN_SINGLE_QUOTE (-6)
#define REFERENCE_FLAG ((int32_t)0x80000000u)

/* Type numbers of the built-in serializable types; 0 is unknown. */
#define TYPE_int 1
#define TYPE_byte 2
#define TYPE_string 3
#define TYPE__QName 5
#define TYPE_SOAP_ENV__Header 8
#define TYPE_SOAP_ENV__Code 9
#define TYPE_PointerToSOAP_ENV__Code 10
#define TYPE_SOAP_ENV__Detail 11
#define TYPE_SOAP_ENV__Reason 12
#define TYPE_SOAP_ENV__Fault 13
#define TYPE_PointerToSOAP_ENV__Detail 14
#define TYPE_PointerToSOAP_ENV__Reason 15

struct soap;
struct soap_type_registry;
struct sockaddr;
struct ssl_st;
struct ssl_ctx_st;
struct ssl_session_st;
struct bio_st;
struct x509_store_ctx_st;

/* ------------------------------------------------------------------------
 * Records shared between the library and its applications.
 * ------------------------------------------------------------------------ */

/* {code, name} pairs ended by an entry whose name is null. */
struct code_map {
    int32_t code;
    const char *name;
};

/* One row of a namespace table; the table ends with a null prefix. Row 0 is
 * the envelope namespace ("SOAP-ENV"), row 1 the encoding one ("SOAP-ENC"). */
struct namespace_entry {
    const char *prefix;
    const char *uri;
    const char *uri_pattern; /* wildcard pattern of further accepted URIs */
    char *current_uri;       /* URI matched through the pattern; owned */
};

/* One prefix declaration in scope; record and texts in one block. */
struct namespace_binding {
    struct namespace_binding *next;
    uint32_t level;
    int16_t index;       /* input: row of the namespace table, -1 for none */
    int16_t declaration; /* canonical output: a soap_declaration_state */
    char *uri;
    uint32_t prefix_length; /* bytes of prefix */
    char prefix[1];         /* stored inline, NUL-terminated */
};

/* One entry of the attribute list, reused from element to element. */
struct attribute_entry {
    struct attribute_entry *next;
    char *value;
    size_t capacity;
    const char *namespace_uri; /* canonical output: ordering key */
    int16_t state;             /* 0 absent, 1 present without value, 2 with value */
    char name[1];              /* stored inline, NUL-terminated */
};

/* An array value: data pointer followed by its dimension sizes. */
struct array_record {
    void *data;
    int32_t size[1];
};

/* One known object address of the pointer table. */
struct pointer_entry {
    struct pointer_entry *next;
    const void *address;
    const struct array_record *array;
    int32_t type;
    int32_t number;
    unsigned char count_mark;
    unsigned char send_mark;
};

#define SOAP_POINTER_BLOCK_ENTRIES 32
struct pointer_entry_block {
    struct pointer_entry_block *next;
    struct pointer_entry entries[SOAP_POINTER_BLOCK_ENTRIES];
};

/* Makes the converted copy of an object for a forward reference. */
typedef void (*soap_fcopy_callback)(struct soap *, int source_type, int target_type, void *target,
                                    size_t length, const void *source, size_t size);

struct forward_copy_node {
    struct forward_copy_node *next;
    int32_t target_type;
    void *target;
    uint32_t level;
    size_t length;
    soap_fcopy_callback copy;
};

/* One id of the id table; the key is stored inline. */
struct id_entry {
    struct id_entry *next;
    int32_t type;
    size_t size;
    void *link_chain;
    void *copy_chain;
    struct forward_copy_node *forward_list;
    void *object;
    uint32_t level;
    char key[1];
};

/* A class instance owned by a context. */
struct soap_clist {
    struct soap_clist *next;
    void *object;
    int32_t type;
    int32_t size; /* elements of an array, negative for a single instance */
    void (*delete_callback)(struct soap_clist *);
};

/* One registered plugin. */
struct plugin_record {
    struct plugin_record *next;
    const char *id;
    void *data;
    /* Called by soap_copy_context after the new record was filled from the
     * source record; non-zero fails the copy. */
    int (*copy_callback)(struct soap *, struct plugin_record *dst, struct plugin_record *src);
    /* Releases the plugin's data; required. */
    void (*delete_callback)(struct soap *, struct plugin_record *);
};

/* One piece of a block; its data follows the header directly. */
struct block_piece {
    struct block_piece *next;
    size_t size;
};

/* One block of block_stack. */
struct block_record {
    struct block_record *next;
    struct block_piece *pieces;
    size_t total;
};

/* One HTTP cookie. */
struct cookie_record {
    struct cookie_record *link;
    char *name_text;
    char *value_text;
    char *domain_text;
    char *path_text;
    int64_t expires_at;
    int32_t max_age;
    uint32_t version_number;
    int16_t secure_only;
    int16_t session_only;
    int16_t from_peer;
    int16_t changed;
};

/* One DIME or MIME attachment. */
struct attachment_record {
    struct attachment_record *next;
    char *data;
    size_t size;
    const char *content_id;
    const char *content_type;
    const char *dime_options;
    int32_t transfer_encoding;
    const char *content_location;
    const char *content_description;
};

/* One body element waiting for an attachment. */
struct pending_reference {
    struct pending_reference *next;
    char **data_slot;
    int32_t *size_slot;
    char *id;
    char **type_slot;
    char **options_slot;
};

/* An IPv4 socket address, laid out as the platform's sockaddr_in. */
struct soap_ipv4_address {
    uint16_t family;
    uint16_t port;
    uint32_t address;
    unsigned char zero[8];
};

/* An IPv6 socket address, laid out as the platform's sockaddr_in6. */
struct soap_ipv6_address {
    uint16_t family;
    uint16_t port;
    uint32_t flow_info;
    unsigned char address[16];
    uint32_t scope_id;
};

/* The envelope records. */
struct SOAP_ENV__Header {
    char dummy_; /* no members; keeps the record valid C */
};

struct SOAP_ENV__Code {
    char *SOAP_ENV__Value;
    struct SOAP_ENV__Code *SOAP_ENV__Subcode;
};

struct SOAP_ENV__Reason {
    char *SOAP_ENV__Text;
    char *xml__lang; /* language of the text; null: "en" */
};

struct SOAP_ENV__Detail {
    int32_t fault_type;
    void *fault;
    char *any;
};

struct SOAP_ENV__Fault {
    char *faultcode;
    char *faultstring;
    char *faultactor;
    struct SOAP_ENV__Detail *detail;
    struct SOAP_ENV__Code *SOAP_ENV__Code;
    struct SOAP_ENV__Reason *SOAP_ENV__Reason;
    char *SOAP_ENV__Node;
    char *SOAP_ENV__Role;
    struct SOAP_ENV__Detail *SOAP_ENV__Detail;
};

/* ------------------------------------------------------------------------
 * Callback slots. Each is called only through the context; slots marked
 * "default" always hold a function after soap_init, so the library calls
 * them without testing for null. The others may be null and are skipped.
 * ------------------------------------------------------------------------ */

/* default: writes the HTTP request line and headers of a client call. */
typedef int (*soap_http_post_fn)(struct soap *, const char *endpoint, const char *host, int port,
                                 const char *path, const char *action, size_t count);
/* default: answers an HTTP GET; the default refuses it. */
typedef int (*soap_http_get_fn)(struct soap *);
/* optional: handles a request the header reader reported as STATUS_FORM. */
typedef int (*soap_http_form_fn)(struct soap *);
/* default: writes one "key: value" header line (value may be null). */
typedef int (*soap_http_header_line_fn)(struct soap *, const char *key, const char *value);
/* default: writes a server's status line and response headers. */
typedef int (*soap_http_response_fn)(struct soap *, int status, size_t count);
/* default: reads the whole HTTP header of an incoming message. */
typedef int (*soap_http_parse_fn)(struct soap *);
/* default: takes one received header; must not read input. */
typedef int (*soap_http_parse_header_fn)(struct soap *, const char *key, const char *value);
/* optional: called after the SOAP header was read. */
typedef int (*soap_header_done_fn)(struct soap *);
/* default: resolves a host name into an IPv4 address (network order). */
typedef int (*soap_resolve_host_fn)(struct soap *, const char *host, uint32_t *address);
/* optional: replaces the whole connection step of a client call. */
typedef int (*soap_connect_override_fn)(struct soap *, const char *endpoint, const char *host,
                                        int port);
/* optional: called at the end of a received message. */
typedef int (*soap_recv_done_fn)(struct soap *);
/* default: closes a socket. */
typedef int (*soap_close_socket_fn)(struct soap *, int socket);
/* default: shuts a socket down in one or both directions. */
typedef int (*soap_shutdown_socket_fn)(struct soap *, int socket, int how);
/* default: opens a client connection; returns the socket or -1. */
typedef int (*soap_connect_fn)(struct soap *, const char *endpoint, const char *host, int port);
/* default: accepts one connection; returns the socket or -1. */
typedef int (*soap_accept_fn)(struct soap *, int socket, struct sockaddr *address, int *length);
/* default: tears down TLS and the connection. */
typedef int (*soap_disconnect_fn)(struct soap *);
/* default: writes count bytes to the transport; 0 or STATUS_EOF. */
typedef int (*soap_send_fn)(struct soap *, const char *bytes, size_t count);
/* default: reads up to capacity bytes; returns the count, 0 at end or failure. */
typedef size_t (*soap_recv_fn)(struct soap *, char *buffer, size_t capacity);
/* default: checks that the connection is still usable. */
typedef int (*soap_poll_fn)(struct soap *);
/* optional: may replace the default fault code and string of a status. */
typedef void (*soap_set_error_fn)(struct soap *, const char **faultcode, const char **faultstring);
/* optional: called for an element that is skipped. */
typedef int (*soap_ignore_element_fn)(struct soap *, const char *tag);
/* default: finds a plugin's data by its id. */
typedef void *(*soap_plugin_fn)(struct soap *, const char *id);
/* optional: called when a counted, stored or received message begins. */
typedef int (*soap_message_begin_fn)(struct soap *);
/* optional: sees the raw bytes of a message once. */
typedef int (*soap_data_fn)(struct soap *, const char *bytes, size_t count);
/* optional: called at the end of a counting pass. */
typedef int (*soap_count_done_fn)(struct soap *);
/* optional attachment streaming; see the attachment operations. */
typedef void *(*soap_dime_send_open_fn)(struct soap *, void *handle, const char *id,
                                        const char *type, const char *options);
typedef void *(*soap_dime_recv_open_fn)(struct soap *, const char *id, const char *type,
                                        const char *options);
typedef void (*soap_stream_close_fn)(struct soap *, void *handle);
typedef size_t (*soap_stream_read_fn)(struct soap *, void *handle, char *buffer, size_t capacity);
typedef int (*soap_stream_write_fn)(struct soap *, void *handle, const char *bytes, size_t count);
typedef void *(*soap_mime_send_open_fn)(struct soap *, void *handle, const char *id,
                                        const char *type, const char *description);
typedef void *(*soap_mime_recv_open_fn)(struct soap *, void *handle, const char *id,
                                        const char *type, const char *description,
                                        int transfer_encoding);
/* An application type's element operations, registered with
 * soap_register_type: read one element into value (null: make one in
 * managed memory) and return it, null on failure; write one element; mark
 * what the value reaches in the pointer table. */
typedef void *(*soap_type_in_fn)(struct soap *, const char *tag, void *value, const char *type);
typedef int (*soap_type_out_fn)(struct soap *, const char *tag, int id, const void *value,
                                const char *type);
typedef void (*soap_type_mark_fn)(struct soap *, const void *value);
/* default: builds the TLS context from the context's TLS fields. */
typedef int (*soap_tls_auth_fn)(struct soap *);
/* default: OpenSSL verification callback; returns the pre-verification result. */
typedef int (*soap_tls_verify_fn)(int preverify_ok, struct x509_store_ctx_st *store);

/* ------------------------------------------------------------------------
 * Library-private parts of the record. Declared here only so that the
 * record has its size; their meaning is the library's own.
 * ------------------------------------------------------------------------ */
struct soap_frame_ops;

/* One framing step of the input (chunked body, length-bounded body, DIME
 * record, ...): its operations and two counters of its own. */
struct soap_frame_step {
    const struct soap_frame_ops *ops;
    size_t remaining;
    size_t saved_length;
};

#define SOAP_FRAME_DEPTH 4

struct soap_private_block {
    void *pointer_index;                          /* pointer_table entries by address and type */
    size_t id_entries;                            /* entries in id_table this message */
    struct soap_frame_step recv_steps[SOAP_FRAME_DEPTH]; /* input framing, bottom first */
    int32_t recv_depth;                           /* steps in use */
    int32_t input_end_status;                     /* why a framing step ended the input, or 0 */
    size_t received;                              /* bytes of this message from the transport */
    size_t carried_input; /* unread input (a pipelined request) kept at the end of io_buffer
                             while an answer is sent; its output then uses the room before it */
    int32_t record_nesting;                       /* envelope records being read */
    const char *discard_slot;                     /* target of fault slots without a record */
    /* the header block a MustUnderstand fault is for: "namespace":name, or empty */
    char not_understood[SOAP_TEXT_BUFFER_SIZE];
    int16_t request_version; /* SOAP version of an envelope refused as a mismatch, or 0 */
    uint64_t attribute_key[2];                    /* key of the attribute index, 0: not drawn yet */
    struct block_record *retired_blocks;          /* blocks ended unsaved while references wait */
    /* moves the references into a block piece that soap_save_block copies */
    void (*relocate)(struct soap *, char *start, size_t size, char *destination);
    /* forgets the fields that pointed into managed memory (soap_dealloc) */
    void (*forget_managed)(struct soap *);
    /* the lexer skipped a declaration while the envelope start was read */
    int32_t declaration_seen;
    /* the watch of a counted MIME root part for its boundary: 0 off, 1 on,
       2 the boundary was seen; the delimiter bytes matched so far; the
       send_data_hook it passes the bytes on to */
    int32_t mime_watch;
    size_t mime_watch_matched;
    int (*mime_watch_next)(struct soap *, const char *bytes, size_t count);
    /* room for the first namespace bindings and attribute entries of a
       message, so that a usual message allocates none; bit i of a mask: slot i
       in use */
    uint32_t binding_slots_used;
    uint32_t attribute_slots_used;
    uint64_t binding_slots[8][16];
    uint64_t attribute_slots[8][18];
    /* room for the working namespace table of up to 16 rows and for two URI
       variants it remembers (the envelope's and the encoding's) */
    uint32_t table_slot_used;
    uint32_t uri_slots_used;
    uint64_t table_slot[64];
    uint64_t uri_slots[2][8];
    /* what the namespace table's rows tell once worked out (lengths, the
       rows with patterns, a URI lookup, the declarations' text), kept from
       message to message while the table stays the same; in the room here
       when it fits */
    void *namespace_index;
    uint64_t namespace_index_room[384];
};

/* ------------------------------------------------------------------------
 * The context record. Fields keep this order: applications and generated
 * serializers read and set them directly.
 * ------------------------------------------------------------------------ */
struct QUILLON_API soap {
    /* Lifecycle and modes. */
    int16_t init_state; /* 1 set up by soap_init, 2 a copy, other: not set up */
    int16_t soap_version;
    uint32_t active_mode;
    uint32_t input_mode;  /* configuration */
    uint32_t output_mode; /* configuration */

    /* Formats and default texts (configuration). */
    const char *float_text_format;
    const char *double_text_format;
    const char *attachment_id_format;
    const char *http_version_text;
    const char *http_content_type;
    const char *encoding_style;
    const char *actor_uri;

    /* Time-outs (seconds, or minus microseconds; 0 = no limit) and socket options. */
    int32_t timeout_recv;
    int32_t timeout_send;
    int32_t timeout_connect;
    int32_t timeout_accept;
    int32_t io_socket_flags;
    int32_t connect_socket_options;
    int32_t bind_socket_options;
    int32_t accept_socket_options;

    /* Namespaces, owned lists and reference tables (per-message state). */
    const struct namespace_entry *namespace_table;
    struct namespace_entry *local_namespace_table;
    struct namespace_binding *namespace_bindings;
    struct block_record *block_stack;
    struct soap_clist *instance_list;
    void *allocation_chain;
    struct id_entry *id_table[SOAP_ID_TABLE_SIZE];
    struct pointer_entry *pointer_table[SOAP_POINTER_TABLE_SIZE];
    struct pointer_entry_block *pointer_entry_blocks;
    int16_t pointer_block_used;

    /* Envelope records and application data. */
    struct SOAP_ENV__Header *header_record;
    struct SOAP_ENV__Fault *fault_record;
    int32_t id_counter;
    void *user_data;
    struct plugin_record *plugin_list;
    const char *http_user;
    const char *http_password;

    /* Callback slots. */
    soap_http_post_fn http_post_hook;
    soap_http_get_fn http_get_hook;
    soap_http_form_fn http_form_hook;
    soap_http_header_line_fn http_header_line_hook;
    soap_http_response_fn http_response_hook;
    soap_http_parse_fn http_parse_hook;
    soap_http_parse_header_fn http_parse_header_hook;
    soap_header_done_fn header_done_hook;
    soap_resolve_host_fn resolve_host_hook;
    soap_connect_override_fn connect_override_hook;
    soap_recv_done_fn recv_done_hook;
    soap_close_socket_fn close_socket_hook;
    soap_shutdown_socket_fn shutdown_socket_hook;
    soap_connect_fn connect_hook;
    soap_accept_fn accept_hook;
    soap_disconnect_fn disconnect_hook;
    soap_send_fn send_hook;
    soap_recv_fn recv_hook;
    soap_poll_fn poll_hook;
    soap_set_error_fn set_error_hook;
    soap_ignore_element_fn ignore_element_hook;
    soap_plugin_fn plugin_hook;
    soap_message_begin_fn message_begin_hook;
    soap_data_fn send_data_hook;
    soap_data_fn recv_data_hook;
    soap_count_done_fn count_done_hook;
    soap_dime_send_open_fn dime_send_open_hook;
    soap_dime_recv_open_fn dime_recv_open_hook;
    soap_stream_close_fn dime_send_close_hook;
    soap_stream_close_fn dime_recv_close_hook;
    soap_stream_read_fn dime_send_read_hook;
    soap_stream_write_fn dime_recv_write_hook;
    soap_mime_send_open_fn mime_send_open_hook;
    soap_mime_recv_open_fn mime_recv_open_hook;
    soap_stream_close_fn mime_send_close_hook;
    soap_stream_close_fn mime_recv_close_hook;
    soap_stream_read_fn mime_send_read_hook;
    soap_stream_write_fn mime_recv_write_hook;

    /* Connection and streams. */
    int32_t master_socket; /* -1 = none */
    int32_t conn_socket;   /* -1 = none */
#ifdef __cplusplus
    std::ostream *out_stream;
    std::istream *in_stream;
#else
    void *out_stream;
    void *in_stream;
#endif
    int32_t out_fd;
    int32_t in_fd;
    char system_error_text[SOAP_SYSTEM_ERROR_SIZE];

    /* Input/output buffer and reader state (per message). */
    size_t io_position;
    size_t io_length;
    int32_t lookahead;
    int16_t in_cdata;
    int16_t in_body;
    uint32_t nesting_level;
    size_t byte_count;
    size_t content_length;
    char *label_buffer;
    size_t label_capacity;
    size_t label_index;
    char io_buffer[SOAP_IO_BUFFER_SIZE];

    /* Fixed text buffers. */
    char scratch_buffer[SOAP_TEXT_BUFFER_SIZE];
    char message_buffer[SOAP_TEXT_BUFFER_SIZE];
    char tag_buffer[SOAP_TEXT_BUFFER_SIZE];
    char id_buffer[SOAP_TEXT_BUFFER_SIZE];
    char href_buffer[SOAP_TEXT_BUFFER_SIZE];
    char type_buffer[SOAP_TEXT_BUFFER_SIZE];
    char array_type_buffer[SOAP_TEXT_BUFFER_SIZE];
    char array_size_buffer[SOAP_TEXT_BUFFER_SIZE];
    char array_offset_buffer[SOAP_TEXT_BUFFER_SIZE];

    /* Element state (per message). */
    int16_t other_actor;
    int16_t position_count;
    int32_t positions[SOAP_MAX_POSITIONS];
    int16_t root_flag;
    struct attribute_entry *attribute_list;
    int16_t encoding_style_pending;
    int16_t must_understand;
    int16_t keep_alive_state;
    int16_t element_is_nil;
    int16_t namespaces_emitted;
    int16_t message_phase;
    int16_t id_object_allocated;
    int16_t element_peeked;

    /* HTTP chunking. */
    size_t chunk_remaining;
    size_t chunk_saved_length;

    /* Endpoint and HTTP. */
    char endpoint_text[SOAP_TEXT_BUFFER_SIZE];
    char url_path[SOAP_TEXT_BUFFER_SIZE];
    char url_host[SOAP_TEXT_BUFFER_SIZE];
    const char *soap_action;
    const char *auth_realm;
    const char *xml_prolog;
    uint32_t peer_ip;
    int32_t url_port;
    int32_t keep_alive_limit;
    const char *proxy_host;
    int32_t proxy_port;
    const char *proxy_user;
    const char *proxy_password;
    int32_t http_code;
    int32_t status;
    int32_t system_error_kind;
    int32_t system_error;

    /* Attachments: DIME state and lists, then MIME state and lists. */
    size_t dime_size;
    size_t dime_chunk_remaining;
    size_t dime_saved_length;
    unsigned char dime_flags;
    char *dime_data;
    char *dime_id;
    char *dime_type;
    char *dime_options;
    struct attachment_record *dime_list;
    struct attachment_record *dime_first;
    struct attachment_record *dime_last;
    char *mime_boundary;
    char *mime_start;
    struct attachment_record *mime_list;
    struct attachment_record *mime_first;
    struct attachment_record *mime_last;
    struct pending_reference *xop_list;

    /* Logging. */
    const char *log_paths[3];
    FILE *log_files[3];

    /* Canonical output. */
    const char *excluded_prefixes;

    /* Cookies. */
    struct cookie_record *cookie_list;
    const char *cookie_domain;
    const char *cookie_path;
    int32_t cookie_limit;

    /* Peer address. */
    struct soap_ipv4_address peer_address;
    size_t peer_address_length;
    /* The peer's address when the connection runs over IPv6 (family 0
     * otherwise); an IPv4 peer of an IPv6 server also shows in peer_ip. */
    struct soap_ipv6_address peer_address6;

    /* TLS. */
    soap_tls_auth_fn tls_auth_hook;
    soap_tls_verify_fn tls_verify_hook;
    struct bio_st *tls_bio;
    struct ssl_st *tls_connection;
    struct ssl_ctx_st *tls_context;
    int16_t tls_require_server_auth;
    int16_t tls_require_client_auth;
    int16_t tls_temp_rsa;
    const char *tls_key_file;
    const char *tls_key_password;
    const char *tls_dh_file;
    const char *tls_ca_file;
    const char *tls_ca_path;
    const char *tls_random_file;
    struct ssl_session_st *tls_session;
    char tls_session_host[SOAP_TEXT_BUFFER_SIZE];
    int32_t tls_session_port;

    /* Application types known to the dispatchers (soap_register_type);
     * owned by the context and copied with it. Kept after the fields above
     * so that they keep their places. */
    struct soap_type_registry *type_registry;

    /* Limits (configuration). */
    size_t max_message_size; /* most bytes one inbound message may take from the
                                transport, headers and framing included; 0 = no limit */

    /* Library-private state of the current message and call; applications
     * leave it alone. Its layout is the library's own. */
    struct soap_private_block library_private;

#ifdef __cplusplus
    soap();
    explicit soap(int mode);
    soap(int input_mode, int output_mode);
    soap(soap &other);
    ~soap();
    soap &operator=(const soap &other);
#endif
};

/* ------------------------------------------------------------------------
 * Context lifecycle.
 * ------------------------------------------------------------------------ */
QUILLON_API void soap_init(struct soap *);
QUILLON_API void soap_init1(struct soap *, int mode);
QUILLON_API void soap_init2(struct soap *, int input_mode, int output_mode);
QUILLON_API struct soap *soap_new(void);
QUILLON_API struct soap *soap_new1(int mode);
QUILLON_API struct soap *soap_new2(int input_mode, int output_mode);
QUILLON_API struct soap *soap_copy(struct soap *);
QUILLON_API struct soap *soap_copy_context(struct soap *destination, struct soap *source);
QUILLON_API void soap_copy_stream(struct soap *destination, struct soap *source);
QUILLON_API void soap_begin(struct soap *);
QUILLON_API void soap_free(struct soap *);
QUILLON_API void soap_end(struct soap *);
QUILLON_API void soap_done(struct soap *);
QUILLON_API void soap_cleanup(struct soap *);
QUILLON_API void soap_del(struct soap *);
QUILLON_API void soap_open_logfile(struct soap *, int slot);
QUILLON_API int soap_rand(void);

/* ------------------------------------------------------------------------
 * Managed memory: released together by soap_end.
 * ------------------------------------------------------------------------ */
QUILLON_API void *soap_malloc(struct soap *, size_t size);
QUILLON_API char *soap_strdup(struct soap *, const char *text);
QUILLON_API void soap_dealloc(struct soap *, void *pointer);
QUILLON_API struct soap_clist *soap_link(struct soap *, void *object, int type, int size,
                                         void (*delete_callback)(struct soap_clist *));
QUILLON_API void soap_unlink(struct soap *, const void *pointer);
QUILLON_API void soap_delete(struct soap *, void *pointer);
QUILLON_API void soap_fcopy(struct soap *, int source_type, int target_type, void *target,
                            size_t index, const void *source, size_t size);

/* ------------------------------------------------------------------------
 * Blocks and the label buffer.
 * ------------------------------------------------------------------------ */
QUILLON_API int soap_new_block(struct soap *);
QUILLON_API void *soap_push_block(struct soap *, size_t size);
QUILLON_API void soap_pop_block(struct soap *);
QUILLON_API size_t soap_size_block(struct soap *, size_t size);
QUILLON_API char *soap_first_block(struct soap *);
QUILLON_API char *soap_next_block(struct soap *);
QUILLON_API size_t soap_block_size(struct soap *);
QUILLON_API void soap_end_block(struct soap *);
QUILLON_API char *soap_save_block(struct soap *, char *destination, int relocate);
QUILLON_API int soap_append_lab(struct soap *, const char *text, size_t count);
QUILLON_API int soap_store_lab(struct soap *, const char *text, size_t count);

/* ------------------------------------------------------------------------
 * Plugins.
 * ------------------------------------------------------------------------ */
typedef int (*soap_plugin_register_fn)(struct soap *, struct plugin_record *, void *argument);
QUILLON_API int soap_register_plugin_arg(struct soap *, soap_plugin_register_fn, void *argument);
QUILLON_API void *soap_lookup_plugin(struct soap *, const char *id);

/* ------------------------------------------------------------------------
 * WinInet transport (current revision only): a client context whose
 * requests go through the system's WinInet service. The plugin's data, found
 * with soap_lookup_plugin(ctx, WININET_PLUGIN_ID), lets the application
 * answer security and authentication problems in error_hook.
 * ------------------------------------------------------------------------ */
#define WININET_PLUGIN_ID "wininet-2.0"
/* Answers a WinInet error or an HTTP status 401/407 of a request:
 * 1 retry, 2 ask the system's dialog, anything else give up. */
typedef int (*soap_wininet_error_fn)(void *request, uint32_t code);
struct wininet_data {
    void *internet_handle;   /* root handle */
    void *connection_handle; /* connection of the current request, or null */
    int32_t connection_closed;
    uint32_t request_flags;  /* flags of every request opened */
    char *body;              /* the request body being collected */
    uint64_t body_expected;  /* length at which the body is complete; 0xFFFFFFFF unknown */
    uint64_t body_length;    /* bytes collected */
    int32_t chunk_header_next;
    soap_wininet_error_fn error_hook; /* null: the system's dialog */
};
QUILLON_API struct soap *soap_new_wininet(int input_mode, int output_mode);

/* ------------------------------------------------------------------------
 * Connection, TLS and cookie operations the lifecycle relies on.
 * ------------------------------------------------------------------------ */
QUILLON_API int soap_closesock(struct soap *);
QUILLON_API int soap_ssl_init(void);
QUILLON_API void soap_free_cookies(struct soap *);
QUILLON_API struct cookie_record *soap_copy_cookies(struct soap *destination,
                                                    const struct soap *source);
QUILLON_API int soap_clr_mime(struct soap *);

/* ------------------------------------------------------------------------
 * Server sockets and TLS set-up.
 * ------------------------------------------------------------------------ */
/* Flags of the TLS set-up operations. */
#define TLS_VERIFY_SERVER 1 /* a client verifies the server's certificate */
#define TLS_VERIFY_CLIENT 2 /* a server requires and verifies a client certificate */

/* Binds and listens (host null: every IPv4 interface; an IPv6 literal such
 * as "::" or "[::1]" serves IPv6, "::" IPv4 peers too). Returns the
 * listening socket or -1. */
QUILLON_API int soap_bind(struct soap *, const char *host, int port, int backlog);
/* Accepts one connection into conn_socket; returns it or -1. */
QUILLON_API int soap_accept(struct soap *);
/* 0 when the connection is usable, STATUS_EOF when not, STATUS_TCP_ERROR. */
QUILLON_API int soap_poll(struct soap *);
QUILLON_API int soap_ssl_server_context(struct soap *, unsigned short flags,
                                        const char *key_file, const char *key_password,
                                        const char *ca_file, const char *ca_path,
                                        const char *dh_file, const char *random_file,
                                        const char *session_id);
QUILLON_API int soap_ssl_client_context(struct soap *, unsigned short flags,
                                        const char *key_file, const char *key_password,
                                        const char *ca_file, const char *ca_path,
                                        const char *random_file);
/* The server side of the TLS handshake on conn_socket. */
QUILLON_API int soap_ssl_accept(struct soap *);
/* The fault text of an OpenSSL result on tls_connection (in message_buffer). */
QUILLON_API const char *soap_ssl_error(struct soap *, int result);

/* ---- Stream I/O ---- */

/* Output. Every byte the library writes goes through soap_send_raw, which
 * counts, buffers, stores or passes it on by the transfer kind of
 * active_mode. Each returns 0 or the failure status (also left in status). */
QUILLON_API int soap_send_raw(struct soap *, const char *bytes, size_t count);
/* A NUL-terminated text without its NUL; null sends nothing. */
QUILLON_API int soap_send(struct soap *, const char *text);
QUILLON_API int soap_send2(struct soap *, const char *text1, const char *text2);
QUILLON_API int soap_send3(struct soap *, const char *text1, const char *text2,
                           const char *text3);
/* Sends what waits in io_buffer and empties it. */
QUILLON_API int soap_flush(struct soap *);
/* Hands bytes to the last stage of the transfer kind (store, chunk, send). */
QUILLON_API int soap_flush_raw(struct soap *, const char *bytes, size_t count);
/* Frame the counting pass that measures a message into byte_count. */
QUILLON_API int soap_begin_count(struct soap *);
QUILLON_API int soap_end_count(struct soap *);
/* Frame a sent message; soap_begin_send returns 0, or STATUS_OUT_OF_MEMORY
 * when a stored message cannot get its block. */
QUILLON_API int soap_begin_send(struct soap *);
QUILLON_API int soap_end_send(struct soap *);

/* Input. soap_getchar gives the next byte (0..255) or -1 at the end of the
 * input or on a failure (system_error tells which). */
QUILLON_API int soap_getchar(struct soap *);
/* Refill io_buffer; 0, or non-zero at the end of input or on a failure. */
QUILLON_API int soap_recv(struct soap *);
QUILLON_API int soap_recv_raw(struct soap *);
/* One header line of at most size - 1 characters into buffer, folded lines
 * joined; 0, or -1 with status STATUS_EOF at the end of input. */
QUILLON_API int soap_getline(struct soap *, char *buffer, size_t size);
/* Makes the start tag just read count as not yet read. */
QUILLON_API void soap_revert(struct soap *);
/* Frame a received message. */
QUILLON_API int soap_begin_recv(struct soap *);
QUILLON_API int soap_end_recv(struct soap *);

/* Attachment and header steps the stream framing calls; the attachment and
 * HTTP layers define them. Each returns STATUS_OK or the failure status. */
QUILLON_API int soap_putdime(struct soap *);
QUILLON_API int soap_putmime(struct soap *);
QUILLON_API int soap_getdimehdr(struct soap *);
QUILLON_API int soap_getdime(struct soap *);
QUILLON_API int soap_getmimehdr(struct soap *);
QUILLON_API int soap_getmime(struct soap *);
/* ---- Attachments ----
 * MIME parts (SOAP with Attachments, MTOM/XOP) and DIME records, queued for
 * sending or read after the envelope. Texts given are copied into managed
 * memory; data is not copied. A streamed attachment's data is the
 * application's handle (see the *_send_open_hook and *_recv_open_hook
 * slots). */
/* MIME output on; boundary and start (root part id) may be null: the
 * boundary is then chosen, the start defaults to "<SOAP-ENV:Envelope>". */
QUILLON_API void soap_set_mime(struct soap *, const char *boundary, const char *start);
QUILLON_API int soap_set_mime_attachment(struct soap *, char *data, size_t size,
                                         int transfer_encoding, const char *content_type,
                                         const char *content_id, const char *content_location,
                                         const char *content_description);
QUILLON_API int soap_putmimehdr(struct soap *, struct attachment_record *);
/* Reads the content of the current part, then the next part's headers:
 * the part, or null at the end or on failure (status tells). */
QUILLON_API struct attachment_record *soap_get_mime_attachment(struct soap *, void *handle);
/* Parts are left unread by soap_end_recv and read one by one with
 * soap_check_mime_attachments (1 when one more part was read, else 0). */
QUILLON_API void soap_post_check_mime_attachments(struct soap *);
QUILLON_API int soap_check_mime_attachments(struct soap *);
QUILLON_API struct attachment_record *soap_next_multipart(struct attachment_record *);
/* 0 when the reference (href) names the part with this content id. */
QUILLON_API int soap_match_cid(struct soap *, const char *reference, const char *content_id);
/* Used by serializers in place of soap_element_id for binary data that may
 * go as an attachment: -1 when it wrote a reference. */
QUILLON_API int soap_attachment(struct soap *, const char *tag, int id, const void *object,
                                const struct array_record *array, const char *content_id,
                                const char *content_type, const char *options, int dimensions,
                                const char *type, int type_number);
/* Register the element just begun (its href, or its xop:Include child) as
 * waiting for an attachment that is read later. */
QUILLON_API int soap_dime_forward(struct soap *, unsigned char **data, int *size, char **id,
                                  char **type, char **options);
QUILLON_API int soap_xop_forward(struct soap *, unsigned char **data, int *size, char **id,
                                 char **type, char **options);
QUILLON_API int soap_set_dime(struct soap *);
QUILLON_API int soap_clr_dime(struct soap *);
QUILLON_API int soap_set_dime_attachment(struct soap *, char *data, size_t size,
                                         const char *content_type, const char *content_id,
                                         unsigned short option_type, const char *option);
/* A DIME options block in managed memory, null for a null option. */
QUILLON_API char *soap_dime_option(struct soap *, unsigned short option_type,
                                   const char *option);
QUILLON_API int soap_putdimehdr(struct soap *);

/* The decoded value of the attribute key in a header value, or null. */
QUILLON_API const char *soap_get_header_attribute(struct soap *, const char *value,
                                                  const char *key);

/* ---- Pointer and id tables ---- */
/* Output side: the pointer table finds shared and cyclic data. A lookup or
 * an entry answers the object's number (the N of id "_N"), 0 when none. */
QUILLON_API int soap_pointer_lookup(struct soap *, const void *address, int type,
                                    struct pointer_entry **entry);
QUILLON_API int soap_array_pointer_lookup(struct soap *, const void *address,
                                          const struct array_record *array, int dimensions,
                                          int type, struct pointer_entry **entry);
QUILLON_API int soap_pointer_enter(struct soap *, const void *address,
                                   const struct array_record *array, int dimensions, int type,
                                   struct pointer_entry **entry);
/* Marking pass: 0 first time (descend), 1 do not descend, 2 shared. */
QUILLON_API int soap_reference(struct soap *, const void *address, int type);
QUILLON_API int soap_array_reference(struct soap *, const void *address,
                                     const struct array_record *array, int dimensions, int type);
QUILLON_API void soap_embedded(struct soap *, const void *address, int type);
QUILLON_API int soap_embed(struct soap *, const void *address, const struct array_record *array,
                           int dimensions, const char *tag, int type);
QUILLON_API int soap_embedded_id(struct soap *, int id, const void *address, int type);
QUILLON_API int soap_is_embedded(struct soap *, struct pointer_entry *);
QUILLON_API int soap_is_single(struct soap *, struct pointer_entry *);
QUILLON_API void soap_set_embedded(struct soap *, struct pointer_entry *);

/* Input side: the id table joins ids, references and forward references. */
/* Creates an object for an id; may change *size. Null when it makes none. */
typedef void *(*soap_instantiate_fn)(struct soap *, int type, const char *type_name,
                                     const char *array_type, size_t *size);
QUILLON_API int soap_hash(const char *text); /* 0 .. SOAP_ID_TABLE_SIZE - 1 */
QUILLON_API struct id_entry *soap_lookup(struct soap *, const char *key);
QUILLON_API struct id_entry *soap_enter(struct soap *, const char *key);
QUILLON_API int soap_lookup_type(struct soap *, const char *key);
QUILLON_API void **soap_id_lookup(struct soap *, const char *key, void **location, int type,
                                  size_t size, unsigned int level);
QUILLON_API void *soap_id_forward(struct soap *, const char *key, void *place, size_t length,
                                  int source_type, int target_type, size_t size, unsigned int level,
                                  soap_fcopy_callback copy);
QUILLON_API void *soap_id_enter(struct soap *, const char *key, void *object, int type, size_t size,
                                unsigned int level, const char *type_name, const char *array_type,
                                soap_instantiate_fn instantiate);
/* Completes all forward references at the end of a message. */
QUILLON_API int soap_resolve(struct soap *);

/* ---- Encoded arrays ---- */
/* Dimension sizes, offsets and positions of SOAP-encoded arrays. Readers
 * return -1 for malformed, negative or too large sizes; texts are built in
 * the context's fixed buffers. */
#define SOAP_MAX_ARRAY_ELEMENTS 100000 /* product of the sizes of an array read */
QUILLON_API int soap_size(const int *sizes, int dimensions);
QUILLON_API int soap_getsize(const char *size_text, const char *offset_text, int *offset);
QUILLON_API int soap_getsizes(const char *size_text, int *sizes, int dimensions);
QUILLON_API int soap_getoffsets(const char *offset_text, const int *sizes, int *offsets,
                                int dimensions);
QUILLON_API char *soap_putsize(struct soap *, const char *type, int size);
QUILLON_API char *soap_putsizes(struct soap *, const char *type, const int *sizes, int dimensions);
QUILLON_API char *soap_putsizesoffsets(struct soap *, const char *type, const int *sizes,
                                       const int *offsets, int dimensions);
QUILLON_API char *soap_putoffset(struct soap *, int offset);
QUILLON_API char *soap_putoffsets(struct soap *, const int *offsets, int dimensions);
QUILLON_API int soap_match_array(struct soap *, const char *type);
QUILLON_API int soap_array_begin_out(struct soap *, const char *tag, int id, const char *type,
                                     const char *offset);

/* ---- Namespaces and tag matching ---- */
/* Installs a new namespace table and rebinds the bindings in scope to it. */
QUILLON_API int soap_set_namespaces(struct soap *, const struct namespace_entry *table);
/* Makes the working copy of the namespace table if there is none. */
QUILLON_API void soap_set_local_namespaces(struct soap *);
/* Pushes a prefix binding of the element being read: STATUS_OK,
 * STATUS_OUT_OF_MEMORY, or STATUS_SYNTAX_ERROR when a message declares more
 * prefixes in scope than the reader keeps (1024). A declaration that binds a
 * prefix to the namespace it has already is not pushed again. */
QUILLON_API int soap_push_namespace(struct soap *, const char *prefix, const char *uri);
/* Drops the bindings that went out of scope at the current depth. */
QUILLON_API void soap_pop_namespace(struct soap *);
/* 0, STATUS_SYNTAX_ERROR (undeclared prefix) or STATUS_NAMESPACE_MISMATCH;
 * does not set status. */
QUILLON_API int soap_match_namespace(struct soap *, const char *input_tag, const char *expected_tag,
                                     int32_t input_prefix_length, int32_t expected_prefix_length);
/* 0 when the input tag matches the expected one, else STATUS_TAG_MISMATCH. */
QUILLON_API int soap_match_tag(struct soap *, const char *input_tag, const char *expected_tag);
/* The namespace URI bound to the tag's prefix, or null. */
QUILLON_API const char *soap_current_namespace(struct soap *, const char *tag);
/* 0 when text matches pattern ('-' any one character, '*' any run, A-Z
 * without case; the text ends at NUL or '"'). */
QUILLON_API int soap_tag_cmp(const char *text, const char *pattern);
/* The position of word in a list of words separated by single spaces. */
QUILLON_API const char *soap_strsearch(const char *list, const char *word);

/* ---- XML reading ---- */
/* Lexer values: a character, a TOKEN_* or a reference (REFERENCE_FLAG set). */
QUILLON_API int32_t soap_get(struct soap *);
QUILLON_API int32_t soap_getutf8(struct soap *);
/* Code maps. */
QUILLON_API const struct code_map *soap_code(const struct code_map *map, const char *name);
QUILLON_API int32_t soap_code_int(const struct code_map *map, const char *name, int32_t other);
QUILLON_API const char *soap_code_str(const struct code_map *map, int32_t code);
QUILLON_API int32_t soap_code_bits(const struct code_map *map, const char *list);
QUILLON_API const char *soap_code_list(struct soap *, const struct code_map *map, int32_t bits);
/* Elements and attributes. */
QUILLON_API int soap_peek_element(struct soap *);
QUILLON_API int soap_element_begin_in(struct soap *, const char *tag, int nillable,
                                      const char *type);
QUILLON_API int soap_element_end_in(struct soap *, const char *tag);
/* requirement: 0 optional, 1 required, 2 prohibited. */
QUILLON_API const char *soap_attr_value(struct soap *, const char *name, int requirement);
QUILLON_API int soap_set_attr(struct soap *, const char *name, const char *value);
QUILLON_API void soap_clr_attr(struct soap *);
/* Element text: trimmed, at most 1023 characters, in scratch_buffer. */
QUILLON_API const char *soap_value(struct soap *);
/* mode: 0 XML, 1 text, 2 qualified name; minimum/maximum -1 for none. */
QUILLON_API char *soap_string_in(struct soap *, int mode, int32_t minimum, int32_t maximum);
QUILLON_API wchar_t *soap_wstring_in(struct soap *, int mode, int32_t minimum, int32_t maximum);
QUILLON_API char **soap_inliteral(struct soap *, const char *tag, char **slot);
QUILLON_API wchar_t **soap_inwliteral(struct soap *, const char *tag, wchar_t **slot);
/* Puts the element just begun back as pending. */
QUILLON_API void soap_retry(struct soap *);
/* Skips count raw bytes: 0 or STATUS_EOF. */
QUILLON_API int soap_move(struct soap *, int32_t count);
/* Bytes of the message consumed so far. */
QUILLON_API uint64_t soap_tell(struct soap *);
/* Reads "[i,j,...]" into at most SOAP_MAX_POSITIONS positions: the count,
 * or -1 for an empty text. */
QUILLON_API int soap_getposition(const char *text, int32_t *positions);

/* ---- XML writing ---- */
/* Each returns STATUS_OK or the failure status (also left in status). A tag
 * beginning with '-' stands for no element: nothing is written for it. */
QUILLON_API int soap_element(struct soap *, const char *tag, int id, const char *type);
QUILLON_API int soap_element_start_end_out(struct soap *, const char *tag);
QUILLON_API int soap_element_begin_out(struct soap *, const char *tag, int id, const char *type);
QUILLON_API int soap_element_end_out(struct soap *, const char *tag);
QUILLON_API int soap_attribute(struct soap *, const char *name, const char *value);
QUILLON_API int soap_element_href(struct soap *, const char *tag, int id, const char *name,
                                  const char *value);
QUILLON_API int soap_element_ref(struct soap *, const char *tag, int id, int target);
/* The id to give a pointed-to element, 0 for none, -1 when it was written
 * completely already (as nil or as a reference). */
QUILLON_API int soap_element_id(struct soap *, const char *tag, int id, const void *address,
                                const struct array_record *array, int dimensions, const char *type,
                                int type_number);
QUILLON_API int soap_element_null(struct soap *, const char *tag, int id, const char *type);
/* Writes the element as nil (an empty element with xsi:nil="true") in every
 * style, literal included: for a null value of an element the schema makes
 * nillable. soap_element_null decides by the style instead. */
QUILLON_API int soap_element_nil(struct soap *, const char *tag, int id, const char *type);
QUILLON_API int soap_element_result(struct soap *, const char *tag);
/* attribute: 0 for element content, 1 for an attribute value. */
QUILLON_API int soap_string_out(struct soap *, const char *text, int attribute);
QUILLON_API int soap_wstring_out(struct soap *, const wchar_t *text, int attribute);
QUILLON_API int soap_pututf8(struct soap *, uint32_t code_point);
QUILLON_API int soap_outliteral(struct soap *, const char *tag, char *const *text,
                                const char *type);
QUILLON_API int soap_outwliteral(struct soap *, const char *tag, wchar_t *const *text,
                                 const char *type);

/* ---- Value conversion ---- */
/* Text to value: STATUS_TYPE_MISMATCH for a text that is not a value. */
QUILLON_API int soap_s2byte(struct soap *, const char *text, int8_t *value);
QUILLON_API int soap_s2short(struct soap *, const char *text, int16_t *value);
QUILLON_API int soap_s2int(struct soap *, const char *text, int32_t *value);
QUILLON_API int soap_s2long(struct soap *, const char *text, int32_t *value);
QUILLON_API int soap_s2LONG64(struct soap *, const char *text, int64_t *value);
QUILLON_API int soap_s2unsignedByte(struct soap *, const char *text, uint8_t *value);
QUILLON_API int soap_s2unsignedShort(struct soap *, const char *text, uint16_t *value);
QUILLON_API int soap_s2unsignedInt(struct soap *, const char *text, uint32_t *value);
QUILLON_API int soap_s2unsignedLong(struct soap *, const char *text, uint32_t *value);
QUILLON_API int soap_s2ULONG64(struct soap *, const char *text, uint64_t *value);
QUILLON_API int soap_s2float(struct soap *, const char *text, float *value);
QUILLON_API int soap_s2double(struct soap *, const char *text, double *value);
QUILLON_API int soap_s2string(struct soap *, const char *text, char **value);
QUILLON_API int soap_s2wchar(struct soap *, const char *text, wchar_t **value);
QUILLON_API int soap_s2QName(struct soap *, const char *text, char **value);

/* Value to text: in scratch_buffer until the next conversion (wide texts and
 * QNames that need a new prefix in managed memory). */
QUILLON_API const char *soap_byte2s(struct soap *, int8_t value);
QUILLON_API const char *soap_short2s(struct soap *, int16_t value);
QUILLON_API const char *soap_int2s(struct soap *, int32_t value);
QUILLON_API const char *soap_long2s(struct soap *, int32_t value);
QUILLON_API const char *soap_LONG642s(struct soap *, int64_t value);
QUILLON_API const char *soap_unsignedByte2s(struct soap *, uint8_t value);
QUILLON_API const char *soap_unsignedShort2s(struct soap *, uint16_t value);
QUILLON_API const char *soap_unsignedInt2s(struct soap *, uint32_t value);
QUILLON_API const char *soap_unsignedLong2s(struct soap *, uint32_t value);
QUILLON_API const char *soap_ULONG642s(struct soap *, uint64_t value);
QUILLON_API const char *soap_float2s(struct soap *, float value);
QUILLON_API const char *soap_double2s(struct soap *, double value);
QUILLON_API char *soap_wchar2s(struct soap *, const wchar_t *text);
QUILLON_API const char *soap_QName2s(struct soap *, const char *text);

/* Whole elements: the reader returns the variable (allocated in managed
 * memory when null is given) or null; the writer returns a status. */
QUILLON_API int8_t *soap_inbyte(struct soap *, const char *tag, int8_t *value, const char *type,
                                int type_id);
QUILLON_API int16_t *soap_inshort(struct soap *, const char *tag, int16_t *value,
                                  const char *type, int type_id);
QUILLON_API int32_t *soap_inint(struct soap *, const char *tag, int32_t *value, const char *type,
                                int type_id);
QUILLON_API int32_t *soap_inlong(struct soap *, const char *tag, int32_t *value,
                                 const char *type, int type_id);
QUILLON_API int64_t *soap_inLONG64(struct soap *, const char *tag, int64_t *value,
                                   const char *type, int type_id);
QUILLON_API uint8_t *soap_inunsignedByte(struct soap *, const char *tag, uint8_t *value,
                                         const char *type, int type_id);
QUILLON_API uint16_t *soap_inunsignedShort(struct soap *, const char *tag, uint16_t *value,
                                           const char *type, int type_id);
QUILLON_API uint32_t *soap_inunsignedInt(struct soap *, const char *tag, uint32_t *value,
                                         const char *type, int type_id);
QUILLON_API uint32_t *soap_inunsignedLong(struct soap *, const char *tag, uint32_t *value,
                                          const char *type, int type_id);
QUILLON_API uint64_t *soap_inULONG64(struct soap *, const char *tag, uint64_t *value,
                                     const char *type, int type_id);
QUILLON_API float *soap_infloat(struct soap *, const char *tag, float *value, const char *type,
                                int type_id);
QUILLON_API double *soap_indouble(struct soap *, const char *tag, double *value,
                                  const char *type, int type_id);
QUILLON_API char **soap_instring(struct soap *, const char *tag, char **value, const char *type,
                                 int type_id, int text_mode, int32_t min_length,
                                 int32_t max_length);
QUILLON_API wchar_t **soap_inwstring(struct soap *, const char *tag, wchar_t **value,
                                     const char *type, int type_id, int32_t min_length,
                                     int32_t max_length);

QUILLON_API int soap_outbyte(struct soap *, const char *tag, int id, const int8_t *value,
                             const char *type, int type_id);
QUILLON_API int soap_outshort(struct soap *, const char *tag, int id, const int16_t *value,
                              const char *type, int type_id);
QUILLON_API int soap_outint(struct soap *, const char *tag, int id, const int32_t *value,
                            const char *type, int type_id);
QUILLON_API int soap_outlong(struct soap *, const char *tag, int id, const int32_t *value,
                             const char *type, int type_id);
QUILLON_API int soap_outLONG64(struct soap *, const char *tag, int id, const int64_t *value,
                               const char *type, int type_id);
QUILLON_API int soap_outunsignedByte(struct soap *, const char *tag, int id,
                                     const uint8_t *value, const char *type, int type_id);
QUILLON_API int soap_outunsignedShort(struct soap *, const char *tag, int id,
                                      const uint16_t *value, const char *type, int type_id);
QUILLON_API int soap_outunsignedInt(struct soap *, const char *tag, int id,
                                    const uint32_t *value, const char *type, int type_id);
QUILLON_API int soap_outunsignedLong(struct soap *, const char *tag, int id,
                                     const uint32_t *value, const char *type, int type_id);
QUILLON_API int soap_outULONG64(struct soap *, const char *tag, int id, const uint64_t *value,
                                const char *type, int type_id);
QUILLON_API int soap_outfloat(struct soap *, const char *tag, int id, const float *value,
                              const char *type, int type_id);
QUILLON_API int soap_outdouble(struct soap *, const char *tag, int id, const double *value,
                               const char *type, int type_id);
QUILLON_API int soap_outstring(struct soap *, const char *tag, int id, char *const *value,
                               const char *type, int type_id);
QUILLON_API int soap_outwstring(struct soap *, const char *tag, int id, wchar_t *const *value,
                                const char *type, int type_id);
QUILLON_API void soap_check_result(struct soap *, const char *tag);

/* Date-time: seconds since 1970-01-01T00:00:00 UTC. */
QUILLON_API const char *soap_dateTime2s(struct soap *, int64_t value);
QUILLON_API int soap_s2dateTime(struct soap *, const char *text, int64_t *value);
QUILLON_API int64_t *soap_indateTime(struct soap *, const char *tag, int64_t *value,
                                     const char *type, int type_id);
QUILLON_API int soap_outdateTime(struct soap *, const char *tag, int id, const int64_t *value,
                                 const char *type, int type_id);

/* Binary data as base64 and hex: whole texts (in the given buffer, or in
 * managed memory for a null buffer) and streamed element content. */
QUILLON_API char *soap_s2base64(struct soap *, const unsigned char *bytes, char *buffer,
                                int length);
QUILLON_API const char *soap_base642s(struct soap *, const char *text, char *buffer,
                                      uint64_t buffer_size, int *length);
QUILLON_API char *soap_s2hex(struct soap *, const unsigned char *bytes, char *buffer,
                             int length);
QUILLON_API const char *soap_hex2s(struct soap *, const char *text, char *buffer,
                                   uint64_t buffer_size, int *length);
QUILLON_API int soap_putbase64(struct soap *, const unsigned char *bytes, int length);
QUILLON_API int soap_puthex(struct soap *, const unsigned char *bytes, int length);
QUILLON_API unsigned char *soap_getbase64(struct soap *, int *length);
QUILLON_API unsigned char *soap_gethex(struct soap *, int *length);

/* Schema types peers use most, as whole elements in the family of the
 * number elements above. xsd:boolean: "true", "false", "1" or "0" (with
 * surrounding white space) read, "true" or "false" written. */
QUILLON_API int soap_s2boolean(struct soap *, const char *text, bool *value);
QUILLON_API const char *soap_boolean2s(struct soap *, bool value);
QUILLON_API bool *soap_inboolean(struct soap *, const char *tag, bool *value, const char *type,
                                 int type_id);
QUILLON_API int soap_outboolean(struct soap *, const char *tag, int id, const bool *value,
                                const char *type, int type_id);
/* xsd:decimal kept as its text, of any length and precision: an optional
 * sign, digits and an optional fraction, at least one digit. The reader
 * gives the text without its surrounding white space (null for nil); the
 * writer refuses a text that is no decimal with STATUS_TYPE_MISMATCH and
 * writes a null text as soap_element_null does. soap_s2decimal checks a
 * text and copies it into managed memory. */
QUILLON_API int soap_s2decimal(struct soap *, const char *text, char **value);
QUILLON_API char **soap_indecimal(struct soap *, const char *tag, char **value, const char *type,
                                  int type_id);
QUILLON_API int soap_outdecimal(struct soap *, const char *tag, int id, char *const *value,
                                const char *type, int type_id);
/* xsd:base64Binary and xsd:hexBinary elements: the bytes (in managed memory
 * when read) and their count. A nil element reads as a null __ptr; a null
 * __ptr is written as soap_element_null does. */
struct binary_data {
    unsigned char *__ptr;
    int __size;
};
QUILLON_API struct binary_data *soap_inbase64Binary(struct soap *, const char *tag,
                                                    struct binary_data *value, const char *type,
                                                    int type_id);
QUILLON_API int soap_outbase64Binary(struct soap *, const char *tag, int id,
                                     const struct binary_data *value, const char *type,
                                     int type_id);
QUILLON_API struct binary_data *soap_inhexBinary(struct soap *, const char *tag,
                                                 struct binary_data *value, const char *type,
                                                 int type_id);
QUILLON_API int soap_outhexBinary(struct soap *, const char *tag, int id,
                                  const struct binary_data *value, const char *type, int type_id);

/* ---- Envelope and faults ---- */
/* The Envelope/Header/Body frame. Sending order: soap_serializeheader and the
 * payload's serialize step; the counting pass; soap_response (server) or the
 * request header (client); soap_envelope_begin_out, soap_putheader,
 * soap_body_begin_out, the payload, soap_body_end_out, soap_envelope_end_out,
 * soap_end_send. Receiving order: soap_begin_recv, soap_envelope_begin_in,
 * soap_recv_header, soap_body_begin_in, the payload, soap_body_end_in,
 * soap_envelope_end_in, soap_end_recv. Each returns a status. */
QUILLON_API int soap_envelope_begin_out(struct soap *);
QUILLON_API int soap_envelope_end_out(struct soap *);
/* Recognises the SOAP version; any failure to read the envelope start is
 * STATUS_VERSION_MISMATCH. */
QUILLON_API int soap_envelope_begin_in(struct soap *);
QUILLON_API int soap_envelope_end_in(struct soap *);
QUILLON_API int soap_body_begin_out(struct soap *);
QUILLON_API int soap_body_end_out(struct soap *);
QUILLON_API int soap_body_begin_in(struct soap *);
QUILLON_API int soap_body_end_in(struct soap *);
/* Writes header_record when set; always STATUS_OK (a write failure stays in
 * status). */
QUILLON_API int soap_putheader(struct soap *);
/* Reads a header into header_record: 1 when none was read, 0 when one was. */
QUILLON_API int soap_getheader(struct soap *);
/* Reads the header, accepting its absence; runs header_done_hook. */
QUILLON_API int soap_recv_header(struct soap *);
QUILLON_API void soap_serializeheader(struct soap *);
/* Begins a server answer; code is 0, ANSWER_HTML, ANSWER_FILE or an HTTP
 * status or status code. */
QUILLON_API int soap_response(struct soap *, int code);

/* ---- HTTP ---- */
/* Splits url into endpoint_text, url_host, url_port and url_path. */
QUILLON_API void soap_set_endpoint(struct soap *, const char *url);
/* Connects (reusing a kept-alive connection to the same host and port) and
 * writes the request header; COMMAND_POST leaves the message to the caller
 * (ended by soap_end_send), any other command ends the request here. */
QUILLON_API int soap_connect(struct soap *, const char *url, const char *action);
QUILLON_API int soap_connect_command(struct soap *, int command, const char *url,
                                     const char *action);
/* Writes "Content-Type", then "Transfer-Encoding" or "Content-Length", then
 * "Connection"; code is 0, ANSWER_HTML, ANSWER_FILE or an HTTP status. */
QUILLON_API int soap_puthttphdr(struct soap *, int code, size_t count);
/* A server answer without body (202 for "accepted"). */
QUILLON_API int soap_send_empty_response(struct soap *, int code);
/* A client accepts an answer without body. */
QUILLON_API int soap_recv_empty_response(struct soap *);
/* Decode one attribute name or value of a header value into buffer; both
 * return where decoding stopped in text. */
QUILLON_API const char *soap_decode_key(char *buffer, size_t capacity, const char *text);
QUILLON_API const char *soap_decode_val(char *buffer, size_t capacity, const char *text);

/* ---- Cookies ---- */
/* A null domain or path stands for cookie_domain or cookie_path. */
QUILLON_API struct cookie_record *soap_cookie(struct soap *, const char *name,
                                              const char *domain, const char *path);
/* Creates or changes a cookie; null when no path is known or the store is
 * full (cookie_limit cookies). */
QUILLON_API struct cookie_record *soap_set_cookie(struct soap *, const char *name,
                                                  const char *value, const char *domain,
                                                  const char *path);
QUILLON_API void soap_clr_cookie(struct soap *, const char *name, const char *domain,
                                 const char *path);
QUILLON_API char *soap_cookie_value(struct soap *, const char *name, const char *domain,
                                    const char *path);
/* The value only when the cookie came from the peer or the environment. */
QUILLON_API char *soap_env_cookie_value(struct soap *, const char *name, const char *domain,
                                        const char *path);
/* expires_at of the cookie, -1 when there is none. */
QUILLON_API int64_t soap_cookie_expire(struct soap *, const char *name, const char *domain,
                                       const char *path);
/* 0, or -1 when there is no such cookie. */
QUILLON_API int soap_set_cookie_expire(struct soap *, const char *name, int32_t max_age,
                                       const char *domain, const char *path);
QUILLON_API int soap_set_cookie_session(struct soap *, const char *name, const char *domain,
                                        const char *path);
QUILLON_API int soap_clr_cookie_session(struct soap *, const char *name, const char *domain,
                                        const char *path);
/* Escapes a cookie name or value into buffer; the count written. */
QUILLON_API size_t soap_encode_cookie(const char *text, char *buffer, size_t capacity);
/* "Set-Cookie" headers of a server answer; "Cookie" headers of a request. */
QUILLON_API int soap_putsetcookies(struct soap *);
QUILLON_API int soap_putcookies(struct soap *, const char *host, const char *path, int secure);
/* Stores the cookies of a "Cookie" or "Set-Cookie" header value. */
QUILLON_API void soap_getcookies(struct soap *, const char *value);
/* Stores the cookies of "HTTP_COOKIE"; -1 when it is not set. */
QUILLON_API int soap_getenv_cookies(struct soap *);

/* Fault setters. The error forms keep the texts without copying (the caller
 * keeps them alive) and return the status given; the fault forms copy them
 * into managed memory and return STATUS_FAULT. */
QUILLON_API int soap_set_sender_error(struct soap *, const char *string, const char *detail,
                                      int status);
QUILLON_API int soap_set_receiver_error(struct soap *, const char *string, const char *detail,
                                        int status);
QUILLON_API int soap_sender_fault_subcode(struct soap *, const char *subcode, const char *string,
                                          const char *detail);
QUILLON_API int soap_receiver_fault_subcode(struct soap *, const char *subcode, const char *string,
                                            const char *detail);
QUILLON_API int soap_sender_fault(struct soap *, const char *string, const char *detail);
QUILLON_API int soap_receiver_fault(struct soap *, const char *string, const char *detail);
/* RPC faults of a server: the procedure asked for does not exist, or its
 * arguments cannot be read. SOAP 1.2: a Sender fault with the subcode
 * rpc:ProcedureNotPresent or rpc:BadArguments; SOAP 1.1: a Client fault.
 * A null string gives a default text; texts are copied; STATUS_FAULT. */
QUILLON_API int soap_procedure_not_present_fault(struct soap *, const char *string,
                                                 const char *detail);
QUILLON_API int soap_bad_arguments_fault(struct soap *, const char *string, const char *detail);
/* Server: sends the fault of the context as the answer, then closes or keeps
 * the connection. Returns the status the fault was sent for. */
QUILLON_API int soap_send_fault(struct soap *);
/* Client: reads a fault body and turns its code into a status. */
QUILLON_API int soap_recv_fault(struct soap *);
QUILLON_API void soap_print_fault(struct soap *, FILE *);
/* Prints the input around the place where reading stopped. */
QUILLON_API void soap_print_fault_location(struct soap *, FILE *);

/* ---- Envelope records and dispatch ---- */
/* One family of operations per type, in the form an application's own
 * serializers take: soap_default_X sets defaults, soap_serialize_X marks
 * shared data, soap_out_X / soap_in_X write and read one element, soap_put_X
 * / soap_get_X add the independent elements around a top-level value, and
 * the records also have soap_new_X, soap_instantiate_X, soap_delete_X and
 * soap_copy_X. */
QUILLON_API void soap_default_byte(struct soap *, int8_t *);
QUILLON_API int soap_out_byte(struct soap *, const char *tag, int id, const int8_t *,
                              const char *type);
QUILLON_API int soap_put_byte(struct soap *, const int8_t *, const char *tag, const char *type);
QUILLON_API int8_t *soap_in_byte(struct soap *, const char *tag, int8_t *, const char *type);
QUILLON_API int8_t *soap_get_byte(struct soap *, int8_t *, const char *tag, const char *type);

QUILLON_API void soap_default_int(struct soap *, int32_t *);
QUILLON_API int soap_out_int(struct soap *, const char *tag, int id, const int32_t *,
                             const char *type);
QUILLON_API int soap_put_int(struct soap *, const int32_t *, const char *tag, const char *type);
QUILLON_API int32_t *soap_in_int(struct soap *, const char *tag, int32_t *, const char *type);
QUILLON_API int32_t *soap_get_int(struct soap *, int32_t *, const char *tag, const char *type);

QUILLON_API void soap_default_string(struct soap *, char **);
QUILLON_API void soap_serialize_string(struct soap *, char *const *);
QUILLON_API int soap_out_string(struct soap *, const char *tag, int id, char *const *,
                                const char *type);
QUILLON_API int soap_put_string(struct soap *, char *const *, const char *tag, const char *type);
QUILLON_API char **soap_in_string(struct soap *, const char *tag, char **, const char *type);
QUILLON_API char **soap_get_string(struct soap *, char **, const char *tag, const char *type);

QUILLON_API void soap_default__QName(struct soap *, char **);
QUILLON_API void soap_serialize__QName(struct soap *, char *const *);
QUILLON_API int soap_out__QName(struct soap *, const char *tag, int id, char *const *,
                                const char *type);
QUILLON_API int soap_put__QName(struct soap *, char *const *, const char *tag, const char *type);
QUILLON_API char **soap_in__QName(struct soap *, const char *tag, char **, const char *type);
QUILLON_API char **soap_get__QName(struct soap *, char **, const char *tag, const char *type);

/* The record families. soap_instantiate_X makes one record (n < 0) or an
 * array of n with operator new, owned by the context until soap_delete or
 * soap_end; soap_copy_X copies member by member. */
QUILLON_API void soap_default_SOAP_ENV__Header(struct soap *, struct SOAP_ENV__Header *);
QUILLON_API void soap_serialize_SOAP_ENV__Header(struct soap *, const struct SOAP_ENV__Header *);
QUILLON_API int soap_out_SOAP_ENV__Header(struct soap *, const char *tag, int id,
                                          const struct SOAP_ENV__Header *, const char *type);
QUILLON_API int soap_put_SOAP_ENV__Header(struct soap *, const struct SOAP_ENV__Header *,
                                          const char *tag, const char *type);
QUILLON_API struct SOAP_ENV__Header *soap_in_SOAP_ENV__Header(struct soap *, const char *tag,
                                                              struct SOAP_ENV__Header *,
                                                              const char *type);
QUILLON_API struct SOAP_ENV__Header *soap_get_SOAP_ENV__Header(struct soap *,
                                                               struct SOAP_ENV__Header *,
                                                               const char *tag, const char *type);
QUILLON_API struct SOAP_ENV__Header *soap_new_SOAP_ENV__Header(struct soap *, int n);
QUILLON_API struct SOAP_ENV__Header *soap_instantiate_SOAP_ENV__Header(struct soap *, int n,
                                                                       const char *type,
                                                                       const char *array_type,
                                                                       size_t *size);
QUILLON_API void soap_delete_SOAP_ENV__Header(struct soap *, struct SOAP_ENV__Header *);
QUILLON_API void soap_copy_SOAP_ENV__Header(struct soap *, int source_type, int target_type,
                                            void *destination, size_t destination_size,
                                            const void *source, size_t source_size);
QUILLON_API void soap_default_SOAP_ENV__Code(struct soap *, struct SOAP_ENV__Code *);
QUILLON_API void soap_serialize_SOAP_ENV__Code(struct soap *, const struct SOAP_ENV__Code *);
QUILLON_API int soap_out_SOAP_ENV__Code(struct soap *, const char *tag, int id,
                                        const struct SOAP_ENV__Code *, const char *type);
QUILLON_API int soap_put_SOAP_ENV__Code(struct soap *, const struct SOAP_ENV__Code *,
                                        const char *tag, const char *type);
QUILLON_API struct SOAP_ENV__Code *soap_in_SOAP_ENV__Code(struct soap *, const char *tag,
                                                          struct SOAP_ENV__Code *,
                                                          const char *type);
QUILLON_API struct SOAP_ENV__Code *soap_get_SOAP_ENV__Code(struct soap *, struct SOAP_ENV__Code *,
                                                           const char *tag, const char *type);
QUILLON_API struct SOAP_ENV__Code *soap_new_SOAP_ENV__Code(struct soap *, int n);
QUILLON_API struct SOAP_ENV__Code *soap_instantiate_SOAP_ENV__Code(struct soap *, int n,
                                                                   const char *type,
                                                                   const char *array_type,
                                                                   size_t *size);
QUILLON_API void soap_delete_SOAP_ENV__Code(struct soap *, struct SOAP_ENV__Code *);
QUILLON_API void soap_copy_SOAP_ENV__Code(struct soap *, int source_type, int target_type,
                                          void *destination, size_t destination_size,
                                          const void *source, size_t source_size);
QUILLON_API void soap_default_SOAP_ENV__Detail(struct soap *, struct SOAP_ENV__Detail *);
QUILLON_API void soap_serialize_SOAP_ENV__Detail(struct soap *, const struct SOAP_ENV__Detail *);
QUILLON_API int soap_out_SOAP_ENV__Detail(struct soap *, const char *tag, int id,
                                          const struct SOAP_ENV__Detail *, const char *type);
QUILLON_API int soap_put_SOAP_ENV__Detail(struct soap *, const struct SOAP_ENV__Detail *,
                                          const char *tag, const char *type);
QUILLON_API struct SOAP_ENV__Detail *soap_in_SOAP_ENV__Detail(struct soap *, const char *tag,
                                                              struct SOAP_ENV__Detail *,
                                                              const char *type);
QUILLON_API struct SOAP_ENV__Detail *soap_get_SOAP_ENV__Detail(struct soap *,
                                                               struct SOAP_ENV__Detail *,
                                                               const char *tag, const char *type);
QUILLON_API struct SOAP_ENV__Detail *soap_new_SOAP_ENV__Detail(struct soap *, int n);
QUILLON_API struct SOAP_ENV__Detail *soap_instantiate_SOAP_ENV__Detail(struct soap *, int n,
                                                                       const char *type,
                                                                       const char *array_type,
                                                                       size_t *size);
QUILLON_API void soap_delete_SOAP_ENV__Detail(struct soap *, struct SOAP_ENV__Detail *);
QUILLON_API void soap_copy_SOAP_ENV__Detail(struct soap *, int source_type, int target_type,
                                            void *destination, size_t destination_size,
                                            const void *source, size_t source_size);
QUILLON_API void soap_default_SOAP_ENV__Reason(struct soap *, struct SOAP_ENV__Reason *);
QUILLON_API void soap_serialize_SOAP_ENV__Reason(struct soap *, const struct SOAP_ENV__Reason *);
QUILLON_API int soap_out_SOAP_ENV__Reason(struct soap *, const char *tag, int id,
                                          const struct SOAP_ENV__Reason *, const char *type);
QUILLON_API int soap_put_SOAP_ENV__Reason(struct soap *, const struct SOAP_ENV__Reason *,
                                          const char *tag, const char *type);
QUILLON_API struct SOAP_ENV__Reason *soap_in_SOAP_ENV__Reason(struct soap *, const char *tag,
                                                              struct SOAP_ENV__Reason *,
                                                              const char *type);
QUILLON_API struct SOAP_ENV__Reason *soap_get_SOAP_ENV__Reason(struct soap *,
                                                               struct SOAP_ENV__Reason *,
                                                               const char *tag, const char *type);
QUILLON_API struct SOAP_ENV__Reason *soap_new_SOAP_ENV__Reason(struct soap *, int n);
QUILLON_API struct SOAP_ENV__Reason *soap_instantiate_SOAP_ENV__Reason(struct soap *, int n,
                                                                       const char *type,
                                                                       const char *array_type,
                                                                       size_t *size);
QUILLON_API void soap_delete_SOAP_ENV__Reason(struct soap *, struct SOAP_ENV__Reason *);
QUILLON_API void soap_copy_SOAP_ENV__Reason(struct soap *, int source_type, int target_type,
                                            void *destination, size_t destination_size,
                                            const void *source, size_t source_size);
QUILLON_API void soap_default_SOAP_ENV__Fault(struct soap *, struct SOAP_ENV__Fault *);
QUILLON_API void soap_serialize_SOAP_ENV__Fault(struct soap *, const struct SOAP_ENV__Fault *);
QUILLON_API int soap_out_SOAP_ENV__Fault(struct soap *, const char *tag, int id,
                                         const struct SOAP_ENV__Fault *, const char *type);
QUILLON_API int soap_put_SOAP_ENV__Fault(struct soap *, const struct SOAP_ENV__Fault *,
                                         const char *tag, const char *type);
QUILLON_API struct SOAP_ENV__Fault *soap_in_SOAP_ENV__Fault(struct soap *, const char *tag,
                                                            struct SOAP_ENV__Fault *,
                                                            const char *type);
QUILLON_API struct SOAP_ENV__Fault *soap_get_SOAP_ENV__Fault(struct soap *,
                                                             struct SOAP_ENV__Fault *,
                                                             const char *tag, const char *type);
QUILLON_API struct SOAP_ENV__Fault *soap_new_SOAP_ENV__Fault(struct soap *, int n);
QUILLON_API struct SOAP_ENV__Fault *soap_instantiate_SOAP_ENV__Fault(struct soap *, int n,
                                                                     const char *type,
                                                                     const char *array_type,
                                                                     size_t *size);
QUILLON_API void soap_delete_SOAP_ENV__Fault(struct soap *, struct SOAP_ENV__Fault *);
QUILLON_API void soap_copy_SOAP_ENV__Fault(struct soap *, int source_type, int target_type,
                                           void *destination, size_t destination_size,
                                           const void *source, size_t source_size);
QUILLON_API void soap_serialize_PointerToSOAP_ENV__Code(struct soap *,
                                                        struct SOAP_ENV__Code *const *);
QUILLON_API int soap_out_PointerToSOAP_ENV__Code(struct soap *, const char *tag, int id,
                                                 struct SOAP_ENV__Code *const *, const char *type);
QUILLON_API int soap_put_PointerToSOAP_ENV__Code(struct soap *, struct SOAP_ENV__Code *const *,
                                                 const char *tag, const char *type);
QUILLON_API struct SOAP_ENV__Code **soap_in_PointerToSOAP_ENV__Code(struct soap *, const char *tag,
                                                                    struct SOAP_ENV__Code **,
                                                                    const char *type);
QUILLON_API struct SOAP_ENV__Code **soap_get_PointerToSOAP_ENV__Code(struct soap *,
                                                                     struct SOAP_ENV__Code **,
                                                                     const char *tag,
                                                                     const char *type);
QUILLON_API void soap_serialize_PointerToSOAP_ENV__Detail(struct soap *,
                                                          struct SOAP_ENV__Detail *const *);
QUILLON_API int soap_out_PointerToSOAP_ENV__Detail(struct soap *, const char *tag, int id,
                                                   struct SOAP_ENV__Detail *const *,
                                                   const char *type);
QUILLON_API int soap_put_PointerToSOAP_ENV__Detail(struct soap *, struct SOAP_ENV__Detail *const *,
                                                   const char *tag, const char *type);
QUILLON_API struct SOAP_ENV__Detail **soap_in_PointerToSOAP_ENV__Detail(struct soap *,
                                                                        const char *tag,
                                                                        struct SOAP_ENV__Detail **,
                                                                        const char *type);
QUILLON_API struct SOAP_ENV__Detail **soap_get_PointerToSOAP_ENV__Detail(struct soap *,
                                                                         struct SOAP_ENV__Detail **,
                                                                         const char *tag,
                                                                         const char *type);
QUILLON_API void soap_serialize_PointerToSOAP_ENV__Reason(struct soap *,
                                                          struct SOAP_ENV__Reason *const *);
QUILLON_API int soap_out_PointerToSOAP_ENV__Reason(struct soap *, const char *tag, int id,
                                                   struct SOAP_ENV__Reason *const *,
                                                   const char *type);
QUILLON_API int soap_put_PointerToSOAP_ENV__Reason(struct soap *, struct SOAP_ENV__Reason *const *,
                                                   const char *tag, const char *type);
QUILLON_API struct SOAP_ENV__Reason **soap_in_PointerToSOAP_ENV__Reason(struct soap *,
                                                                        const char *tag,
                                                                        struct SOAP_ENV__Reason **,
                                                                        const char *type);
QUILLON_API struct SOAP_ENV__Reason **soap_get_PointerToSOAP_ENV__Reason(struct soap *,
                                                                         struct SOAP_ENV__Reason **,
                                                                         const char *tag,
                                                                         const char *type);
/* Dispatch by type number. */
/* Makes an application type known to the dispatchers below, and so to
 * independent elements, skipped elements and fault details. type is the
 * application's number (above 15; the lower ones are the library's);
 * type_name its qualified xsi:type name, which also identifies an element of
 * the type that carries no xsi:type; tag (or null) an element tag that
 * identifies it whatever its xsi:type. Any of the three operations may be
 * null when that direction is not needed. The texts are copied. Registering
 * a number again replaces its entry. STATUS_OK, STATUS_USER_ERROR for a
 * number or name that cannot be registered, or STATUS_OUT_OF_MEMORY; the
 * status is also left in the context. */
QUILLON_API int soap_register_type(struct soap *, int type, const char *type_name,
                                   const char *tag, soap_type_in_fn in, soap_type_out_fn out,
                                   soap_type_mark_fn mark);
/* Reads the next element of a built-in or registered type; *type receives
 * its number. */
QUILLON_API void *soap_getelement(struct soap *, int *type);
QUILLON_API int soap_putelement(struct soap *, const void *value, const char *tag, int id,
                                int type);
QUILLON_API void soap_markelement(struct soap *, const void *value, int type);
/* Skips the next element with all its content, or refuses it (envelope
 * namespace, must-understand, strict mode). */
QUILLON_API int soap_ignore_element(struct soap *);
QUILLON_API int soap_getindependent(struct soap *);
QUILLON_API int soap_putindependent(struct soap *);
/* Null for every number: the library has no class types. */
QUILLON_API void *soap_instantiate(struct soap *, int type, const char *type_name,
                                   const char *array_type, size_t *size);
QUILLON_API void soap_fdelete(struct soap_clist *);
QUILLON_API void *soap_class_id_enter(struct soap *, const char *id, void *target, int type,
                                      size_t size, const char *type_name, const char *array_type);

/* The fault record in the form of the message's SOAP version. The slot
 * accessors create the record (and its SOAP 1.2 parts) when missing. */
QUILLON_API void soap_fault(struct soap *);
QUILLON_API const char **soap_faultcode(struct soap *);
QUILLON_API const char **soap_faultsubcode(struct soap *);
QUILLON_API const char **soap_faultstring(struct soap *);
/* The language of the fault string (SOAP 1.2 Reason/Text xml:lang; null
 * stands for "en"). Under SOAP 1.1 the slot is not written out. */
QUILLON_API const char **soap_faultlang(struct soap *);
QUILLON_API const char **soap_faultdetail(struct soap *);
QUILLON_API void soap_serializefault(struct soap *);
QUILLON_API int soap_putfault(struct soap *);
/* Reads a fault into fault_record: 1 when none was read, 0 when one was. */
QUILLON_API int soap_getfault(struct soap *);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QUILLON_H */
