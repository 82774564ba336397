<?php
// PHP's SOAP extension as a client of the echo service, without WSDL
// (rpc/encoded). Usage: php php_client.php CASES.json URL VERSION
// Prints one line per case: name, PASS or FAIL, and what was seen.
require __DIR__ . '/php_cases.php';
[$script, $cases_file, $url, $version] = $argv;
$client = new SoapClient(null, [
    'location' => $url, 'uri' => 'urn:quillon:echo', 'trace' => 1, 'exceptions' => true,
    'soap_version' => $version === '1.2' ? SOAP_1_2 : SOAP_1_1, 'connection_timeout' => 10,
]);
const NS = 'urn:quillon:echo';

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
        case 'list':
            // The nodes inside go as plain objects: the extension writes an
            // object it meets again as a reference to the first one.
            if ($v === null) return new SoapParam(null, $p);
            return new SoapParam(new SoapVar($v, SOAP_ENC_OBJECT, 'SOAPList', NS), $p);
        case 'base64': return new SoapParam(new SoapVar($v, XSD_BASE64BINARY), $p);
        case 'date': return new SoapParam(new SoapVar(gmdate('Y-m-d\TH:i:s\Z', $v), XSD_DATETIME), $p);
        default: return new SoapParam($v === null ? null : new SoapVar($v, XSD_STRING), $p);
    }
}

run_cases($cases_file, function ($c, $v) use ($client) {
    $r = $client->__soapCall($c['op'], [param($c, $v)], ['uri' => NS, 'soapaction' => '']);
    return $c['kind'] === 'array' && $r === null ? [] : $r;
});
