// Requests written by node's `soap` client for the store service, and the
// answer and fault its server writes, SOAP 1.1 and 1.2 document/literal.
'use strict';
const fs = require('fs');
const path = require('path');
const http = require('http');
const soap = require('soap');

const out = process.argv[2];
const wsdlPath = path.join(__dirname, 'store.wsdl');
const records = {
  item: [
    {name: 'alpha & <beta>', count: 7, weight: 266833.53549439867, stamp: '2026-01-02T03:04:05Z'},
    {name: 'gamma \u00e9\u4e2d', count: -2147483648, weight: 0.1, stamp: '1970-01-01T00:00:00Z'},
  ],
};

// Takes the request instead of sending it and answers it in place.
class Capture {
  request(url, data, callback) {
    this.sent = data;
    const env = /soap-envelope/.test(data) ? 'http://www.w3.org/2003/05/soap-envelope'
                                           : 'http://schemas.xmlsoap.org/soap/envelope/';
    callback(null, {statusCode: 200, headers: {}},
             `<e:Envelope xmlns:e="${env}"><e:Body><ex:storeResponse xmlns:ex="urn:quillon:example">` +
             '<accepted>2</accepted></ex:storeResponse></e:Body></e:Envelope>');
  }
}

async function requests() {
  for (const [port, name, note] of [['Document11', 'document11', null], ['Document12', 'document12', null],
                                    ['RpcLiteral11', 'rpcliteral11', 'n']]) {
    const capture = new Capture();
    // The client writes a SOAP 1.2 envelope only when told to.
    const client = await soap.createClientAsync(wsdlPath, {httpClient: capture,
                                                           forceSoap12Headers: port === 'Document12'});
    await new Promise((resolve) => client.StoreService[port].store({records, note}, () => resolve()));
    fs.writeFileSync(path.join(out, `node-${name}-request.xml`), capture.sent);
  }
}

// The server, on a free loopback port, answering the client's requests.
async function answers() {
  const service = {StoreService: {}};
  const store = (args) => {
    if (args.note === 'deny') {
      throw {Fault: {faultcode: 'soap:Client.Authentication', faultstring: 'bad token'}};
    }
    return {accepted: 2};
  };
  for (const port of ['Document11', 'Document12', 'RpcLiteral11']) service.StoreService[port] = {store};
  for (const [name, version] of [['document11', 11], ['document12', 12]]) {
    const server = http.createServer((req, res) => { res.statusCode = 404; res.end(); });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    soap.listen(server, {path: '/store', services: service, xml: fs.readFileSync(wsdlPath, 'utf8'),
                         forceSoap12Headers: version === 12});
    const port = server.address().port;
    for (const [kind, note] of [['response', 'n'], ['fault', 'deny']]) {
      const request = fs.readFileSync(path.join(out, `node-${name}-request.xml`), 'utf8')
          .replace(/<note[^>]*\/>|<note[^>]*>.*?<\/note>/, `<note>${note}</note>`);
      const answer = await new Promise((resolve, reject) => {
        const r = http.request({host: '127.0.0.1', port, path: '/store', method: 'POST', headers: {
          'Content-Type': version === 12 ? 'application/soap+xml; charset=utf-8' : 'text/xml; charset=utf-8',
          'SOAPAction': '"urn:quillon:example#store"'}}, (res) => {
          const parts = [];
          res.on('data', (d) => parts.push(d));
          res.on('end', () => resolve(Buffer.concat(parts)));
        });
        r.on('error', reject);
        r.end(request);
      });
      fs.writeFileSync(path.join(out, `node-${name}-${kind}.xml`), answer);
    }
    server.close();
  }
}

requests().then(answers).catch((e) => { console.error(e); process.exit(1); });
