// The echo service written with node's soap package, from the echo WSDL.
// Usage: node node_server.js WSDL STYLE PORT_FILE
// WSDL: the rpc/encoded (STYLE rpc) or document/literal (STYLE literal)
// description. Listens on a free loopback port and writes it into PORT_FILE.
'use strict';
const fs = require('fs');
const http = require('http');
const soap = require('soap');

const [wsdlFile, style, portFile] = process.argv.slice(2);
// The package gives a request whose one member is nil as null arguments.
const echo = (name) => (args) => ({return: args ? args[name] : null});
const operations = {
  echoString: echo('inputString'),
  echoInteger: echo('inputInteger'),
  echoFloat: echo('inputFloat'),
  echoStruct: echo('inputStruct'),
  echoStringArray: echo('inputStringArray'),
  echoBase64: echo('inputBase64'),
  echoDate: echo('inputDate'),
  echoList: echo('inputList'),
  echoFault: (args) => {
    throw {Fault: {faultcode: 'SOAP-ENV:Server', faultstring: args.inputString}};
  },
};
// Both ports of the description: the package takes the last one for a
// request whose path no port's address has.
const service = style === 'literal' ?
    {echoLiteral: {echoLiteralSoap11Port: operations, echoLiteralSoap12Port: operations}} :
    {echo: {echoSoap11Port: operations, echoSoap12Port: operations}};
// The package answers in one SOAP version per server (SOAP 1.2 with
// forceSoap12Headers): one for each, and in front of them a listening one
// that hands every request to the one of its version.
const xml = fs.readFileSync(wsdlFile, 'utf8');
const [soap11, soap12] = [false, true].map((v) => {
  const s = http.createServer((req, res) => res.end('404'));
  soap.listen(s, {path: '/', services: service, xml, forceSoap12Headers: v});
  return s;
});
const server = http.createServer((req, res) => {
  const v12 = (req.headers['content-type'] || '').startsWith('application/soap+xml');
  (v12 ? soap12 : soap11).emit('request', req, res);
});
server.listen(0, '127.0.0.1', () => {
  fs.writeFileSync(portFile + '.tmp', String(server.address().port) + '\n');
  fs.renameSync(portFile + '.tmp', portFile);
});
