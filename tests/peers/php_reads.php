<?php
// Reads a request of the library with PHP's SoapServer for one port of a
// WSDL of this folder and prints what the service received:
//   php php_reads.php <wsdl> <port> < request
// One line per record ("name|count|weight|stamp"), then "same 1" when the
// first and the third record are one object, then "note <text>".
ini_set('soap.wsdl_cache_enabled', '0');
ini_set('precision', '17');
[$self, $wsdl, $port] = $argv;
$doc = file_get_contents(__DIR__ . "/$wsdl");
$doc = preg_replace('#<port name="(?!' . $port . '")[^"]*".*?</port>\s*#s', '', $doc);
$tmp = tempnam(sys_get_temp_dir(), 'wsdl');
file_put_contents($tmp, $doc);
$version = str_ends_with($port, '12') ? SOAP_1_2 : SOAP_1_1;
$seen = '';

function store($records, $note = null) {
    global $seen;
    // Document style: one wrapper; rpc style: the parts.
    if (is_object($records) && property_exists($records, 'records')) {
        $note = $records->note;
        $records = $records->records->item;
    } elseif (is_object($records) && property_exists($records, 'item')) {
        $records = $records->item;
    }
    $records = is_array($records) ? $records : [$records];
    foreach ($records as $r) {
        $seen .= "$r->name|$r->count|$r->weight|$r->stamp\n";
    }
    if (count($records) > 2 && $records[0] === $records[2]) $seen .= "same 1\n";
    $seen .= 'note ' . var_export($note, true) . "\n";
    return 2;
}

$server = new SoapServer($tmp, ['soap_version' => $version, 'cache_wsdl' => WSDL_CACHE_NONE]);
$server->addFunction('store');
ob_start();
$server->handle(file_get_contents('php://stdin'));
$answer = ob_get_clean();
unlink($tmp);
print $seen === '' ? "no call: $answer\n" : $seen;
