<?php
// PHP's SOAP extension as a client of the echo service, without WSDL
// (rpc/encoded). Usage: php php_client.php CASES.json URL VERSION
// Prints one line per case: name, PASS or FAIL, and what was seen.
[$script, $cases_file, $url, $version] = $argv;
$cases = json_decode(file_get_contents($cases_file), true)['cases'];
$client = new SoapClient(null, [
    'location' => $url, 'uri' => 'urn:quillon:echo', 'trace' => 1, 'exceptions' => true,
    'soap_version' => $version === '1.2' ? SOAP_1_2 : SOAP_1_1, 'connection_timeout' => 10,
]);
const NS = 'urn:quillon:echo';

function expand($c) {
    $v = $c['value'];
    if (is_string($v) && preg_match('/^@repeat:(.):(\d+)$/', $v, $m)) return str_repeat($m[1], (int)$m[2]);
    if ($c['kind'] === 'base64') {
        if (preg_match('/^@bytes:(\d+):(\d+)$/', $v, $m)) {
            $s = '';
            for ($i = (int)$m[1]; $i < (int)$m[2]; $i++) $s .= chr($i);
            return $s;
        }
        return hex2bin($v);
    }
    return $v;
}

function as_float32($x) { return unpack('g', pack('g', $x))[1]; }
function same_float($a, $b) {
    $a = as_float32($a); $b = as_float32($b);
    return $a == $b || abs($a - $b) <= 1e-6 * max(abs($a), abs($b));
}

function param($c, $v) {
    $p = $c['param'];
    switch ($c['kind']) {
        case 'int': return new SoapParam(new SoapVar($v, XSD_INT), $p);
        case 'float': return new SoapParam(new SoapVar($v, XSD_FLOAT), $p);
        case 'struct':
            $o = new stdClass();
            $o->varString = new SoapVar($v['varString'], XSD_STRING);
            $o->varInt = new SoapVar($v['varInt'], XSD_INT);
            $o->varFloat = new SoapVar($v['varFloat'], XSD_FLOAT);
            return new SoapParam(new SoapVar($o, SOAP_ENC_OBJECT, 'SOAPStruct', NS), $p);
        case 'array':
            $items = array_map(fn($x) => new SoapVar($x, XSD_STRING), $v);
            return new SoapParam(new SoapVar($items, SOAP_ENC_ARRAY, 'ArrayOfstring', NS), $p);
        case 'base64': return new SoapParam(new SoapVar($v, XSD_BASE64BINARY), $p);
        case 'date': return new SoapParam(new SoapVar(gmdate('Y-m-d\TH:i:s\Z', $v), XSD_DATETIME), $p);
        default: return new SoapParam($v === null ? null : new SoapVar($v, XSD_STRING), $p);
    }
}

function check($c, $v, $r) {
    switch ($c['kind']) {
        case 'int': return $r === $v;
        case 'float': return is_float($r) || is_int($r) ? same_float($r, $v) : false;
        case 'struct':
            return is_object($r) && $r->varString === $v['varString'] && $r->varInt === $v['varInt'] &&
                   same_float($r->varFloat, $v['varFloat']);
        case 'array':
            if ($v === []) return $r === [] || $r === null;
            return is_array($r) && array_values($r) === $v;
        case 'base64': return $r === $v;
        case 'date': return is_string($r) && strtotime($r) === $v;
        default: return $r === $v;
    }
}

function show($r) {
    $t = is_string($r) ? $r : json_encode($r);
    if ($t === false) $t = gettype($r);
    $t = preg_replace('/\s+/', ' ', $t);
    return strlen($t) > 60 ? substr($t, 0, 57) . '...' : $t;
}

foreach ($cases as $c) {
    $v = expand($c);
    try {
        $r = $client->__soapCall($c['op'], [param($c, $v)], ['uri' => NS, 'soapaction' => '']);
        if ($c['kind'] === 'fault') $ok = false;
        else $ok = check($c, $v, $r);
        echo $c['name'], "\t", $ok ? 'PASS' : 'FAIL', "\t", show($r), "\n";
    } catch (SoapFault $f) {
        $ok = $c['kind'] === 'fault' && $f->getMessage() === $v;
        echo $c['name'], "\t", $ok ? 'PASS' : 'FAIL', "\tfault: ", show($f->faultcode . ' ' . $f->getMessage()), "\n";
    }
}
