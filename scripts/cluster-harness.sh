#!/bin/bash
# A GlusterFS cluster on this one machine, for the tests of nodes on several
# machines. One server and N client "machines", each a network namespace of
# its own joined to the server's by a bridge; the server exports a replica-2
# volume (two bricks), and every machine FUSE-mounts it with the options a
# board needs (docs/CLUSTER.md). No glusterd: the bricks and the clients
# run from volfiles written here, as plain processes, so nothing outside the
# run's folder changes and two runs never meet.
#
#   cluster-harness.sh able                  can this machine run it? (a reason on stdout when not)
#   cluster-harness.sh machine-able          could it, once the packages are installed?
#   cluster-harness.sh up DIR N [OWNER]      the cluster in the empty folder DIR, N machines (2 or 3)
#   cluster-harness.sh down DIR              everything of DIR stopped, unmounted and removed
#   cluster-harness.sh kill-client DIR M     machine M's FUSE client killed (SIGKILL): the machine dies
#   cluster-harness.sh remount DIR M         machine M's mount taken down and mounted again
#   cluster-harness.sh cut DIR M             machine M's link down
#   cluster-harness.sh join DIR M            machine M's link up again
#   cluster-harness.sh mount-default DIR M   a second mount on machine M (DIR/mM/default) with
#                                            GlusterFS's default options, as glusterd would give them
#
# Machine M's mount is DIR/mM/mnt. The namespaces are named ks-TAG-srv and
# ks-TAG-mM, TAG taken from DIR's name; addresses are private to them.
# OWNER is the process that owns the run: an `up` sweeps away runs whose
# owner is gone (a runner killed before its own `down`).
set -u

volume=board
subnet=10.77.0
server_ip=$subnet.1
brick_ports="24101 24102"
# A machine cut off loses its locks on the server after about
# keepalive-time + keepalive-interval * keepalive-count seconds; the
# clients give up on the server after ping-timeout. GlusterFS's defaults
# (20 + 2 * 9 and 42 s) would make every test of a dead machine wait
# 40 s; the figures here keep it near 5 s. docs/CLUSTER.md says what a
# board should choose.
keepalive_time=2
keepalive_interval=1
keepalive_count=3
ping_timeout=5
safe_mount_flags="--direct-io-mode=enable --attribute-timeout=0 --entry-timeout=0 --negative-timeout=0"

say() { echo "cluster-harness: $*" >&2; }

tag_of() { basename "$1" | tr -cd 'a-zA-Z0-9' | tail -c 8; }
ns_server() { echo "ks-$(tag_of "$1")-srv"; }
ns_machine() { echo "ks-$(tag_of "$1")-m$2"; }
in_ns() { local ns=$1; shift; nsenter --net="/run/netns/$ns" "$@"; }

# The machine itself: root, FUSE and network namespaces. The packages come
# after (install-deps.sh cluster), so this needs none of them.
machine_able() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "FUSE mounts and network namespaces need root"
        return 1
    fi
    if [ ! -c /dev/fuse ]; then
        echo "there is no /dev/fuse"
        return 1
    fi
    if ! unshare --net true >/dev/null 2>&1; then
        echo "network namespaces cannot be made here"
        return 1
    fi
}

able() {
    machine_able || return 1
    local tool
    for tool in ip nsenter glusterfs glusterfsd umount mountpoint ss ps; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "$tool is missing (scripts/install-deps.sh cluster installs it)"
            return 1
        fi
    done
}

# Waits up to $1 tenths of a second for the command that follows to succeed.
wait_for() {
    local tenths=$1
    shift
    local i
    for ((i = 0; i < tenths; i++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

write_brick_volfile() {
    local dir=$1 b=$2 port=$3
    cat >"$dir/server/brick$b.vol" <<EOF
volume brick$b-posix
    type storage/posix
    option directory $dir/server/brick$b
end-volume

volume brick$b-locks
    type features/locks
    subvolumes brick$b-posix
end-volume

volume brick$b-threads
    type performance/io-threads
    subvolumes brick$b-locks
end-volume

volume brick$b
    type protocol/server
    option transport-type tcp
    option transport.address-family inet
    option transport.socket.bind-address $server_ip
    option transport.socket.listen-port $port
    option transport.socket.keepalive 1
    option transport.socket.keepalive-time $keepalive_time
    option transport.socket.keepalive-interval $keepalive_interval
    option transport.socket.keepalive-count $keepalive_count
    option transport.tcp-user-timeout $((keepalive_time + keepalive_interval * keepalive_count))
    option auth.addr.brick$b.allow $subnet.*
    option auth-path brick$b
    subvolumes brick$b-threads
end-volume
EOF
}

# The client graph: both bricks, replicated. safe: strict locks, no
# post-op delay and no performance translator (every client cache off);
# default: what glusterd builds for a new volume (write-behind, open-behind,
# quick-read, md-cache, the post-op delay of 1 s, strict locks off).
write_client_volfile() {
    local file=$1 kind=$2
    local b=0 port subvolumes=""
    : >"$file"
    for port in $brick_ports; do
        b=$((b + 1))
        subvolumes="$subvolumes $volume-client-$b"
        {
            echo "volume $volume-client-$b"
            echo "    type protocol/client"
            echo "    option transport-type tcp"
            echo "    option transport.address-family inet"
            echo "    option remote-host $server_ip"
            echo "    option remote-port $port"
            echo "    option remote-subvolume brick$b"
            if [ "$kind" = safe ]; then
                echo "    option strict-locks on"
                echo "    option ping-timeout $ping_timeout"
                echo "    option transport.socket.keepalive-time $keepalive_time"
                echo "    option transport.socket.keepalive-interval $keepalive_interval"
                echo "    option transport.socket.keepalive-count $keepalive_count"
            else
                echo "    option strict-locks off"
            fi
            echo "end-volume"
            echo
        } >>"$file"
    done
    {
        echo "volume $volume-replicate-0"
        echo "    type cluster/replicate"
        [ "$kind" = safe ] && echo "    option post-op-delay-secs 0"
        echo "    subvolumes$subvolumes"
        echo "end-volume"
        echo
    } >>"$file"
    local top=$volume-replicate-0 xlator
    if [ "$kind" = default ]; then
        for xlator in write-behind open-behind quick-read md-cache; do
            printf 'volume %s-%s\n    type performance/%s\n    subvolumes %s\nend-volume\n\n' \
                "$volume" "$xlator" "$xlator" "$top" >>"$file"
            top=$volume-$xlator
        done
    fi
    printf 'volume %s\n    type debug/io-stats\n    subvolumes %s\nend-volume\n' "$volume" "$top" >>"$file"
}

# Mounts the volume for machine m at mount point mnt with a volfile and flags.
mount_on() {
    local dir=$1 m=$2 mnt=$3 volfile=$4 name=$5
    shift 5
    mkdir -p "$mnt"
    # shellcheck disable=SC2068
    if ! in_ns "$(ns_machine "$dir" "$m")" glusterfs -f "$volfile" -l "$dir/m$m/$name.log" \
        -p "$dir/m$m/$name.pid" $@ "$mnt"; then
        say "machine $m: glusterfs did not start (see $dir/m$m/$name.log)"
        return 1
    fi
    if ! wait_for 200 mountpoint -q "$mnt" || ! wait_for 200 stat "$mnt/.meta/version"; then
        say "machine $m: $mnt did not come up (see $dir/m$m/$name.log)"
        return 1
    fi
    # Both bricks answer before anything is written, or the first writes
    # would reach one brick only and wait for a heal.
    local probe
    probe="$mnt/.probe-$m-$name"
    if ! wait_for 200 sh -c "echo up >'$probe' && grep -q up '$probe'"; then
        say "machine $m: $mnt cannot be written"
        return 1
    fi
    rm -f "$probe"
}

mount_machine() {
    local dir=$1 m=$2
    # shellcheck disable=SC2086
    mount_on "$dir" "$m" "$dir/m$m/mnt" "$dir/m$m/client.vol" client $safe_mount_flags
}

up() {
    local dir=$1 machines=$2 owner=${3:-$PPID}
    sweep_stale
    if [ -e "$dir/state" ]; then
        say "$dir holds a cluster already"
        return 1
    fi
    mkdir -p "$dir/server"
    printf 'owner=%s\nmachines=%s\n' "$owner" "$machines" >"$dir/state"
    local srv
    srv=$(ns_server "$dir")
    ip netns add "$srv" || return 1
    ip -n "$srv" link set lo up
    ip -n "$srv" link add br0 type bridge
    ip -n "$srv" addr add "$server_ip/24" dev br0
    ip -n "$srv" link set br0 up
    local m ns
    for ((m = 1; m <= machines; m++)); do
        ns=$(ns_machine "$dir" "$m")
        mkdir -p "$dir/m$m"
        ip netns add "$ns" || return 1
        ip -n "$ns" link set lo up
        ip -n "$srv" link add "m$m" type veth peer name eth0 netns "$ns"
        ip -n "$srv" link set "m$m" master br0 up
        ip -n "$ns" addr add "$subnet.$((10 + m))/24" dev eth0
        ip -n "$ns" link set eth0 up
        write_client_volfile "$dir/m$m/client.vol" safe
    done
    local b=0 port
    for port in $brick_ports; do
        b=$((b + 1))
        mkdir -p "$dir/server/brick$b"
        write_brick_volfile "$dir" "$b" "$port"
        if ! in_ns "$srv" glusterfsd -f "$dir/server/brick$b.vol" -l "$dir/server/brick$b.log" \
            -p "$dir/server/brick$b.pid" --brick-name "$dir/server/brick$b" --brick-port "$port"; then
            say "brick $b did not start (see $dir/server/brick$b.log)"
            return 1
        fi
        if ! wait_for 100 sh -c "nsenter --net=/run/netns/$srv ss -ltnH | grep -q ':$port '"; then
            say "brick $b does not listen on $port (see $dir/server/brick$b.log)"
            return 1
        fi
    done
    for ((m = 1; m <= machines; m++)); do
        mount_machine "$dir" "$m" || return 1
    done
}

# A zombie counts as gone: it holds nothing, and this machine's first
# process may take its time to reap it.
alive() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null)
    [ -n "$state" ] && [ "${state#Z}" = "$state" ]
}

not_alive() { ! alive "$1"; }

# Stops a daemon by the pid in its pid file. SIGKILL at once: the run's
# bricks and clients hold nothing worth a clean exit, and a FUSE client
# whose mount is gone takes seconds over its own.
stop_pid_file() {
    local file=$1 pid
    [ -f "$file" ] || return 0
    pid=$(cat "$file" 2>/dev/null)
    rm -f "$file"
    [ -n "$pid" ] || return 0
    kill -9 "$pid" 2>/dev/null || return 0
    wait_for 50 not_alive "$pid"
}

# Processes whose current directory or root is inside path: doors the tests
# left behind. Only the run's own processes can be there.
kill_users_of() {
    local path=$1 link pid
    for link in $(find /proc -mindepth 2 -maxdepth 2 -name cwd \( -lname "$path" -o -lname "$path/*" \) 2>/dev/null); do
        pid=${link#/proc/}
        pid=${pid%/cwd}
        [ "$pid" = "$$" ] || kill -9 "$pid" 2>/dev/null
    done
}

mounted_under() { awk -v p="$1" '$2 == p || index($2, p "/") == 1 { print $2 }' /proc/mounts; }

unmount() {
    local mnt=$1
    mountpoint -q "$mnt" 2>/dev/null || [ -n "$(mounted_under "$mnt")" ] || return 0
    kill_users_of "$mnt"
    umount "$mnt" 2>/dev/null || { sleep 0.2; umount "$mnt" 2>/dev/null; } || umount -l "$mnt" 2>/dev/null
}

unmount_machine() {
    local dir=$1 m=$2
    unmount "$dir/m$m/mnt"
    stop_pid_file "$dir/m$m/client.pid"
    unmount "$dir/m$m/default"
    stop_pid_file "$dir/m$m/default.pid"
}

down() {
    local dir=$1
    [ -f "$dir/state" ] || { say "$dir holds no cluster"; return 0; }
    local machines m ns
    machines=$(sed -n 's/^machines=//p' "$dir/state")
    for ((m = 1; m <= ${machines:-0}; m++)); do
        unmount_machine "$dir" "$m"
    done
    stop_pid_file "$dir/server/brick1.pid"
    stop_pid_file "$dir/server/brick2.pid"
    for ((m = 1; m <= ${machines:-0}; m++)); do
        ns=$(ns_machine "$dir" "$m")
        ip netns del "$ns" 2>/dev/null
    done
    ip netns del "$(ns_server "$dir")" 2>/dev/null
    local left
    left=$(mounted_under "$dir")
    if [ -n "$left" ]; then
        say "still mounted, $dir left in place: $left"
        return 1
    fi
    rm -rf "$dir"
}

# Runs of this harness whose owner is gone: a runner killed before its down.
sweep_stale() {
    local state dir owner
    for state in "${TMPDIR:-/tmp}"/kaystash-cluster.*/state; do
        [ -f "$state" ] || continue
        dir=$(dirname "$state")
        owner=$(sed -n 's/^owner=//p' "$state")
        if [ -n "$owner" ] && ! kill -0 "$owner" 2>/dev/null; then
            say "taking down a run left behind: $dir"
            down "$dir"
        fi
    done
}

machine_arg() {
    local dir=$1 m=$2
    [ -f "$dir/state" ] || { say "$dir holds no cluster"; exit 2; }
    [ -d "$dir/m$m" ] || { say "no machine $m in $dir"; exit 2; }
}

command=${1:-}
case "$command" in
able)
    able
    ;;
machine-able)
    machine_able
    ;;
up)
    [ $# -ge 3 ] || { say "usage: up DIR N [OWNER]"; exit 2; }
    if ! up "$2" "$3" "${4:-$PPID}"; then
        say "the cluster did not come up; taking it down"
        down "$2"
        exit 1
    fi
    ;;
down)
    [ $# -eq 2 ] || { say "usage: down DIR"; exit 2; }
    down "$2"
    ;;
kill-client)
    machine_arg "$2" "$3"
    pid=$(cat "$2/m$3/client.pid" 2>/dev/null)
    [ -n "$pid" ] && kill -9 "$pid"
    wait_for 50 not_alive "$pid"
    ;;
remount)
    machine_arg "$2" "$3"
    unmount "$2/m$3/mnt"
    stop_pid_file "$2/m$3/client.pid"
    mount_machine "$2" "$3"
    ;;
cut)
    machine_arg "$2" "$3"
    ip -n "$(ns_machine "$2" "$3")" link set eth0 down
    ;;
join)
    machine_arg "$2" "$3"
    ip -n "$(ns_machine "$2" "$3")" link set eth0 up
    ;;
mount-default)
    machine_arg "$2" "$3"
    write_client_volfile "$2/m$3/default.vol" default
    mount_on "$2" "$3" "$2/m$3/default" "$2/m$3/default.vol" default
    ;;
*)
    sed -n '2,/^set -u/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
