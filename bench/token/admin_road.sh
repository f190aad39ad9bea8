#!/usr/bin/env bash
# The token road as an administrator would script it with OpenSC's
# pkcs11-tool and the openssl command, no PKCS#11 engine: key pair on the
# token, a request whose DER is assembled with `openssl asn1parse -genconf`
# and signed on the token, then the issued certificate written beside the key.
#
#   admin_road.sh keygen  <work dir>   key pair (ID 01, label Tavrin)
#   admin_road.sh request <work dir>   <work dir>/request.der
#   admin_road.sh install <work dir>   <work dir>/certificate.b64 (Base64 DER, as the service sends it)
#
# Reads MODULE, TOKEN_LABEL and the PIN from the environment (PIN in
# ADMIN_ROAD_PIN, which pkcs11-tool reads itself: it never shows on a command line).
set -euo pipefail
phase=$1 work=$2
p11() { pkcs11-tool --module "$MODULE" --token-label "$TOKEN_LABEL" --login --pin env:ADMIN_ROAD_PIN "$@" >/dev/null 2>&1; }
hex() { od -An -v -tx1 "$1" | tr -d ' \n'; }

case $phase in
keygen)
  p11 --keypairgen --key-type rsa:2048 --id 01 --label Tavrin
  ;;
request)
  p11 --read-object --type pubkey --id 01 -o "$work/public.der"
  openssl rsa -pubin -inform DER -in "$work/public.der" -RSAPublicKey_out -outform DER -out "$work/rsa.der" 2>/dev/null
  cat >"$work/sections.cnf" <<CNF
[info]
version=INT:0
subject=SEQUENCE:subject
spki=SEQUENCE:spki
attributes=IMPLICIT:0C,SET:empty
[empty]
[subject]
c=SET:c
cn=SET:cn
[c]
attr=SEQUENCE:c_attr
[c_attr]
type=OID:countryName
value=PRINTABLESTRING:IN
[cn]
attr=SEQUENCE:cn_attr
[cn_attr]
type=OID:commonName
value=PRINTABLESTRING:ASHA RAO
[spki]
algorithm=SEQUENCE:rsa
key=FORMAT:HEX,BITSTRING:$(hex "$work/rsa.der")
[rsa]
oid=OID:rsaEncryption
parameter=NULL
[signature_algorithm]
oid=OID:sha256WithRSAEncryption
parameter=NULL
CNF
  { echo "asn1=SEQUENCE:info"; cat "$work/sections.cnf"; } >"$work/info.cnf"
  openssl asn1parse -genconf "$work/info.cnf" -out "$work/info.der" -noout
  p11 --sign --mechanism SHA256-RSA-PKCS --id 01 -i "$work/info.der" -o "$work/signature.bin"
  { printf 'asn1=SEQUENCE:request\n[request]\ninfo=SEQUENCE:info\nalgorithm=SEQUENCE:signature_algorithm\n'
    echo "signature=FORMAT:HEX,BITSTRING:$(hex "$work/signature.bin")"
    cat "$work/sections.cnf"; } >"$work/request.cnf"
  openssl asn1parse -genconf "$work/request.cnf" -out "$work/request.der" -noout
  ;;
install)
  openssl base64 -d -A -in "$work/certificate.b64" -out "$work/certificate.der"
  p11 --write-object "$work/certificate.der" --type cert --id 01 --label Tavrin
  ;;
*)
  echo "usage: $0 keygen|request|install <work dir>" >&2
  exit 2
  ;;
esac
