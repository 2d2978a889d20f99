#!/usr/bin/env bash
# A private three-node MariaDB Galera cluster on 127.0.0.1 for one test run. Each node has its
# own folder DIR/nN (data, socket, log, pid file), its own SQL port and its own Galera ports.
#
#   scripts/galera-cluster.sh start DIR         create and start the cluster; writes DIR/ports
#   scripts/galera-cluster.sh stop DIR          stop every node (also stopped or frozen ones), remove DIR
#   scripts/galera-cluster.sh kill DIR N        kill -9 node N (1..3)
#   scripts/galera-cluster.sh restart DIR N     start node N again; it rejoins by incremental transfer
#   scripts/galera-cluster.sh freeze|thaw DIR N SIGSTOP/SIGCONT node N
#
# Ports: KX_GALERA_BASE_PORT (default 34100, or the next free block of 40) + 0..2 for SQL, +10.. Galera replication,
# +20.. incremental transfer, +30.. full transfer. The test role "kxtest" (password in
# KX_TEST_MARIA_PASSWORD, default below) owns the database "kxtest".
# Nodes are small: 64 MB buffer pool, no performance schema, no durability on commit (the
# cluster is the durability: a commit is on every node before it returns).
set -euo pipefail

cmd=${1:?start, stop, kill, restart, freeze or thaw}
dir=${2:?folder}
base=${KX_GALERA_BASE_PORT:-34100}
password=${KX_TEST_MARIA_PASSWORD:-'kx;pw}2'}
provider=/usr/lib/galera/libgalera_smm.so

command -v mariadbd >/dev/null || { echo "galera-cluster: mariadb-server is not installed" >&2; exit 2; }
[ -f "$provider" ] || { echo "galera-cluster: galera-4 is not installed" >&2; exit 2; }

as=()
user_opt=()
if [ "$(id -u)" -eq 0 ]; then
  as=(runuser -u mysql --)
  user_opt=(--user=mysql)
fi

# The base port is kept in DIR/base once chosen, so that every later command finds the nodes.
[ -f "$dir/base" ] && base=$(cat "$dir/base")

port_free() { ! (echo >"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# From the requested base on, the first block of 40 ports whose twelve ports are all free
# (another run's cluster may hold the default block).
choose_base() {
  local b=$base off n ok
  for _ in $(seq 1 50); do
    ok=1
    for off in 0 10 20 30; do
      for n in 0 1 2; do port_free $((b + off + n)) || ok=0; done
    done
    [ $ok -eq 1 ] && { base=$b; return 0; }
    b=$((b + 40))
  done
  echo "galera-cluster: no free block of ports from $base on" >&2
  return 1
}

sql_port() { echo $((base + $1 - 1)); }
gcomm_port() { echo $((base + 10 + $1 - 1)); }

node_conf() {
  local n=$1 nd="$dir/n$1"
  cat >"$nd/my.cnf" <<EOF
[mariadbd]
datadir=$nd/data
socket=$nd/mysqld.sock
pid-file=$nd/mariadbd.pid
log-error=$nd/error.log
port=$(sql_port "$n")
bind-address=127.0.0.1
skip-name-resolve
performance_schema=OFF
innodb_buffer_pool_size=64M
innodb_log_file_size=16M
innodb_flush_log_at_trx_commit=0
innodb_autoinc_lock_mode=2
binlog_format=ROW
default_storage_engine=InnoDB
character-set-server=utf8mb4
collation-server=utf8mb4_bin
wsrep_on=ON
wsrep_provider=$provider
wsrep_cluster_name=kxtest
wsrep_cluster_address=gcomm://127.0.0.1:$(gcomm_port 1),127.0.0.1:$(gcomm_port 2),127.0.0.1:$(gcomm_port 3)
wsrep_node_name=n$n
wsrep_node_address=127.0.0.1
wsrep_provider_options="gmcast.listen_addr=tcp://127.0.0.1:$(gcomm_port "$n");ist.recv_addr=127.0.0.1:$((base + 20 + n - 1));gcache.size=32M;pc.wait_prim_timeout=PT10S"
wsrep_sst_receive_address=127.0.0.1:$((base + 30 + n - 1))
wsrep_sst_method=rsync
EOF
}

client() { # node, SQL...
  local n=$1
  shift
  mariadb --no-defaults -uroot -S "$dir/n$n/mysqld.sock" -N -B "$@"
}

wait_ready() { # node, seconds
  local n=$1 deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ]; do
    if [ "$(client "$n" -e "SHOW STATUS LIKE 'wsrep_ready'" 2>/dev/null | awk '{print $2}')" = "ON" ]; then
      return 0
    fi
    pid=$(node_pid "$n")
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
      break
    fi
    sleep 0.2
  done
  echo "galera-cluster: node $n did not become ready" >&2
  tail -n 30 "$dir/n$n/error.log" >&2 || true
  return 1
}

start_node() { # node, extra options...
  local n=$1
  shift
  rm -f "$dir/n$n/mariadbd.pid"
  (cd / && "${as[@]}" mariadbd --defaults-file="$dir/n$n/my.cnf" "${user_opt[@]}" "$@" >>"$dir/n$n/stdout.log" 2>&1 &)
}

# The server's own pid file (runuser stays in between as parent, so $! is not the server).
node_pid() { cat "$dir/n$1/mariadbd.pid" 2>/dev/null || true; }

case "$cmd" in
  start)
    mkdir -p "$dir"
    chmod 0755 "$dir"
    choose_base
    echo "$base" >"$dir/base"
    for n in 1 2 3; do
      mkdir -p "$dir/n$n"
      node_conf "$n"
      [ ${#as[@]} -gt 0 ] && chown -R mysql:mysql "$dir/n$n"
      (cd / && "${as[@]}" mariadb-install-db --defaults-file="$dir/n$n/my.cnf" --skip-test-db \
         --auth-root-authentication-method=socket >"$dir/n$n/install.log" 2>&1) ||
        { cat "$dir/n$n/install.log" >&2; exit 1; }
    done
    start_node 1 --wsrep-new-cluster
    wait_ready 1 60
    sqlpw=${password//\'/\'\'}
    client 1 -e "CREATE DATABASE kxtest CHARACTER SET utf8mb4 COLLATE utf8mb4_bin;
                 CREATE USER 'kxtest'@'127.0.0.1' IDENTIFIED BY '$sqlpw';
                 GRANT ALL ON kxtest.* TO 'kxtest'@'127.0.0.1';"
    start_node 2
    wait_ready 2 60
    start_node 3
    wait_ready 3 60
    size=$(client 1 -e "SHOW STATUS LIKE 'wsrep_cluster_size'" | awk '{print $2}')
    [ "$size" = 3 ] || { echo "galera-cluster: cluster size is $size, not 3" >&2; exit 1; }
    echo "$(sql_port 1),$(sql_port 2),$(sql_port 3)" >"$dir/ports"
    ;;
  stop)
    for n in 1 2 3; do
      pid=$(node_pid "$n")
      [ -n "$pid" ] || continue
      kill -CONT "$pid" 2>/dev/null || true
      parent=$(ps -o ppid= -p "$pid" 2>/dev/null | tr -d ' ')
      [ -n "$parent" ] && [ "$parent" != 1 ] && kill -CONT "$parent" 2>/dev/null || true
      kill -TERM "$pid" 2>/dev/null || true
    done
    for n in 1 2 3; do
      pid=$(node_pid "$n")
      [ -n "$pid" ] || continue
      for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -KILL "$pid" 2>/dev/null || true
    done
    rm -rf "$dir"
    ;;
  kill)
    n=${3:?node}
    pid=$(node_pid "$n")
    [ -n "$pid" ] || exit 0
    kill -KILL "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    ;;
  restart)
    n=${3:?node}
    # The recovered position lets the node ask its peers for the missing write sets only.
    (cd / && "${as[@]}" mariadbd --defaults-file="$dir/n$n/my.cnf" "${user_opt[@]}" --wsrep-recover \
       --log-error="$dir/n$n/recover.log" >/dev/null 2>&1) || true
    pos=$(grep -o 'Recovered position: .*' "$dir/n$n/recover.log" | tail -n 1 | awk '{print $3}')
    if [ -n "$pos" ]; then start_node "$n" --wsrep-start-position="$pos"; else start_node "$n"; fi
    wait_ready "$n" 60
    ;;
  freeze) kill -STOP "$(node_pid "${3:?node}")" ;;
  thaw)
    pid=$(node_pid "${3:?node}")
    kill -CONT "$pid"
    # runuser stops itself when its child stops, and would stay stopped (never reaping the
    # node) unless it is continued too.
    parent=$(ps -o ppid= -p "$pid" | tr -d ' ')
    [ -n "$parent" ] && [ "$parent" != 1 ] && kill -CONT "$parent" 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 start|stop DIR | kill|restart|freeze|thaw DIR N" >&2
    exit 2
    ;;
esac
