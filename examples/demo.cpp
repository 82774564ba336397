// quillon_demo: one client and one server context talk over a socket pair.
// The client sends a SOAP 1.1 rpc/encoded request with a session header and
// shared, cyclic records, then the same data as SOAP 1.2 literal; the server
// reads the values back and answers, the second time with a fault, which
// the client classifies.
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <initializer_list>

#include "vocabulary.h"

namespace {

// Shows every byte the server receives.
int show_received(struct soap *, const char *bytes, size_t count) {
    fwrite(bytes, 1, count, stdout);
    return STATUS_OK;
}

void print_records(const struct ex__store &request) {
    for (int32_t i = 0; i < request.records.__size; i++) {
        const struct ex__Record *r = request.records.__ptr[i];
        if (!r) {
            printf("  [%d] nil\n", i);
            continue;
        }
        int link = -1;
        for (int32_t j = 0; j < request.records.__size; j++)
            if (r->link && request.records.__ptr[j] == r->link) {
                link = j;
                break;
            }
        printf("  [%d] %-8s count=%d weight=%g stamp=%lld link=[%d]%s\n", i, r->name, r->count,
               r->weight, static_cast<long long>(r->stamp), link,
               i > 0 && r == request.records.__ptr[0] ? "  (same record as [0])" : "");
    }
}

struct peers {
    struct soap client;
    struct soap server;
    int sv[2];
};

bool connect_peers(peers &p, const struct namespace_entry *table, const char *encoding_style) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, p.sv)) return false;
    for (struct soap *s : {&p.client, &p.server}) {
        s->input_mode = s->output_mode = MODE_NO_HTTP;
        s->namespace_table = table;
        s->encoding_style = encoding_style;
        // A literal message keeps shared and cyclic data only in graph mode.
        if (!encoding_style) s->output_mode |= MODE_GRAPH;
    }
    p.client.conn_socket = p.sv[0];
    p.server.conn_socket = p.sv[1];
    p.server.recv_data_hook = show_received;
    // A server bounds what one request may make it hold.
    p.server.max_message_size = 1 << 20;
    return true;
}

void close_peers(peers &p) {
    for (struct soap *s : {&p.client, &p.server}) {
        if (s->conn_socket >= 0) close(s->conn_socket);
        s->conn_socket = -1;
        soap_end(s);
    }
}

// One exchange: the request goes over, the server reads it and answers with
// a store response, or with a fault when fail is set.
int exchange(const char *title, const struct namespace_entry *table, const char *style, bool fail) {
    printf("\n==== %s ====\n-- request as received by the server:\n", title);
    struct ex__Record a = {const_cast<char *>("alpha"), 1, 0.5, 1700000000, nullptr};
    struct ex__Record b = {const_cast<char *>("beta"), 2, -2.25, 1700003600, &a};
    struct ex__Record c = {b.name, 3, 1e-3, 0, &a};
    a.link = &b;  // a cycle: alpha -> beta -> alpha
    struct ex__Record *items[] = {&a, &b, &c, &a};
    struct ex__store request = {{items, 4}, const_cast<char *>("shared & cyclic <data>")};
    struct ex__Session session = {const_cast<char *>("session-42"), 7};

    peers p;
    if (!connect_peers(p, table, style)) return 1;
    int status = example::send_store(&p.client, &session, &request);
    shutdown(p.sv[0], SHUT_WR);
    if (status) {
        printf("client could not send: %d\n", status);
        soap_print_fault(&p.client, stdout);
        close_peers(p);
        return 1;
    }

    struct ex__Session *got_session = nullptr;
    struct ex__store got = {};
    status = example::recv_store(&p.server, &got_session, &got);
    printf("\n-- values read back by the server (status %d, SOAP 1.%d):\n", status,
           p.server.soap_version);
    if (status) {
        soap_print_fault(&p.server, stdout);
        soap_print_fault_location(&p.server, stdout);
        close_peers(p);
        return 1;
    }
    if (got_session)
        printf("  header: session %s, sequence %d\n", got_session->token, got_session->sequence);
    printf("  note: %s\n", got.note);
    print_records(got);

    if (fail) {
        soap_receiver_fault_subcode(&p.server, "ex:StoreFull", "The store is full",
                                    "<ex:capacity>4</ex:capacity>");
        soap_send_fault(&p.server);
    } else {
        struct ex__storeResponse answer = {got.records.__size};
        example::send_store_response(&p.server, &answer);
    }
    if (p.server.conn_socket >= 0) shutdown(p.server.conn_socket, SHUT_WR);

    struct ex__storeResponse response = {};
    status = example::recv_store_response(&p.client, &response);
    if (status == STATUS_OK) {
        printf("-- the client read the answer: %d records accepted\n", response.accepted);
    } else {
        printf("-- the client received a fault, classified as status %d (%s):\n", status,
               status == STATUS_SERVER_FAULT ? "server fault" : "other");
        soap_print_fault(&p.client, stdout);
    }
    close_peers(p);
    return 0;
}

}  // namespace

int main() {
    int failures = 0;
    failures += exchange("SOAP 1.1 rpc/encoded", example::namespaces_soap11(), "", false);
    failures += exchange("SOAP 1.2 literal, answered with a fault", example::namespaces_soap12(),
                         nullptr, true);
    return failures ? 1 : 0;
}
