# Sourced: a test CA made per run and server certificates it signs, in the current
# folder, for the TLS stand-in of the web service. Never installed outside a tests'
# throwaway Wine prefix.
#   make_ca NAME               -> NAME.pem, NAME.key
#   make_cert NAME CA SAN      -> NAME.pem, NAME.key (server certificate for SAN)
make_ca() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 2 \
    -subj "/CN=tavrune test CA $1" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
make_cert() {
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$1" 2>/dev/null
  printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' "$3" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -out "$1.pem" -days 2 \
    -extfile "$1.ext" 2>/dev/null
}
# Wine's name check (crypt32's SSL policy) reads only the DNS names of the alternative
# names, so the loopback address is named both as an address and as a DNS name.
loopback_san="IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost"
