// Node's soap package as a client of the echo service, through its WSDL.
// Usage: node node_client.js CASES.json WSDL VERSION STYLE
// WSDL: the server's description (URL?wsdl); STYLE: rpc or literal.
// Prints one line per case: name, PASS or FAIL, and what was seen.
'use strict';
const fs = require('fs');
const soap = require('soap');

const [casesFile, wsdl, version, style] = process.argv.slice(2);
const cases = JSON.parse(fs.readFileSync(casesFile, 'utf8')).cases;

// A list of objects (varInt, next) from its description; null for none.
function makeList(d) {
  if (d === null) return null;
  const nodes = d.values.map((x) => ({varInt: x}));
  for (let i = 0; i + 1 < nodes.length; i++) nodes[i].next = nodes[i + 1];
  if (d.back !== null) nodes[nodes.length - 1].next = nodes[d.back];
  return nodes[0];
}

// The values of a list and the number of the node its last one points back
// at (null for none); null for no list. At most 100 nodes.
function listShape(l) {
  const seen = [], values = [];
  for (; l && typeof l === 'object' && values.length < 100; l = l.next) {
    const at = seen.indexOf(l);
    if (at >= 0) return {values, back: at};
    seen.push(l);
    values.push(Number(plain(l.varInt)));
  }
  return values.length ? {values, back: null} : null;
}

function expand(c) {
  let v = c.value;
  if (c.kind === 'list') return makeList(v);
  if (typeof v === 'string' && v.startsWith('@repeat:')) {
    const [, ch, n] = v.split(':');
    return ch.repeat(Number(n));
  }
  if (c.kind === 'base64') {
    if (v.startsWith('@bytes:')) {
      const [, a, b] = v.split(':').map(Number);
      return Buffer.from(Array.from({length: b - a}, (_, i) => a + i)).toString('base64');
    }
    return Buffer.from(v, 'hex').toString('base64');
  }
  // Dates go as their text: the package writes a Date object as an empty element.
  if (c.kind === 'date') return new Date(v * 1000).toISOString().replace('.000Z', 'Z');
  return v;
}

const f32 = (x) => Math.fround(Number(x));
const sameFloat = (a, b) => {
  a = f32(a); b = f32(b);
  return a === b || Math.abs(a - b) <= 1e-6 * Math.max(Math.abs(a), Math.abs(b));
};

// Values an element carried with its xsi:type come as {attributes, $value}.
function plain(x) {
  if (x && typeof x === 'object' && !Array.isArray(x) && !(x instanceof Date) && 'attributes' in x) {
    if ('$value' in x) return x.$value;
    const rest = Object.keys(x).filter((k) => k !== 'attributes');
    if (rest.length === 0) return '';
    const o = {};
    for (const k of rest) o[k] = plain(x[k]);
    return o;
  }
  if (Array.isArray(x)) return x.map(plain);
  return x;
}

function check(c, v, r) {
  if (c.kind !== 'list') r = plain(r);
  switch (c.kind) {
    case 'int': return Number(r) === v;
    case 'float': return r !== undefined && r !== null && sameFloat(r, v);
    case 'struct': return !!r && r.varString === v.varString && Number(r.varInt) === v.varInt &&
        sameFloat(r.varFloat, v.varFloat);
    case 'array': {
      const items = r == null ? [] : Array.isArray(r) ? r : Array.isArray(r.item) ? r.item :
          r.item !== undefined ? [r.item] : [];
      return JSON.stringify(items) === JSON.stringify(v);
    }
    case 'date': return new Date(r).getTime() === new Date(v).getTime();
    case 'list': return JSON.stringify(listShape(r)) === JSON.stringify(listShape(v));
    default: return r === v;
  }
}

function show(r) {
  let t = typeof r === 'string' ? r : JSON.stringify(r);
  if (t === undefined) t = String(r);
  t = t.replace(/\s+/g, ' ');
  return t.length > 60 ? t.slice(0, 57) + '...' : t;
}

(async () => {
  const options = {forceSoap12Headers: version === '1.2'};
  const client = await soap.createClientAsync(wsdl, options);
  for (const c of cases) {
    const v = expand(c);
    const args = {};
    args[c.param] = c.kind === 'array' ? {item: v} : v;
    try {
      const [result] = await client[c.op + 'Async'](args, {timeout: 30000});
      const r = result ? result.return : undefined;
      const ok = c.kind !== 'fault' && check(c, v, r);
      console.log(`${c.name}\t${ok ? 'PASS' : 'FAIL'}\t${show(c.kind === 'list' ? listShape(r) : plain(r))}`);
    } catch (e) {
      const f = e.root && e.root.Envelope && e.root.Envelope.Body && e.root.Envelope.Body.Fault;
      const text = f ? (f.faultstring || (f.Reason && f.Reason.Text && (f.Reason.Text.$value || f.Reason.Text))) : undefined;
      const ok = c.kind === 'fault' && text === v;
      console.log(`${c.name}\t${ok ? 'PASS' : 'FAIL'}\tfault: ${show(text !== undefined ? text : e.message)}`);
    }
  }
})().catch((e) => { console.error(e.message); process.exit(1); });
