// quillon_echo_client: calls the echo service and checks every answer.
//
//   quillon_echo_client [options] URL        (http://host:port/ or https://...)
//     -l            call in document/literal (the server's path /literal)
//                   instead of rpc/encoded
//     -2            call in SOAP 1.2 instead of SOAP 1.1
//     -C CA.pem     trust this CA for HTTPS (default: the system's CAs)
//     -v            print every request and answer
//     -x HOST:PORT  call through an HTTP proxy
//     -U USER:PASS  the proxy's credentials
//     -n CALLS      instead: CALLS echoString calls on kept connections,
//                   printing the calls per second
//     -t THREADS    ... spread over THREADS threads, a context each (default 1)
//     -s BYTES      ... with a string of BYTES characters (default 1000)
//
// Exit status 0 when every answer was right (one ordinary and a few edge
// values per operation).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "echo.h"

namespace {

struct Options {
    const char *url = nullptr;
    const char *ca = nullptr;
    bool verbose = false;
    bool literal = false;
    bool soap12 = false;
    std::string proxy_host, proxy_user, proxy_password;
    int proxy_port = 0;
    long calls = 0;
    int threads = 1;
    int size = 1000;
};

struct Shown {
    soap_send_fn send;
    soap_recv_fn recv;
};

int send_shown(struct soap *s, const char *bytes, size_t n) {
    printf("--- client sent:\n%.*s\n", static_cast<int>(n), bytes);
    return static_cast<Shown *>(s->user_data)->send(s, bytes, n);
}

size_t recv_shown(struct soap *s, char *buffer, size_t n) {
    size_t got = static_cast<Shown *>(s->user_data)->recv(s, buffer, n);
    if (got) printf("--- client received:\n%.*s\n", static_cast<int>(got), buffer);
    return got;
}

// A client context: kept connections, TLS trust, proxy, printing.
bool set_up(struct soap *s, const Options &o, Shown *shown) {
    soap_init2(s, MODE_KEEP_ALIVE | MODE_UTF8_STRINGS, MODE_KEEP_ALIVE | MODE_UTF8_STRINGS);
    soap_set_namespaces(s, echo::namespaces(o.soap12));
    s->timeout_connect = s->timeout_recv = s->timeout_send = 30;
    if (!o.proxy_host.empty()) {
        s->proxy_host = o.proxy_host.c_str();
        s->proxy_port = o.proxy_port;
        if (!o.proxy_user.empty()) {
            s->proxy_user = o.proxy_user.c_str();
            s->proxy_password = o.proxy_password.c_str();
        }
    }
    if (!strncmp(o.url, "https:", 6) &&
        soap_ssl_client_context(s, TLS_VERIFY_SERVER, nullptr, nullptr, o.ca, nullptr, nullptr)) {
        soap_print_fault(s, stderr);
        return false;
    }
    if (shown) {
        shown->send = s->send_hook;
        shown->recv = s->recv_hook;
        s->user_data = shown;
        s->send_hook = send_shown;
        s->recv_hook = recv_shown;
    }
    return true;
}

void tear_down(struct soap *s) {
    s->keep_alive_state = 0;
    soap_closesock(s);
    soap_end(s);
    soap_done(s);
}

bool same_text(const char *a, const char *b) { return a && b && !strcmp(a, b); }

// Equal texts, or both nil.
bool same_or_nil(const char *a, const char *b) { return a == b || same_text(a, b); }

// One call: the operation, a name for the value ("" for the ordinary one)
// and how the value is set.
struct Check {
    const char *operation;
    const char *name;
    void (*set)(echo::Value &);
};

char *text(const char *t) { return const_cast<char *>(t); }

// A list of the values, its last node pointing at the node numbered back
// (-1: at none). The nodes live as long as the program.
struct ns__SOAPList *list(std::initializer_list<int32_t> values, int back) {
    static std::deque<struct ns__SOAPList> nodes;
    return echo::make_list(nodes, values, back);
}

// "1 2 3 >0": the values, and where the last node points back to.
std::string show_list(const struct ns__SOAPList *l) {
    echo::ListShape shape = echo::shape(l);
    if (shape.values.empty()) return "(nil)";
    std::string shown;
    for (int32_t v : shape.values) shown += std::to_string(v) + " ";
    return shown + (shape.back < 0 ? "." : ">" + std::to_string(shape.back));
}

const Check kChecks[] = {
    {"echoString", "", [](echo::Value &v) { v.text = text("Hello, <world> & \xc3\xbcnicode"); }},
    {"echoString", "empty", [](echo::Value &v) { v.text = text(""); }},
    {"echoString", "nil", [](echo::Value &v) { v.text = nullptr; }},
    {"echoString", "XML-specials", [](echo::Value &v) { v.text = text("<a href=\"x\">&amp; 'q' ]]></a>"); }},
    {"echoString", "non-Latin",
     [](echo::Value &v) {
         v.text = text("\xc3\xbc" "ber \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a "
                       "\xf0\x9f\x98\x80");
     }},
    {"echoString", "white-space", [](echo::Value &v) { v.text = text("  two  spaces\tand a tab\nand a line  "); }},
    {"echoString", "long",
     [](echo::Value &v) {
         static const std::string kLong(100000, 'x');
         v.text = text(kLong.c_str());
     }},
    {"echoInteger", "", [](echo::Value &v) { v.integer = 2147483647; }},
    {"echoInteger", "smallest", [](echo::Value &v) { v.integer = INT32_MIN; }},
    {"echoInteger", "zero", [](echo::Value &v) { v.integer = 0; }},
    {"echoFloat", "", [](echo::Value &v) { v.real = 3.25f; }},
    {"echoFloat", "negative", [](echo::Value &v) { v.real = -1.5e-10f; }},
    {"echoFloat", "large", [](echo::Value &v) { v.real = 3.0e38f; }},
    {"echoStruct", "", [](echo::Value &v) { v.record = {text("struct text"), -42, 0.5f}; }},
    {"echoStruct", "specials", [](echo::Value &v) { v.record = {text("<&> \xc3\xa9"), 2147483647, -2.25f}; }},
    {"echoStringArray", "",
     [](echo::Value &v) {
         static char *words[] = {text("one"), text("two & three"), text("<four>")};
         v.strings = {words, 3};
     }},
    {"echoStringArray", "empty", [](echo::Value &v) { v.strings = {nullptr, 0}; }},
    {"echoStringArray", "non-Latin",
     [](echo::Value &v) {
         static char *words[] = {text("\xe6\x97\xa5\xe6\x9c\xac"), text(""), text("\xc3\xbc")};
         v.strings = {words, 3};
     }},
    // One string three times: rpc/encoded sends it once, referred to by
    // the other items (multi-reference); document/literal writes it out.
    {"echoStringArray", "shared",
     [](echo::Value &v) {
         static char shared[] = "shared <text>";
         static char *words[] = {shared, shared, shared};
         v.strings = {words, 3};
     }},
    {"echoBase64", "",
     [](echo::Value &v) {
         static unsigned char bytes[256];
         for (int i = 0; i < 256; i++) bytes[i] = static_cast<unsigned char>(i);
         v.bytes = {bytes, 256};
     }},
    {"echoBase64", "short",
     [](echo::Value &v) {
         static unsigned char bytes[] = {0xff, 0x00};
         v.bytes = {bytes, 2};
     }},
    {"echoDate", "", [](echo::Value &v) { v.date = 1700000000; }},
    {"echoDate", "before-1970", [](echo::Value &v) { v.date = -86400; }},
    // Lists: acyclic, empty, one node, and cycles back to the first node
    // or to one after it; rpc/encoded writes the nodes a cycle comes back
    // to with ids, referred to from where the cycle closes.
    {"echoList", "", [](echo::Value &v) { v.list = list({1, 2, 3}, -1); }},
    {"echoList", "nil", [](echo::Value &v) { v.list = nullptr; }},
    {"echoList", "one", [](echo::Value &v) { v.list = list({-7}, -1); }},
    {"echoList", "self-cycle", [](echo::Value &v) { v.list = list({42}, 0); }},
    {"echoList", "cycle", [](echo::Value &v) { v.list = list({1, 2, 3}, 0); }},
    {"echoList", "lasso", [](echo::Value &v) { v.list = list({10, 20, 30}, 1); }},
    {"echoFault", "", [](echo::Value &v) { v.text = text("please fail"); }},
    {"echoFault", "non-Latin", [](echo::Value &v) { v.text = text("\xc3\xa9" "chec <&>"); }},
};

// Whether out is the echo of in; shown: the answer as text.
bool same_value(struct soap *s, const echo::Operation &op, const echo::Value &in,
                const echo::Value &out, std::string &shown) {
    // At most 40 bytes, on one line.
    auto show = [](const char *t) {
        if (!t) return std::string("(nil)");
        std::string shown(t, strnlen(t, 40));
        for (char &c : shown)
            if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        return shown;
    };
    switch (&op - echo::operations()) {
        case 0: shown = show(out.text); return same_or_nil(out.text, in.text);
        case 1: shown = std::to_string(out.integer); return out.integer == in.integer;
        case 2: shown = std::to_string(out.real); return out.real == in.real;
        case 3:
            shown = "{" + show(out.record.varString) + ", " + std::to_string(out.record.varInt) + ", " +
                    std::to_string(out.record.varFloat) + "}";
            return same_or_nil(out.record.varString, in.record.varString) &&
                   out.record.varInt == in.record.varInt && out.record.varFloat == in.record.varFloat;
        case 4: {
            shown = std::to_string(out.strings.__size) + " strings";
            bool ok = out.strings.__size == in.strings.__size;
            for (int32_t i = 0; ok && i < in.strings.__size; i++)
                ok = same_or_nil(out.strings.__ptr[i], in.strings.__ptr[i]);
            return ok;
        }
        case 5:
            shown = std::to_string(out.bytes.__size) + " bytes";
            return out.bytes.__size == in.bytes.__size &&
                   (!in.bytes.__size || !memcmp(out.bytes.__ptr, in.bytes.__ptr, in.bytes.__size));
        case 6: shown = soap_dateTime2s(s, out.date); return out.date == in.date;
        case 7: shown = show_list(out.list); return echo::shape(in.list) == echo::shape(out.list);
    }
    return false;
}

// Every operation with an ordinary value and edge values, each answer
// checked; a line each: the operation (":name" for an edge value), ok or
// FAIL, the answer.
int run_checks(const Options &o) {
    struct soap s;
    Shown shown;
    if (!set_up(&s, o, o.verbose ? &shown : nullptr)) return 1;
    int failures = 0;
    for (const Check &c : kChecks) {
        const echo::Operation *op = echo::find_operation(c.operation);
        echo::Value in, out;
        c.set(in);
        int r = echo::call(&s, o.url, *op, in, out, o.literal);
        bool ok = false;
        std::string shown_value;
        if (!strcmp(op->name, "echoFault")) {
            const char **string = soap_faultstring(&s);
            ok = r == STATUS_SERVER_FAULT && string && same_text(*string, in.text);
            shown_value = "fault: " + std::string(string && *string ? *string : "");
        } else if (r == STATUS_OK) {
            ok = same_value(&s, *op, in, out, shown_value);
        } else {
            const char **string = soap_faultstring(&s);
            shown_value = "fault: " + std::string(string && *string ? *string : "status " + std::to_string(r));
        }
        // The answer comes in the version of the request.
        if (ok && s.soap_version != (o.soap12 ? 2 : 1)) {
            ok = false;
            shown_value = "answered in SOAP " + std::string(s.soap_version == 2 ? "1.2" : "1.1");
        }
        std::string name = std::string(c.operation) + (*c.name ? ":" : "") + c.name;
        printf("%-28s %s  %s\n", name.c_str(), ok ? "ok  " : "FAIL", shown_value.c_str());
        if (!ok) {
            failures++;
            if (r != STATUS_OK) soap_print_fault(&s, stdout);
        }
        soap_end(&s);
    }
    fflush(stdout);
    tear_down(&s);
    return failures ? 1 : 0;
}

// Many echoString calls: the calls per second over all threads.
int run_calls(const Options &o) {
    std::atomic<long> failed(0), next(0);
    std::string text(static_cast<size_t>(o.size), 'x');
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < o.threads; t++)
        threads.emplace_back([&] {
            struct soap s;
            if (!set_up(&s, o, nullptr)) {
                failed++;
                return;
            }
            const echo::Operation *op = echo::find_operation("echoString");
            echo::Value in;
            in.text = const_cast<char *>(text.c_str());
            while (next++ < o.calls) {
                echo::Value out;
                if (echo::call(&s, o.url, *op, in, out, o.literal) || !same_text(out.text, in.text)) failed++;
                soap_end(&s);
            }
            tear_down(&s);
        });
    for (std::thread &t : threads) t.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("%ld calls, %d threads, %.0f calls/s, %ld failed\n", o.calls, o.threads,
           o.calls / seconds, failed.load());
    return failed ? 1 : 0;
}

void usage() {
    fprintf(stderr,
            "usage: quillon_echo_client [-C ca.pem] [-v] [-l] [-2] [-x host:port] [-U user:pass] [-n calls] [-t threads] "
            "[-s bytes] URL\n");
    exit(2);
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-v") {
            o.verbose = true;
        } else if (a == "-l") {
            o.literal = true;
        } else if (a == "-2") {
            o.soap12 = true;
        } else if (a[0] == '-' && a.size() == 2 && i + 1 < argc) {
            const char *v = argv[++i];
            if (a == "-C") o.ca = v;
            else if (a == "-n") o.calls = atol(v);
            else if (a == "-t") o.threads = atoi(v);
            else if (a == "-s") o.size = atoi(v);
            else if (a == "-x") {
                std::string p = v;
                size_t colon = p.rfind(':');
                if (colon == std::string::npos) usage();
                o.proxy_host = p.substr(0, colon);
                o.proxy_port = atoi(p.c_str() + colon + 1);
            } else if (a == "-U") {
                std::string p = v;
                size_t colon = p.find(':');
                if (colon == std::string::npos) usage();
                o.proxy_user = p.substr(0, colon);
                o.proxy_password = p.substr(colon + 1);
            } else usage();
        } else if (!o.url && a[0] != '-') {
            o.url = argv[i];
        } else {
            usage();
        }
    }
    if (!o.url) usage();
    if (o.threads < 1) o.threads = 1;
    return o.calls > 0 ? run_calls(o) : run_checks(o);
}
