"""Answers and faults written by Python spyne's store service, SOAP 1.1 and
SOAP 1.2, document/literal; the requests they answer are spyne's own form."""
import io
import logging
import os
import sys

from spyne import Application, ComplexModel, Fault, Integer, Unicode, rpc, ServiceBase
from spyne.model.complex import Array
from spyne.protocol.soap import Soap11, Soap12
from spyne.server.wsgi import WsgiApplication

out = sys.argv[1]
# The service logs the fault it raises; the message is what counts here.
logging.disable(logging.CRITICAL)
NS = "urn:quillon:example"


class Record(ComplexModel):
    __namespace__ = NS
    name = Unicode
    count = Integer


class StoreService(ServiceBase):
    @rpc(Array(Record), Unicode, _returns=Integer, _out_variable_name="accepted")
    def store(ctx, records, note):
        if note == "deny":
            # A SOAP 1.1 code refined with a dot.
            raise Fault(faultcode="Client.Authentication", faultstring="bad token")
        return len(records or [])


def request(envelope_ns, note):
    return ('<?xml version="1.0"?><e:Envelope xmlns:e="%s" xmlns:ex="%s"><e:Body><ex:store>'
            '<ex:records><ex:Record><ex:name>a</ex:name><ex:count>1</ex:count></ex:Record>'
            '<ex:Record><ex:name>b</ex:name><ex:count>2</ex:count></ex:Record></ex:records>'
            '<ex:note>%s</ex:note></ex:store></e:Body></e:Envelope>' % (envelope_ns, NS, note))


for protocol, envelope_ns, name in ((Soap11, "http://schemas.xmlsoap.org/soap/envelope/", "document11"),
                                    (Soap12, "http://www.w3.org/2003/05/soap-envelope", "document12")):
    app = WsgiApplication(Application([StoreService], tns=NS, in_protocol=protocol(),
                                      out_protocol=protocol()))
    for kind, note in (("response", "n"), ("fault", "deny")):
        body = request(envelope_ns, note).encode()
        environ = {
            "REQUEST_METHOD": "POST", "PATH_INFO": "/", "QUERY_STRING": "",
            "SERVER_NAME": "localhost", "SERVER_PORT": "9", "wsgi.url_scheme": "http",
            "CONTENT_LENGTH": str(len(body)),
            "CONTENT_TYPE": "text/xml; charset=utf-8" if protocol is Soap11
                            else "application/soap+xml; charset=utf-8",
            "HTTP_SOAPACTION": '"store"', "wsgi.input": io.BytesIO(body),
        }
        answer = b"".join(app(environ, lambda status, headers: None))
        with open(os.path.join(out, "spyne-%s-%s.xml" % (name, kind)), "wb") as f:
            f.write(answer)
