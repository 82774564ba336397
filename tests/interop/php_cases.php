<?php
// What the PHP clients share: the cases' values, float comparison, and the
// loop that prints one line per case (name, PASS or FAIL, what was seen).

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
    if ($c['kind'] === 'list') return make_list($v);
    return $v;
}

// A list of objects (varInt, next) from its description; null for none.
function make_list($d) {
    if ($d === null) return null;
    $nodes = [];
    foreach ($d['values'] as $x) {
        $n = new stdClass();
        $n->varInt = $x;
        $n->next = null;
        if ($nodes) end($nodes)->next = $n;
        $nodes[] = $n;
    }
    if ($d['back'] !== null) end($nodes)->next = $nodes[$d['back']];
    return $nodes[0];
}

// The values of a list and the number of the node its last one points back
// at (null for none); at most 100 nodes are walked.
function list_shape($l) {
    $seen = []; $values = [];
    for (; is_object($l) && count($values) < 100; $l = $l->next ?? null) {
        $at = array_search(spl_object_id($l), $seen, true);
        if ($at !== false) return ['values' => $values, 'back' => $at];
        $seen[] = spl_object_id($l);
        $values[] = $l->varInt ?? null;
    }
    return $values ? ['values' => $values, 'back' => null] : null;
}

function as_float32($x) { return unpack('g', pack('g', $x))[1]; }
function same_float($a, $b) {
    $a = as_float32($a); $b = as_float32($b);
    return $a == $b || abs($a - $b) <= 1e-6 * max(abs($a), abs($b));
}

function show($r) {
    if (is_object($r) && property_exists($r, 'next')) $r = list_shape($r);
    $t = is_string($r) ? $r : json_encode($r);
    if ($t === false) $t = gettype($r);
    $t = preg_replace('/\s+/', ' ', $t);
    return strlen($t) > 60 ? substr($t, 0, 57) . '...' : $t;
}

// Whether $r is the echo of $v (an array's items as a PHP array).
function check($c, $v, $r) {
    switch ($c['kind']) {
        case 'int': return $r === $v;
        case 'float': return is_float($r) || is_int($r) ? same_float($r, $v) : false;
        case 'struct':
            return is_object($r) && $r->varString === $v['varString'] && $r->varInt === $v['varInt'] &&
                   same_float($r->varFloat, $v['varFloat']);
        case 'array': return is_array($r) && array_values($r) === $v;
        case 'date': return is_string($r) && strtotime($r) === $v;
        case 'list': return list_shape($r) === list_shape($v);
        default: return $r === $v;
    }
}

// call($c, $v): the echoed value.
function run_cases($cases_file, $call) {
    foreach (json_decode(file_get_contents($cases_file), true)['cases'] as $c) {
        $v = expand($c);
        try {
            $r = $call($c, $v);
            $ok = $c['kind'] !== 'fault' && check($c, $v, $r);
            echo $c['name'], "\t", $ok ? 'PASS' : 'FAIL', "\t", show($r), "\n";
        } catch (SoapFault $f) {
            $ok = $c['kind'] === 'fault' && $f->getMessage() === $v;
            echo $c['name'], "\t", $ok ? 'PASS' : 'FAIL', "\tfault: ", show($f->faultcode . ' ' . $f->getMessage()), "\n";
        }
    }
}
