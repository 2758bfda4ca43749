# Shared by pgtest and demo: a private PostgreSQL cluster in a folder of ours, listening on
# 127.0.0.1 and on a unix socket in DIR/sock, with TLS on a certificate for 127.0.0.1 and
# localhost signed by a certificate authority of its own (DIR/ca.crt), so that clients can
# check the server (sslmode=verify-full, sslrootcert=DIR/ca.crt).
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)

as_pg() {
    if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

free_port() {
    /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# pg_make DIR PORT: initdb into DIR/data with TLS and the given port.
pg_make() {
    local dir=$1 port=$2
    mkdir -p "$dir/sock"
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=jovb2b private CA" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        -keyout "$dir/ca.key" -out "$dir/ca.crt" >/dev/null 2>&1
    openssl req -new -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
        -keyout "$dir/server.key" -out "$dir/server.csr" >/dev/null 2>&1
    printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n' >"$dir/server.ext"
    openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" \
        -CAcreateserial -days 3650 -extfile "$dir/server.ext" -out "$dir/server.crt" >/dev/null 2>&1
    rm -f "$dir/server.csr" "$dir/server.ext" "$dir/ca.key" "$dir/ca.srl"
    chmod 600 "$dir/server.key"
    chmod 644 "$dir/ca.crt"
    if [ "$(id -u)" = 0 ]; then
        chown -R postgres:postgres "$dir"
        # the postgres user must be able to reach the folder
        local p=$dir
        while [ "$p" != / ]; do p=$(dirname "$p"); chmod o+x "$p" 2>/dev/null || true; done
    fi
    as_pg "$pgbin/initdb" -D "$dir/data" -U postgres --auth-local=trust \
        --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
    cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir/sock'
ssl = on
ssl_cert_file = '$dir/server.crt'
ssl_key_file = '$dir/server.key'
max_connections = 200
CONF
}

# pg_set_port DIR PORT: the port of an existing cluster (the last setting wins).
pg_set_port() {
    echo "port = $2" >>"$1/data/postgresql.conf"
}

pg_start() {
    as_pg "$pgbin/pg_ctl" -D "$1/data" -l "$1/server.log" -w start >/dev/null
}

pg_stop() {
    if [ -f "$1/data/postmaster.pid" ]; then
        as_pg "$pgbin/pg_ctl" -D "$1/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
}
