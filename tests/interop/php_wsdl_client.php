<?php
// PHP's SOAP extension as a client of the echo service through its
// description (WSDL mode): the extension writes and reads the messages by
// the schema. Usage: php php_wsdl_client.php CASES.json WSDL VERSION STYLE
// WSDL: the server's description (URL?wsdl or URL/literal?wsdl); STYLE:
// rpc (rpc/encoded) or literal (document/literal). Prints one line per
// case: name, PASS or FAIL, and what was seen.
require __DIR__ . '/php_cases.php';
[$script, $cases_file, $wsdl, $version, $style] = $argv;
ini_set('soap.wsdl_cache_enabled', '0');
$client = new SoapClient($wsdl, [
    'trace' => 1, 'exceptions' => true, 'cache_wsdl' => WSDL_CACHE_NONE,
    'soap_version' => $version === '1.2' ? SOAP_1_2 : SOAP_1_1, 'connection_timeout' => 10,
]);

// rpc/encoded: the parts are the call's arguments and the answer its value.
function call_rpc($client, $c, $v) {
    $arg = $c['kind'] === 'date' ? gmdate('Y-m-d\TH:i:s\Z', $v) : $v;
    try {
        $r = $client->__soapCall($c['op'], [$arg]);
    } catch (Error $e) {
        throw new SoapFault('Client', get_class($e) . ': ' . $e->getMessage());
    }
    return $c['kind'] === 'array' && $r === null ? [] : $r;
}

run_cases($cases_file, function ($c, $v) use ($client, $style) {
    if ($style === 'rpc') return call_rpc($client, $c, $v);
    $arg = $c['kind'] === 'array' ? ['item' => $v] : ($c['kind'] === 'date' ? gmdate('Y-m-d\TH:i:s\Z', $v) : $v);
    try {
        $answer = $client->__soapCall($c['op'], [[$c['param'] => $arg]]);
    } catch (Error $e) {
        // The extension's own failures (a cyclic value written as a tree).
        throw new SoapFault('Client', get_class($e) . ': ' . $e->getMessage());
    }
    $r = is_object($answer) && property_exists($answer, 'return') ? $answer->return : null;
    if ($c['kind'] !== 'array') return $r;
    // The extension gives the items of a sequence as an array, one item as
    // itself, none as an object without members.
    $items = is_object($r) && isset($r->item) ? $r->item : [];
    return is_array($items) ? $items : [$items];
});
