// Attachments exchanged with independent implementations: Perl's SOAP::Lite
// with MIME::Tools (SOAP with Attachments over HTTP, both as client and as
// server), DIME::Tools (DIME messages written and parsed) and Python's zeep
// (reading an MTOM answer) and Node's soap package (MTOM both ways).
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "attach_fixture.h"
#include "io_fixture.h"
#include "net_fixture.h"

// The peers are programs of Linux systems.
#ifndef _WIN32
namespace {

using namespace attach_test;

bool have_perl_peer() {
    static int have =
        system("perl -MSOAP::Lite -MMIME::Parser -MDIME::Parser -e1 >/dev/null 2>&1") == 0;
    return have;
}

// The Perl side. Each content is described as "id type length sum" (sum:
// the bytes added up modulo 2^32), which the tests compute alike.
//   server          SOAP::Lite daemon on a free loopback port (first line
//                   printed: its URL); answers an upload with one "part"
//                   element per attachment it got
//   client URL      sends an upload with the two contents below as parts and
//                   prints the answer's parts
//   dime-parse F    prints the records of the DIME message in file F
//   dime-make F     writes a DIME message with an envelope and the two
//                   contents, the second in chunked records
const char kPeer[] = R"PERL(
use strict; use warnings;
use SOAP::Lite; use SOAP::Transport::HTTP; use MIME::Entity;
use DIME::Message; use DIME::Payload; use DIME::Parser;
$| = 1;
my @contents = ("first\r\n--not a boundary\r\n\0",
                join('', map { chr(($_ * 7) % 128) } 0 .. 70000));
sub describe {
    my ($id, $type, $body) = @_;
    $id = '' unless defined $id; $id =~ s/\s+$//;
    return join(' ', $id, $type || '', length $body, unpack('%32C*', $body));
}
sub mime_part { my $p = shift;
    return describe($p->head->get('Content-ID'), $p->mime_type,
                    $p->bodyhandle ? $p->bodyhandle->as_string : ''); }
package Peer; our @ISA = ('SOAP::Server::Parameters');
sub upload { my $env = pop;
    return map { SOAP::Data->name(part => main::mime_part($_)) } @{ $env->parts || [] }; }
package main;
my ($role, $arg) = @ARGV;
if ($role eq 'server') {
    my $d = SOAP::Transport::HTTP::Daemon->new(LocalAddr => '127.0.0.1', LocalPort => 0, Reuse => 1)
        ->dispatch_with({'urn:quillon:example' => 'Peer'})->dispatch_to('Peer');
    print $d->url, "\n";
    $d->handle;
} elsif ($role eq 'client') {
    my @parts = map { MIME::Entity->build(Type => 'application/octet-stream',
        Encoding => 'binary', Data => $contents[$_], Id => "<peer-$_>") } 0 .. $#contents;
    my $c = SOAP::Lite->proxy($arg)->uri('urn:quillon:example');
    my $som = $c->parts(\@parts)->upload(SOAP::Data->name(note => 'two parts'));
    die 'fault: ' . $som->faultstring . "\n" if $som->fault;
    print "note: ", $som->valueof('//note'), "\n";
    print "part: ", mime_part($_), "\n" for @{ $som->parts || [] };
} elsif ($role eq 'dime-parse') {
    open my $f, '<', $arg or die; binmode $f; local $/; my $raw = <$f>;
    my $m = DIME::Parser->new->parse_data(\$raw);
    for my $p (@{ $m->{_PAYLOADS} }) {
        print "record: ", describe($p->id, $p->type, ${ $p->print_content_data }), "\n";
    }
} elsif ($role eq 'dime-make') {
    my $m = DIME::Message->new;
    my $env = '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/">'
        . '<SOAP-ENV:Body><ex:upload xmlns:ex="urn:quillon:example"><ex:file href="peer-1"/>'
        . '</ex:upload></SOAP-ENV:Body></SOAP-ENV:Envelope>';
    my $top = DIME::Payload->new;
    $top->attach(URIType => 'http://schemas.xmlsoap.org/soap/envelope/', Data => $env);
    $m->add_payload($top);
    for my $i (0 .. $#contents) {
        my $p = DIME::Payload->new; $p->id("peer-$i");
        $p->attach(MIMEType => 'application/octet-stream',
                   $i ? (Chunked => 16384, Data => \$contents[$i]) : (Data => $contents[$i]));
        $m->add_payload($p);
    }
    open my $f, '>', $arg or die; binmode $f; print $f ${ $m->print_data }; close $f;
}
)PERL";

// The two contents the Perl side sends and expects.
std::string peer_content(int i) {
    if (i == 0) return std::string("first\r\n--not a boundary\r\n\0", 26);
    std::string s;
    for (int k = 0; k <= 70000; k++) s += static_cast<char>((k * 7) % 128);
    return s;
}

std::string sized(const std::string &body);

std::string describe(const std::string &id, const std::string &type, const std::string &body) {
    return id + " " + type + " " + sized(body);
}

// The lines of text that begin with prefix, the prefix taken off.
std::vector<std::string> lines_of(const std::string &text, const std::string &prefix) {
    std::vector<std::string> r;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.compare(0, prefix.size(), prefix) == 0) r.push_back(line.substr(prefix.size()));
        at = end + 1;
    }
    return r;
}

// The operation the zeep and node clients call: a name in, a binary value
// out.
const char kFetchWsdl[] = R"WSDL(<?xml version="1.0"?>
<definitions name="Fetch" targetNamespace="urn:quillon:example"
  xmlns="http://schemas.xmlsoap.org/wsdl/" xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/"
  xmlns:tns="urn:quillon:example" xmlns:xsd="http://www.w3.org/2001/XMLSchema">
 <types><xsd:schema targetNamespace="urn:quillon:example" elementFormDefault="qualified">
  <xsd:element name="fetch"><xsd:complexType><xsd:sequence>
   <xsd:element name="name" type="xsd:string"/></xsd:sequence></xsd:complexType></xsd:element>
  <xsd:element name="fetchResponse"><xsd:complexType><xsd:sequence>
   <xsd:element name="file" type="xsd:base64Binary"/></xsd:sequence></xsd:complexType></xsd:element>
 </xsd:schema></types>
 <message name="fetchIn"><part name="parameters" element="tns:fetch"/></message>
 <message name="fetchOut"><part name="parameters" element="tns:fetchResponse"/></message>
 <portType name="P"><operation name="fetch"><input message="tns:fetchIn"/>
  <output message="tns:fetchOut"/></operation></portType>
 <binding name="B" type="tns:P">
  <soap:binding style="document" transport="http://schemas.xmlsoap.org/soap/http"/>
  <operation name="fetch"><soap:operation soapAction="urn:fetch"/>
   <input><soap:body use="literal"/></input><output><soap:body use="literal"/></output>
  </operation></binding>
 <service name="S"><port name="Port" binding="tns:B">
  <soap:address location="http://127.0.0.1:PORT/"/></port></service>
</definitions>
)WSDL";

const char kNoPerlPeer[] = "SOAP::Lite, MIME::Tools or DIME::Tools is not installed";

class AttachPeerTest : public LeakCheck {
protected:
    void SetUp() override {
        LeakCheck::SetUp();
        script = dir.path + "/peer.pl";
        FILE *f = fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(kPeer, f);
        fclose(f);
    }
    // Runs the Perl script with the arguments; what it printed.
    std::string perl(const std::string &args) { return output_of("perl " + script + " " + args); }
    // What a shell command printed, its errors too.
    static std::string output_of(const std::string &command) {
        std::string out;
        if (FILE *p = popen((command + " 2>&1").c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            pclose(p);
        }
        return out;
    }
    // Writes the WSDL of the fetch operation at the server's port and a
    // client program; false when a file could not be made.
    bool write_client(int port, const std::string &wsdl_path, const std::string &path,
                      const char *program) {
        std::string wsdl = kFetchWsdl;
        wsdl.replace(wsdl.find("PORT"), 4, std::to_string(port));
        for (auto f : {std::make_pair(wsdl_path, wsdl), std::make_pair(path, std::string(program))}) {
            FILE *out = fopen(f.first.c_str(), "w");
            if (!out) return false;
            fputs(f.second.c_str(), out);
            fclose(out);
        }
        return true;
    }
    net_test::ScratchDir dir;
    std::string script;
};

// The envelope of an upload without values of its own.
int write_note(struct soap *s) {
    if (soap_envelope_begin_out(s) || soap_body_begin_out(s) ||
        soap_send(s, "<ex:upload><note>ours</note></ex:upload>") || soap_body_end_out(s) ||
        soap_envelope_end_out(s))
        return s->status;
    return STATUS_OK;
}

// Reads a whole message, the body skipped; its text is kept by the capture
// of the received bytes.
int read_skipping_body(struct soap *s) {
    if (soap_begin_recv(s) || soap_envelope_begin_in(s) || soap_recv_header(s) ||
        soap_body_begin_in(s))
        return s->status;
    while (!soap_peek_element(s))
        if (soap_ignore_element(s)) return s->status;
    if (soap_body_end_in(s) || soap_envelope_end_in(s) || soap_end_recv(s)) return s->status;
    return STATUS_OK;
}

// The bytes a context received, kept while its own receive hook reads them.
struct ArrivedBytes {
    static std::string &bytes() {
        static std::string b;
        return b;
    }
    static soap_recv_fn &next() {
        static soap_recv_fn n;
        return n;
    }
    static size_t hook(struct soap *s, char *p, size_t n) {
        size_t r = next()(s, p, n);
        bytes().append(p, r);
        return r;
    }
    static void install(struct soap *s) {
        bytes().clear();
        next() = s->recv_hook;
        s->recv_hook = hook;
    }
};

TEST_F(AttachPeerTest, SoapLiteServerReadsOurParts) {
    if (!have_perl_peer()) GTEST_SKIP() << kNoPerlPeer;
    std::string log = dir.path + "/server.out";
    net_test::Child server({"perl", script, "server"}, log.c_str());
    std::string url;
    for (int i = 0; i < 500 && url.empty(); i++) {
        url = net_test::read_file(log);
        if (url.find('\n') == std::string::npos) {
            url.clear();
            usleep(20000);
        }
    }
    ASSERT_FALSE(url.empty()) << "the Perl server did not start";
    url.resize(url.find('\n'));
    std::string binary = io_test::pattern(100000);
    binary[10] = '\r';
    binary[11] = '\n';
    std::string text = "a\r\n--b\r\n";
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with a length");
        struct soap c;
        soap_init(&c);
        c.namespace_table = namespaces(1);
        c.output_mode |= chunked ? MODE_XFER_CHUNKED : 0;
        soap_set_mime(&c, nullptr, "<root>");
        ASSERT_EQ(soap_set_mime_attachment(&c, &binary[0], binary.size(), 3,
                                           "application/octet-stream", "<one>", nullptr, nullptr),
                  0);
        // Binary: the peer would turn the CR LF of an 8bit text into LF.
        ASSERT_EQ(soap_set_mime_attachment(&c, &text[0], text.size(), 3, "text/plain", "<two>",
                                           "two.txt", "the second"),
                  0);
        ArrivedBytes::install(&c);
        int r = soap_begin_count(&c);
        if (!r && (c.active_mode & MODE_COUNTING)) r = write_note(&c);
        if (!r) r = soap_end_count(&c);
        if (!r) r = soap_connect(&c, url.c_str(), "urn:quillon:example#upload");
        if (!r) r = write_note(&c);
        if (!r) r = soap_end_send(&c);
        if (!r) r = read_skipping_body(&c);
        EXPECT_EQ(r, STATUS_OK) << ArrivedBytes::bytes();
        std::string answer = ArrivedBytes::bytes();
        std::string one = describe("&lt;one&gt;", "application/octet-stream", binary);
        std::string two = describe("&lt;two&gt;", "text/plain", text);
        EXPECT_NE(answer.find(">" + one + "<"), std::string::npos) << one << "\n" << answer;
        EXPECT_NE(answer.find(">" + two + "<"), std::string::npos) << two << "\n" << answer;
        soap_end(&c);
        soap_done(&c);
    }
    server.stop();
}

TEST_F(AttachPeerTest, SoapLiteClientAndOurServerExchangeParts) {
    if (!have_perl_peer()) GTEST_SKIP() << kNoPerlPeer;
    net_test::Listener server;
    ASSERT_GT(server.port, 0);
    std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/";
    std::string out;
    std::thread client([&] { out = perl("client " + url); });
    std::vector<std::pair<std::string, std::string>> got;
    std::string back = "answer\r\n--x" + io_test::pattern(5000);
    // The request's parts, then an answer that carries a part of its own.
    int r = [&]() -> int {
        struct soap *s = &server.s;
        s->namespace_table = namespaces(1);
        if (soap_accept(s) < 0 || read_skipping_body(s)) return s->status;
        got = contents(s->mime_list);
        soap_set_mime(s, nullptr, nullptr);
        if (soap_set_mime_attachment(s, &back[0], back.size(), 3, "application/x-back", "<back>",
                                     nullptr, nullptr))
            return STATUS_OUT_OF_MEMORY;
        auto answer = [&] {
            return soap_envelope_begin_out(s) || soap_body_begin_out(s) ||
                   soap_send(s, "<ex:uploadResponse><note>from us</note></ex:uploadResponse>") ||
                   soap_body_end_out(s) || soap_envelope_end_out(s);
        };
        if (soap_begin_count(s) || ((s->active_mode & MODE_COUNTING) && answer()) ||
            soap_end_count(s) || soap_response(s, 200) || answer() || soap_end_send(s))
            return s->status;
        return soap_closesock(s);
    }();
    if (r) soap_closesock(&server.s);
    client.join();
    ASSERT_EQ(r, STATUS_OK) << out;
    ASSERT_EQ(got.size(), 3u);  // the root part and the two attachments
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i + 1].first, "<peer-" + std::to_string(i) + ">");
        EXPECT_TRUE(got[i + 1].second == peer_content(i)) << got[i + 1].second.size();
    }
    EXPECT_EQ(lines_of(out, "note: "), std::vector<std::string>{"from us"}) << out;
    auto parts = lines_of(out, "part: ");
    ASSERT_FALSE(parts.empty()) << out;
    EXPECT_EQ(parts.back(), describe("<back>", "application/x-back", back)) << out;
}

TEST_F(AttachPeerTest, DimeToolsParseOurMessage) {
    if (!have_perl_peer()) GTEST_SKIP() << kNoPerlPeer;
    // A body value, then the application's own attachment streamed with no
    // length known (so it goes in chunked records).
    WiredContext sender;
    sender.s.namespace_table = namespaces(1);
    sender.s.output_mode = MODE_NO_HTTP | MODE_DIME;
    std::string content = io_test::pattern(9000), streamed = io_test::pattern(5000);
    Streams st;
    stream_hooks(&sender.s, &st, true, false);
    sender.s.dime_send_open_hook = [](struct soap *s, void *h, const char *, const char *,
                                      const char *) -> void * {
        // Only the application's attachment is streamed.
        Streams *st = current_streams();
        return h == static_cast<void *>(st) ? open_source(s, &st->sources[0]) : nullptr;
    };
    st.sources.emplace_back();
    st.sources[0].text = streamed;
    st.sources[0].piece = 300;
    soap_set_dime(&sender.s);
    ASSERT_EQ(soap_set_dime_attachment(&sender.s, reinterpret_cast<char *>(&st), 0, "text/plain",
                                       "streamed", 0, nullptr),
              0);
    Blob file = {&content[0], {static_cast<int32_t>(content.size())}};
    ASSERT_EQ(send_upload(&sender.s, &file, "cid:file-1", "application/octet-stream"), STATUS_OK);
    std::string path = dir.path + "/ours.dime";
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(sender.wire.sent.data(), 1, sender.wire.sent.size(), f);
    fclose(f);
    std::string out = perl("dime-parse " + path);
    auto records = lines_of(out, "record: ");
    ASSERT_EQ(records.size(), 3u) << out;
    EXPECT_EQ(records[0].substr(0, 8), "cid:id0 ") << out;
    EXPECT_EQ(records[1], describe("file-1", "application/octet-stream", content));
    EXPECT_EQ(records[2], describe("streamed", "text/plain", streamed));
}

TEST_F(AttachPeerTest, WeReadTheMessageOfDimeTools) {
    if (!have_perl_peer()) GTEST_SKIP() << kNoPerlPeer;
    std::string path = dir.path + "/theirs.dime";
    ASSERT_EQ(perl("dime-make " + path), "");
    std::string message = net_test::read_file(path);
    for (bool bytewise : {false, true}) {
        SCOPED_TRACE(bytewise ? "bytewise" : "whole");
        WiredContext receiver;
        receiver.s.namespace_table = namespaces(1);
        receiver.feed(message, bytewise);
        Received got;
        ASSERT_EQ(recv_upload(&receiver.s, &got, false), STATUS_OK);
        ASSERT_NE(got.data, nullptr);
        EXPECT_TRUE(std::string(reinterpret_cast<char *>(got.data), got.size) == peer_content(1));
        auto list = contents(receiver.s.dime_list);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].first, "peer-0");
        EXPECT_TRUE(list[0].second == peer_content(0));
        EXPECT_EQ(list[1].first, "peer-1");
        soap_end(&receiver.s);
    }
}

// "length sum" of a content, as the scripts print it.
std::string sized(const std::string &body) {
    uint32_t sum = 0;
    for (unsigned char c : body) sum += c;
    return std::to_string(body.size()) + " " + std::to_string(sum);
}

// A server's MTOM answer whose one value is content, sent as the part that
// an xop:Include names; the connection is closed after it.
int answer_with_file(struct soap *s, std::string &content) {
    s->output_mode = MODE_DIME | MODE_MTOM;
    Blob file = {&content[0], {static_cast<int32_t>(content.size())}};
    auto answer = [&] {
        if (soap_envelope_begin_out(s) || soap_body_begin_out(s) ||
            soap_element_begin_out(s, "ex:fetchResponse", 0, nullptr))
            return true;
        if (soap_attachment(s, "ex:file", -1, &file,
                            reinterpret_cast<struct array_record *>(&file), "cid:file-1",
                            "application/octet-stream", nullptr, 1, nullptr, kFileType) != -1 ||
            s->status)
            return true;
        return soap_element_end_out(s, "ex:fetchResponse") || soap_body_end_out(s) ||
               soap_envelope_end_out(s);
    };
    if (soap_begin_count(s) || ((s->active_mode & MODE_COUNTING) && answer()) ||
        soap_end_count(s) || soap_response(s, 200) || answer() || soap_end_send(s))
        return s->status ? s->status : STATUS_FATAL_ERROR;
    return soap_closesock(s);
}

// Python's zeep as a client that reads MTOM: it calls an operation whose
// answer carries its binary value as an xop:Include of a part.

const char kZeepClient[] = R"PY(
import sys, zeep
data = zeep.Client(sys.argv[1]).service.fetch(name='file')
print('got: %d %d' % (len(data), sum(data) % 2**32))
)PY";

// The python that has zeep: the system's, where the Debian package puts it.
std::string zeep_python() {
    for (const char *p : {"/usr/bin/python3", "python3"})
        if (net_test::run(std::string(p) + " -c 'import zeep' >/dev/null 2>&1") == 0) return p;
    return "";
}

TEST_F(AttachPeerTest, ZeepReadsOurMtomAnswer) {
    std::string python = zeep_python();
    if (python.empty()) GTEST_SKIP() << "zeep is not installed";
    net_test::Listener server;
    ASSERT_GT(server.port, 0);
    std::string wsdl_path = dir.path + "/fetch.wsdl", client_path = dir.path + "/client.py";
    ASSERT_TRUE(write_client(server.port, wsdl_path, client_path, kZeepClient));
    std::string out;
    std::thread client([&] { out = output_of(python + " " + client_path + " " + wsdl_path); });
    std::string content = io_test::pattern(50000);
    content[7] = '\r';
    content[8] = '\n';
    int r = [&]() -> int {
        struct soap *s = &server.s;
        s->namespace_table = namespaces(1);
        if (soap_accept(s) < 0 || read_skipping_body(s)) return s->status;
        return answer_with_file(s, content);
    }();
    if (r) soap_closesock(&server.s);
    client.join();
    ASSERT_EQ(r, STATUS_OK) << out;
    EXPECT_EQ(lines_of(out, "got: "), std::vector<std::string>{sized(content)}) << out;
}

// Node's soap package as an MTOM client: it sends its request as MTOM with
// a part of its own and reads the parts of our MTOM answer.
const char kNodeClient[] = R"JS(
const soap = require('soap');
const body = Buffer.alloc(30000);
for (let i = 0; i < body.length; i++) body[i] = (i * 13) % 256;
body[5] = 13; body[6] = 10;
const sum = (b) => { let s = 0; for (const c of b) s = (s + c) >>> 0; return s; };
console.log('sent: <node-1> ' + body.length + ' ' + sum(body));
soap.createClientAsync(process.argv[2], { parseResponseAttachments: true }).then((client) =>
  client.fetchAsync({ name: 'file' }, {
    forceMTOM: true,
    attachments: [{ mimetype: 'application/octet-stream', contentId: 'node-1', name: 'n.bin', body }],
  })).then(([result, raw, header, request, attachments]) => {
    for (const p of (attachments && attachments.parts) || [])
      console.log('part: ' + p.headers['content-id'] + ' ' + p.body.length + ' ' + sum(p.body));
  }).catch((e) => { console.log('error: ' + e); process.exit(1); });
)JS";

// Where the tests' npm packages are: tools/node_modules beside this file's
// folder.
std::string node_modules() {
    std::string here = __FILE__;
    std::string root = here.substr(0, here.rfind('/', here.rfind('/') - 1));
    return root + "/tools/node_modules";
}

TEST_F(AttachPeerTest, NodeSoapExchangesMtomWithOurServer) {
    std::string modules = node_modules();
    if (!net_test::have_program("node") ||
        net_test::run("test -d '" + modules + "/soap'") != 0)
        GTEST_SKIP() << "node or its soap package is not installed";
    net_test::Listener server;
    ASSERT_GT(server.port, 0);
    std::string wsdl_path = dir.path + "/fetch.wsdl", client_path = dir.path + "/client.js";
    ASSERT_TRUE(write_client(server.port, wsdl_path, client_path, kNodeClient));
    std::string out;
    std::thread client([&] {
        out = output_of("NODE_PATH='" + modules + "' node " + client_path + " " + wsdl_path);
    });
    std::string content = io_test::pattern(40000);
    content[3] = '\r';
    content[4] = '\n';
    std::vector<std::pair<std::string, std::string>> got;
    int r = [&]() -> int {
        struct soap *s = &server.s;
        s->namespace_table = namespaces(1);
        if (soap_accept(s) < 0 || read_skipping_body(s)) return s->status;
        got = contents(s->mime_list);
        return answer_with_file(s, content);
    }();
    if (r) soap_closesock(&server.s);
    client.join();
    ASSERT_EQ(r, STATUS_OK) << out;
    // Theirs: the root part and the one they attached.
    auto sent = lines_of(out, "sent: ");
    ASSERT_EQ(sent.size(), 1u) << out;
    ASSERT_EQ(got.size(), 2u) << out;
    EXPECT_EQ(got[1].first + " " + sized(got[1].second), sent[0]);
    // Ours: the part our answer's xop:Include names.
    EXPECT_EQ(lines_of(out, "part: "), std::vector<std::string>{"<file-1> " + sized(content)})
        << out;
}

}  // namespace
#endif
