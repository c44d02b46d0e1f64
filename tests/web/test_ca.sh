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

# Starts the TLS stand-in of the web service (standin.py beside this file) on a
# certificate for the loopback names, signed by a test CA made in DIR (DIR/ca.pem, for the
# caller to trust in its prefix), serving the folder SERVE (which the caller may have
# filled with a script first), and waits up to 10 s for the port file it writes there.
# Sets `standin` to its pid, for the caller to end. False when it did not start.
#   start_tls_standin DIR SERVE
start_tls_standin() {
  (cd "$1" && make_ca ca && make_cert service ca "$loopback_san")
  python3 "$(dirname "${BASH_SOURCE[0]}")/standin.py" --cert "$1/service.pem" --key "$1/service.key" --dir "$2" &
  standin=$!
  local _
  for _ in $(seq 1 200); do
    [ -f "$2/port" ] && return 0
    kill -0 "$standin" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
