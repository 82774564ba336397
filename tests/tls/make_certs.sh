#!/bin/sh
# Makes the keys and certificates of the TLS tests in the folder given:
#   ca.pem            the test CA (ca.key its key)
#   server.pem        localhost, 127.0.0.1 and ::1 as alternative names, a
#                     common name of another host; certificate chain and key
#   server-locked.pem the same with its key locked by the password "secret"
#   cn-only.pem       common name "LocalHost", no alternative names
#   other.pem         a certificate for other.example only
#   san-first.pem     common name "localhost", alternative name elsewhere.example
#   no-name.pem       neither common name nor alternative names
#   expired.pem       localhost, expired a year ago
#   client.pem        a client certificate from the CA
#   stranger.pem      a client certificate from a CA nobody trusts
#   dh.pem            Diffie-Hellman parameters
set -eu
dir=$1
mkdir -p "$dir"
cd "$dir"
[ -f complete ] && [ -f no-name.pem ] && exit 0
q() { "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }; }

q openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 \
  -subj "/CN=Quillon Test CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign"
q openssl req -x509 -newkey rsa:2048 -nodes -keyout rogue-ca.key -out rogue-ca.pem -days 30 \
  -subj "/CN=Rogue CA" -addext "basicConstraints=critical,CA:TRUE"

# issue NAME SUBJECT EXTENSIONS [CA]
issue() {
  ca=${4:-ca}
  q openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "$2"
  printf '%s\n' "basicConstraints=CA:FALSE" $3 > "$1.ext"
  q openssl x509 -req -in "$1.csr" -CA "$ca.pem" -CAkey "$ca.key" -CAcreateserial \
    -out "$1.crt" -days 30 -extfile "$1.ext"
  cat "$1.crt" "$1.key" > "$1.pem"
}
issue server "/CN=not-this-host.example" "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1"
issue cn-only "/CN=LocalHost" ""
issue other "/CN=localhost-not" "subjectAltName=DNS:other.example"
issue san-first "/CN=localhost" "subjectAltName=DNS:elsewhere.example"
issue no-name "/O=Quillon Tests" ""
issue client "/CN=test client" "extendedKeyUsage=clientAuth"
issue stranger "/CN=stranger" "extendedKeyUsage=clientAuth" rogue-ca

q openssl pkey -in server.key -aes256 -passout pass:secret -out server-locked.key
cat server.crt server-locked.key > server-locked.pem

# An expired certificate needs dates in the past, which only "ca" sets.
mkdir -p ca-db
: > ca-db/index.txt
echo 1000 > ca-db/serial
cat > ca-db/ca.cnf <<CNF
[ca]
default_ca = test
[test]
database = ca-db/index.txt
serial = ca-db/serial
new_certs_dir = ca-db
default_md = sha256
policy = any
copy_extensions = copy
[any]
commonName = supplied
CNF
q openssl req -newkey rsa:2048 -nodes -keyout expired.key -out expired.csr -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1"
q openssl ca -batch -config ca-db/ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr \
  -out expired.crt -startdate 20200101000000Z -enddate 20210101000000Z -notext
cat expired.crt expired.key > expired.pem

q openssl genpkey -genparam -algorithm DH -pkeyopt group:ffdhe2048 -out dh.pem
touch complete
