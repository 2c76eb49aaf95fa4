# A one-node Slurm cluster on 127.0.0.1 for the tests: munge and the two
# daemons run in the foreground as children of the calling shell, from a
# slurm.conf generated in a folder of its own, with no accounting database.
# Source it, then:
#   start_cluster FOLDER      # exports SLURM_CONF; returns once the node is idle
#   stop_cluster              # stops the daemons by their own PIDs
# Each daemon is started with a parent-death signal, so that it goes even
# when the shell is killed before it can stop them.

cluster_pids=()

# Two free TCP ports on 127.0.0.1, for the controller and the node.
free_ports() {
    python3 - <<'PY'
import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in sockets))
PY
}

write_slurm_conf() {
    local folder=$1 controller_port=$2 node_port=$3 cpus=$4
    cat > "$folder/slurm.conf" <<CONF
ClusterName=pixamo
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
SlurmUser=$(id -un)
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$folder/munge/socket
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
MailProg=/bin/true
ReturnToService=2
StateSaveLocation=$folder/state
SlurmdSpoolDir=$folder/spool
SlurmctldPidFile=$folder/run/slurmctld.pid
SlurmdPidFile=$folder/run/slurmd.pid
SlurmctldLogFile=$folder/log/slurmctld.log
SlurmdLogFile=$folder/log/slurmd.log
NodeName=pixamo1 NodeAddr=127.0.0.1 NodeHostname=$(hostname) CPUs=$cpus State=UNKNOWN
PartitionName=frames Nodes=pixamo1 Default=YES MaxTime=INFINITE State=UP
CONF
}

# munged refuses a key others can read, and a socket folder others cannot enter.
start_munge() {
    local folder=$1
    mkdir -p "$folder/munge"
    chmod 755 "$folder" "$folder/munge"
    head -c 1024 /dev/urandom > "$folder/munge/munge.key"
    chmod 400 "$folder/munge/munge.key"
    setpriv --pdeathsig KILL munged --foreground --key-file="$folder/munge/munge.key" \
        --socket="$folder/munge/socket" --pid-file="$folder/munge/munged.pid" \
        --log-file="$folder/log/munged.log" --seed-file="$folder/munge/munged.seed" \
        > "$folder/log/munged.out" 2>&1 &
    cluster_pids+=($!)
    local tries
    for tries in $(seq 100); do
        [ -S "$folder/munge/socket" ] && return 0
        sleep 0.1
    done
    echo "munged did not start:" >&2
    cat "$folder/log/munged.out" >&2
    return 1
}

start_cluster() {
    local folder=$1 ports cpus
    mkdir -p "$folder/state" "$folder/spool" "$folder/log" "$folder/run"
    read -r -a ports <<< "$(free_ports)"
    cpus=$(nproc)
    [ "$cpus" -gt 4 ] && cpus=4
    write_slurm_conf "$folder" "${ports[0]}" "${ports[1]}" "$cpus"
    export SLURM_CONF=$folder/slurm.conf
    start_munge "$folder" || return 1
    setpriv --pdeathsig KILL slurmctld -D -i -f "$SLURM_CONF" > "$folder/log/slurmctld.out" 2>&1 &
    cluster_pids+=($!)
    setpriv --pdeathsig KILL slurmd -D -N pixamo1 -f "$SLURM_CONF" > "$folder/log/slurmd.out" 2>&1 &
    cluster_pids+=($!)
    local tries
    for tries in $(seq 150); do
        [ "$(sinfo -h -n pixamo1 -o %t 2>/dev/null)" = idle ] && return 0
        sleep 0.2
    done
    echo "the one-node cluster did not come up:" >&2
    tail -n 20 "$folder/log/slurmctld.out" "$folder/log/slurmd.out" >&2
    return 1
}

# Cancels what is left of this cluster's jobs, then stops each daemon by its
# PID, the last started first; one that will not go is killed.
stop_cluster() {
    [ ${#cluster_pids[@]} -eq 0 ] && return 0
    scancel --quiet --user="$(id -un)" 2>/dev/null || true
    local index pid tries
    for ((index = ${#cluster_pids[@]} - 1; index >= 0; index--)); do
        pid=${cluster_pids[index]}
        kill -TERM "$pid" 2>/dev/null || continue
        for tries in $(seq 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    cluster_pids=()
}
