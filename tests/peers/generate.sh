#!/usr/bin/env bash
# Writes the peer corpus: the messages five independent SOAP stacks write for
# the example vocabulary's store service, captured into tests/peers/corpus
# for peer_corpus_test. Run by hand after a peer changes; needs the packages
# of tools/packages.txt and tools/npm-packages.txt (tools/install-packages.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
out=${1:-$here/corpus}
mkdir -p "$out"
rm -f "$out"/*.xml
# The Debian interpreter, which has the Debian python3-zeep and python3-spyne.
python=/usr/bin/python3
"$python" "$here/zeep_messages.py" "$out"
"$python" "$here/spyne_messages.py" "$out"
# A fixed hash order, so that the extra elements come out the same each run.
PERL_HASH_SEED=0 PERL_PERTURB_KEYS=0 perl "$here/soaplite_messages.pl" "$out"
php -d soap.wsdl_cache_enabled=0 "$here/php_messages.php" "$out"
NODE_PATH="$top/tools/node_modules" node "$here/node_messages.js" "$out"
ls "$out"
