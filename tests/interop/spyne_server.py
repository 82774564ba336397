#!/usr/bin/env python3
"""Python's spyne as a document/literal (wrapped) echo server, SOAP 1.1
and SOAP 1.2 (by the request's content type).

Usage: spyne_server.py PORT_FILE
Listens on a free loopback port and writes it into PORT_FILE. The service
is the echo service's document/literal one: request elements in
urn:quillon:echo, their members unqualified, answers <return>.
"""
import os
import sys
from wsgiref.simple_server import WSGIRequestHandler, make_server

from spyne import Application, ComplexModel, Fault, ServiceBase, rpc
from spyne.model.binary import ByteArray
from spyne.model.primitive import DateTime, Float, Integer32, Unicode
from spyne.protocol.soap import Soap11, Soap12
from spyne.server.wsgi import WsgiApplication

NS = "urn:quillon:echo"
# Members and answers without a namespace, as the echo schema has them.
NO_NS = ""


def plain(t, **k):
    return t.customize(sub_ns=NO_NS, **k)


class SOAPStruct(ComplexModel):
    __namespace__ = NS
    _type_info = [("varString", plain(Unicode, nillable=True)), ("varInt", plain(Integer32)),
                  ("varFloat", plain(Float))]


class ArrayOfstring(ComplexModel):
    __namespace__ = NS
    _type_info = [("item", plain(Unicode, max_occurs="unbounded", nillable=True))]


class SOAPList(ComplexModel):
    __namespace__ = NS


# The node's next is a node: the members are added once the class exists,
# and the member's type (a customized copy) shares them.
NEXT = plain(SOAPList, min_occurs=0, nillable=True)
SOAPList._type_info.update([("varInt", plain(Integer32)), ("next", NEXT)])
NEXT._type_info = SOAPList._type_info


def operation(name, kind, member, answer):
    """The echo operation name, taking member (of type kind) to answer."""
    def method(ctx, value):
        return answer(value)
    # spyne names the operation after the function.
    method.__name__ = method.__qualname__ = name
    return rpc(plain(kind), _returns=plain(kind), _in_variable_names={"value": member},
               _out_variable_name="return")(method)


def fail(text):
    raise Fault(faultcode="Server", faultstring=text)


OPERATIONS = [("echoString", Unicode, "inputString"), ("echoInteger", Integer32, "inputInteger"),
              ("echoFloat", Float, "inputFloat"), ("echoStruct", SOAPStruct, "inputStruct"),
              ("echoStringArray", ArrayOfstring, "inputStringArray"),
              ("echoBase64", ByteArray, "inputBase64"), ("echoDate", DateTime, "inputDate"),
              ("echoList", SOAPList, "inputList")]
Echo = type("Echo", (ServiceBase,), dict(
    [(name, operation(name, kind, member, lambda v: v)) for name, kind, member in OPERATIONS] +
    [("echoFault", operation("echoFault", Unicode, "inputString", fail))]))


class Quiet(WSGIRequestHandler):
    def log_message(self, *args):
        pass


def main():
    soap11, soap12 = (WsgiApplication(Application([Echo], tns=NS, in_protocol=p(), out_protocol=p()))
                      for p in (Soap11, Soap12))

    def either(environ, start_response):
        soap = soap12 if environ.get("CONTENT_TYPE", "").startswith("application/soap+xml") else soap11
        return soap(environ, start_response)

    server = make_server("127.0.0.1", 0, either, handler_class=Quiet)
    with open(sys.argv[1] + ".tmp", "w") as f:
        f.write("%d\n" % server.server_port)
    os.rename(sys.argv[1] + ".tmp", sys.argv[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
