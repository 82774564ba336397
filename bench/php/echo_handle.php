<?php
// PHP's SOAP extension doing the server side of one echoString exchange:
// SoapServer::handle on the request text, the answer buffered in memory.
// Prints the seconds per call of each round, one per line.
// Usage: php echo_handle.php ROUNDS
$request = '<?xml version="1.0" encoding="UTF-8"?>' . "\n"
  . '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" '
  . 'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
  . 'xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:ns="urn:echo">'
  . '<SOAP-ENV:Body><ns:echoString><inputString xsi:type="xsd:string">Hello, '
  . 'world &amp; all</inputString></ns:echoString></SOAP-ENV:Body></SOAP-ENV:Envelope>' . "\n";
function echoString($s) { return $s; }
$server = new SoapServer(null, ['uri' => 'urn:echo']);
$server->addFunction('echoString');
$rounds = isset($argv[1]) ? (int)$argv[1] : 11;
$calls = 20000;
// Warm up, and check the answer once.
ob_start(); $server->handle($request); $answer = ob_get_clean();
if (strpos($answer, 'Hello, world &amp; all') === false) { fwrite(STDERR, "bad answer: $answer\n"); exit(1); }
for ($r = 0; $r < $rounds; $r++) {
  $t = hrtime(true);
  for ($i = 0; $i < $calls; $i++) { ob_start(); $server->handle($request); ob_end_clean(); }
  printf("%.9f\n", (hrtime(true) - $t) / 1e9 / $calls);
}
