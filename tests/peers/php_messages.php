<?php
// Requests written by PHP's SoapClient and answers and faults written by its
// SoapServer, for the store service in every binding of the WSDL.
$here = __DIR__;
$out = $argv[1];
ini_set('soap.wsdl_cache_enabled', '0');

class Capture extends SoapClient {
    public $sent = '';
    public function __doRequest($request, $location, $action, $version, $oneWay = false): ?string {
        $this->sent = $request;
        // An answer the client accepts, so that the call returns.
        $env = $version == SOAP_1_2 ? 'http://www.w3.org/2003/05/soap-envelope'
                                    : 'http://schemas.xmlsoap.org/soap/envelope/';
        return '<?xml version="1.0"?><e:Envelope xmlns:e="' . $env . '" xmlns:ex="urn:quillon:example">'
            . '<e:Body><ex:storeResponse><accepted>2</accepted></ex:storeResponse></e:Body></e:Envelope>';
    }
}

function record($name, $count, $weight, $stamp) {
    $r = new stdClass();
    $r->name = $name;
    $r->count = $count;
    $r->weight = $weight;
    $r->stamp = $stamp;
    return $r;
}
$r1 = record('alpha & <beta>', 7, 266833.53549439867, '2026-01-02T03:04:05Z');
$r2 = record("gamma \u{e9}\u{4e2d}", -2147483648, 0.1, '1970-01-01T00:00:00Z');
// The extension writes doubles with the "precision" setting, 14 digits by
// default (266833.5354944): with 17 every double reads back as itself.
ini_set('precision', '17');

$ports = [
    ['store.wsdl', 'Document11', SOAP_1_1, 'document11', 'document'],
    ['store.wsdl', 'Document12', SOAP_1_2, 'document12', 'document'],
    ['store.wsdl', 'RpcLiteral11', SOAP_1_1, 'rpcliteral11', 'rpc'],
    ['store_encoded.wsdl', 'Encoded11', SOAP_1_1, 'encoded11', 'encoded'],
    ['store_encoded.wsdl', 'Encoded12', SOAP_1_2, 'encoded12', 'encoded'],
];
foreach ($ports as [$wsdl, $port, $version, $name, $style]) {
    // The WSDL's first port of the version is the one the client takes; a
    // copy of the WSDL with only the wanted port makes the choice.
    $doc = file_get_contents("$here/$wsdl");
    $doc = preg_replace('#<port name="(?!' . $port . '")[^"]*".*?</port>\s*#s', '', $doc);
    $tmp = tempnam(sys_get_temp_dir(), 'wsdl');
    file_put_contents($tmp, $doc);
    $c = new Capture($tmp, ['soap_version' => $version, 'trace' => 1, 'cache_wsdl' => WSDL_CACHE_NONE]);
    if ($style == 'document') {
        $c->store(['records' => ['item' => [$r1, $r2]], 'note' => null]);
    } elseif ($style == 'rpc') {
        $c->store(['item' => [$r1, $r2]], 'n');
    } else {
        // The same record twice: a shared value with an id and references.
        $c->store([$r1, $r2, $r1], 'n');
    }
    file_put_contents("$out/php-$name-request.xml", $c->sent);

    // The server's answer and a fault with a dotted code.
    $server = new SoapServer($tmp, ['soap_version' => $version, 'cache_wsdl' => WSDL_CACHE_NONE]);
    $server->addFunction('store');
    foreach (['response' => 'n', 'fault' => 'deny'] as $kind => $note) {
        $request = $c->sent;
        if ($style == 'document') {
            $request = preg_replace('#<note[^>]*/>|<note[^>]*>.*?</note>#s', "<note>$note</note>", $request);
        } else {
            $request = preg_replace('#(<note[^>]*>)n(</note>)#', "\${1}$note\${2}", $request);
        }
        ob_start();
        $server->handle($request);
        file_put_contents("$out/php-$name-$kind.xml", ob_get_clean());
    }
    unlink($tmp);
}

function store(...$args) {
    $note = null;
    foreach ($args as $a) {
        if (is_string($a)) $note = $a;
        elseif (is_object($a) && isset($a->note)) $note = $a->note;
    }
    global $style;
    if ($note === 'deny') throw new SoapFault('Client.Authentication', 'bad token');
    // One output part in rpc style: its value; in document style the wrapper.
    return $style == 'document' ? ['accepted' => 2] : 2;
}
