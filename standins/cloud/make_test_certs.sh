#!/bin/sh
# Makes throw-away certificates for tests in FOLDER (which must exist):
#   ca.pem            a test certificate authority
#   server.pem/.key   a server certificate from ca.pem for 127.0.0.1, ::1 and localhost
#   wronghost.pem/.key  a server certificate from ca.pem for other.invalid only
#   other-ca.pem      an unrelated authority that signed nothing the server uses
# usage: make_test_certs.sh FOLDER
set -eu
usage="usage: make_test_certs.sh FOLDER"
wrong=""
case ${1-} in
  --help) echo "$usage"; exit 0 ;;
  -*) wrong="unknown option \"$1\"" ;;
  "") wrong="FOLDER is missing" ;;
esac
[ $# -gt 1 ] && wrong="unexpected argument \"$2\""
if [ -n "$wrong" ]; then
  printf 'make_test_certs.sh: %s\n%s\n' "$wrong" "$usage" >&2
  exit 2
fi
dir=$1
cd "$dir"
curve="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"

authority() {  # authority NAME CN
  openssl req -x509 $curve -keyout "$1.key" -out "$1.pem" -days 2 -subj "/CN=$2" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    2>/dev/null
}

leaf() {  # leaf NAME SUBJECT_ALT_NAMES
  openssl req $curve -keyout "$1.key" -out "$1.csr" -subj "/CN=stand-in server" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' \
    "$2" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}

authority ca "stand-in test authority"
authority other-ca "unrelated test authority"
leaf server "IP:127.0.0.1,IP:::1,DNS:localhost"
leaf wronghost "DNS:other.invalid"
rm -f other-ca.key ca.srl
