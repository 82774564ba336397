"""Requests written by Python spyne's client, and the answers and faults its
server writes to them, for the store service: SOAP 1.1 and SOAP 1.2,
document/literal (spyne's style), elements qualified as spyne writes them."""
import datetime
import io
import logging
import os
import sys

from spyne import (Application, ComplexModel, DateTime, Double, Fault, Integer, ServiceBase,
                   Unicode, rpc)
from spyne.client import RemoteProcedureBase, RemoteService
from spyne.protocol.soap import Soap11, Soap12
from spyne.server.wsgi import WsgiApplication

out = sys.argv[1]
# The service logs the fault it raises; the message is what counts here.
logging.disable(logging.CRITICAL)
NS = "urn:quillon:example"


class Record(ComplexModel):
    __namespace__ = NS
    _type_info = [("name", Unicode), ("count", Integer), ("weight", Double), ("stamp", DateTime)]


class RecordList(ComplexModel):
    __namespace__ = NS
    item = Record.customize(max_occurs="unbounded")


class StoreService(ServiceBase):
    @rpc(RecordList, Unicode, _returns=Integer, _out_variable_name="accepted")
    def store(ctx, records, note):
        if note == "deny":
            # A SOAP 1.1 code refined with a dot.
            raise Fault(faultcode="Client.Authentication", faultstring="bad token")
        return len(records.item or [])


class Capture(RemoteProcedureBase):
    """The client's request as text instead of sending it."""

    def __call__(self, *args, **kwargs):
        self.ctx, = self.contexts
        self.get_out_object(self.ctx, args, kwargs)
        self.get_out_string(self.ctx)
        return b"".join(self.ctx.out_string)


utc = datetime.timezone.utc
records = RecordList(item=[
    Record(name="alpha & <beta>", count=7, weight=266833.53549439867,
           stamp=datetime.datetime(2026, 1, 2, 3, 4, 5, tzinfo=utc)),
    Record(name="gamma \u00e9\u4e2d", count=-2147483648, weight=0.1,
           stamp=datetime.datetime(1970, 1, 1, tzinfo=utc)),
])

for protocol, name in ((Soap11, "document11"), (Soap12, "document12")):
    application = Application([StoreService], tns=NS, in_protocol=protocol(),
                              out_protocol=protocol())
    client = RemoteService(Capture, "http://127.0.0.1:9/store", application)
    # A null note is left out.
    with open(os.path.join(out, "spyne-%s-request.xml" % name), "wb") as f:
        f.write(client.store(records, None))
    server = WsgiApplication(application)
    for kind, note in (("response", "n"), ("fault", "deny")):
        body = client.store(records, note)
        environ = {
            "REQUEST_METHOD": "POST", "PATH_INFO": "/", "QUERY_STRING": "",
            "SERVER_NAME": "localhost", "SERVER_PORT": "9", "wsgi.url_scheme": "http",
            "CONTENT_LENGTH": str(len(body)),
            "CONTENT_TYPE": "text/xml; charset=utf-8" if protocol is Soap11
                            else "application/soap+xml; charset=utf-8",
            "HTTP_SOAPACTION": '"store"', "wsgi.input": io.BytesIO(body),
        }
        answer = b"".join(server(environ, lambda status, headers: None))
        with open(os.path.join(out, "spyne-%s-%s.xml" % (name, kind)), "wb") as f:
            f.write(answer)
