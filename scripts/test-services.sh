# Services the tests need, started and stopped by scripts/test.sh: a D-Bus
# session bus, a virtual X server, PulseAudio and RabbitMQ. Each server runs
# in a process group of its own and is ended as a group, so that nothing it
# started outlives the test command.
# Sourced, not run. The test command calls these functions where `set -e`
# does not apply, so each one checks its own steps and fails with a line
# that says which service did not start.

# shellcheck source=processes.sh
source "$(dirname "${BASH_SOURCE[0]}")/processes.sh"

PARLANE_TEST_RUNTIME="$(mktemp -d /tmp/parlane-test.XXXXXX)"
export PARLANE_TEST_RUNTIME

# The display Xvfb wrote to the file $1 answers.
xvfb_answers() {
    local n
    n=$(head -n 1 "$1" 2>/dev/null || true)
    [ -n "$n" ] && DISPLAY=":$n" xdpyinfo >/dev/null 2>&1
}

# Xvfb picks a free display number itself (-displayfd) and writes it when it
# is ready, so that runs started side by side never share a server.
start_xvfb() {
    local file="$PARLANE_TEST_RUNTIME/xvfb.display" n
    start_group Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp \
        3>"$file" >"$PARLANE_TEST_RUNTIME/xvfb.log" 2>&1
    XVFB_PID=$!
    if wait_until_ready "$XVFB_PID" 100 xvfb_answers "$file"; then
        DISPLAY=":$(head -n 1 "$file")"
        export DISPLAY
        return 0
    fi
    echo "Xvfb did not start:" >&2
    cat "$PARLANE_TEST_RUNTIME/xvfb.log" >&2
    return 1
}

# A private PulseAudio server for the audio tests: a null sink as the default
# sink (its monitor is what the loopback capture records) and a pipe source
# as the default recording input, fed by the tests through a FIFO.
# Exports PULSE_SERVER, PARLANE_TEST_AUDIO_FIFO (16 kHz mono s16le) and the
# names of the sink and source.
start_pulseaudio() {
    local dir="$PARLANE_TEST_RUNTIME/pulse"
    if ! command -v pulseaudio >/dev/null || ! command -v pactl >/dev/null; then
        echo "pulseaudio or pactl not found: install pulseaudio and pulseaudio-utils (scripts/packages-test.txt)" >&2
        return 1
    fi
    mkdir -p "$dir/runtime" "$dir/state" && chmod 700 "$dir" "$dir/runtime" || return
    PARLANE_TEST_AUDIO_FIFO="$dir/mic.fifo"
    PARLANE_TEST_AUDIO_SINK="parlane_test_sink"
    PARLANE_TEST_AUDIO_SOURCE="parlane_test_mic"
    cat >"$dir/server.pa" <<PA
.fail
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
load-module module-null-sink sink_name=$PARLANE_TEST_AUDIO_SINK rate=48000 channels=2
load-module module-pipe-source source_name=$PARLANE_TEST_AUDIO_SOURCE file=$PARLANE_TEST_AUDIO_FIFO format=s16le rate=16000 channels=1
set-default-sink $PARLANE_TEST_AUDIO_SINK
set-default-source $PARLANE_TEST_AUDIO_SOURCE
PA
    start_group env XDG_RUNTIME_DIR="$dir/runtime" PULSE_RUNTIME_PATH="$dir/runtime" \
        PULSE_STATE_PATH="$dir/state" HOME="$dir" \
        pulseaudio --system=false --daemonize=no --exit-idle-time=-1 \
            --disallow-exit --use-pid-file=false -n -F "$dir/server.pa" \
            >"$dir/pulseaudio.log" 2>&1
    PULSEAUDIO_PID=$!
    export PULSE_SERVER="unix:$dir/native"
    export PARLANE_TEST_AUDIO_FIFO PARLANE_TEST_AUDIO_SINK PARLANE_TEST_AUDIO_SOURCE
    if wait_until_ready "$PULSEAUDIO_PID" 50 pactl info >/dev/null 2>&1; then return 0; fi
    echo "PulseAudio did not start:" >&2
    cat "$dir/pulseaudio.log" >&2
    return 1
}

# Something listens on the TCP port $1 of 127.0.0.1.
port_answers() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# A TCP port on 127.0.0.1 that nothing listens on at the moment.
free_local_port() {
    local port
    for _ in $(seq 1 100); do
        port=$((20000 + RANDOM % 40000))
        if ! port_answers "$port"; then
            echo "$port"
            return 0
        fi
    done
    echo "no free port on 127.0.0.1" >&2
    return 1
}

# A private RabbitMQ broker with its web-STOMP plugin, for the test of the
# live client against a real STOMP server. The system's broker, its files and
# its service are left alone: the server script is called directly (the
# /usr/sbin wrapper switches user) with a home of its own (the Erlang cookie
# goes there), its own folders, config, empty env file, plugin list and node
# name, and an epmd of its own on 127.0.0.1 that goes with it. It listens for
# nothing but web-STOMP on 127.0.0.1 (and its Erlang distribution port, also
# on 127.0.0.1). Debian's server script signals the Erlang VM on SIGTERM and
# waits for it without limit; the two end together as a group. Exports
# PARLANE_TEST_STOMP_URL (ws://127.0.0.1:<port>/<path>).
# PARLANE_RABBITMQ_SERVER stands for the server script in the test of the
# test services.
start_rabbitmq() {
    local dir="$PARLANE_TEST_RUNTIME/rabbitmq"
    local server=${PARLANE_RABBITMQ_SERVER:-/usr/lib/rabbitmq/bin/rabbitmq-server}
    if [ ! -x "$server" ]; then
        echo "$server is missing: install rabbitmq-server (scripts/packages-test.txt)" >&2
        return 1
    fi
    mkdir -p "$dir/home" "$dir/mnesia" "$dir/log" "$dir/plugins-expand" && chmod 700 "$dir/home" || return
    local epmd_port dist_port stomp_port
    epmd_port=$(free_local_port) && dist_port=$(free_local_port) && stomp_port=$(free_local_port) || return
    # The path of the live service's text socket, so the client finds it there.
    local ws_path=/hts-lumet-api
    : >"$dir/rabbitmq-env.conf"
    echo '[rabbitmq_web_stomp].' >"$dir/enabled_plugins"
    cat >"$dir/rabbitmq.conf" <<CONF
listeners.tcp = none
stomp.listeners.tcp = none
web_stomp.tcp.ip = 127.0.0.1
web_stomp.tcp.port = $stomp_port
web_stomp.ws_path = $ws_path
log.console = false
log.file.level = info
CONF
    start_group env ERL_EPMD_ADDRESS=127.0.0.1 ERL_EPMD_PORT="$epmd_port" epmd -port "$epmd_port" \
        >"$dir/epmd.log" 2>&1
    RABBITMQ_EPMD_PID=$!
    start_group run_rabbitmq "$server" "$dir" "$epmd_port" "$dist_port" \
        >"$dir/server.log" 2>&1
    RABBITMQ_PID=$!
    export PARLANE_TEST_STOMP_URL="ws://127.0.0.1:$stomp_port$ws_path"
    # Start-up takes a few seconds, longer on a small machine.
    if wait_until_ready "$RABBITMQ_PID" 1200 port_answers "$stomp_port"; then return 0; fi
    echo "RabbitMQ did not start:" >&2
    cat "$dir/server.log" "$dir"/log/*.log >&2 2>/dev/null || true
    stop_rabbitmq
    return 1
}

# run_rabbitmq <server> <folder> <epmd port> <distribution port>: the
# broker's environment, then the server script in this process.
run_rabbitmq() {
    local server=$1 dir=$2 epmd_port=$3 dist_port=$4
    export HOME="$dir/home"
    export ERL_EPMD_ADDRESS=127.0.0.1 ERL_EPMD_PORT=$epmd_port
    export RABBITMQ_NODENAME="parlane_test_$$@localhost"
    export RABBITMQ_USE_LONGNAME=false
    export RABBITMQ_CONF_ENV_FILE="$dir/rabbitmq-env.conf"
    export RABBITMQ_CONFIG_FILE="$dir/rabbitmq.conf"
    export RABBITMQ_ADVANCED_CONFIG_FILE="$dir/advanced.config"
    export RABBITMQ_ENABLED_PLUGINS_FILE="$dir/enabled_plugins"
    export RABBITMQ_MNESIA_BASE="$dir/mnesia"
    export RABBITMQ_LOG_BASE="$dir/log"
    export RABBITMQ_PLUGINS_EXPAND_DIR="$dir/plugins-expand"
    export RABBITMQ_PID_FILE="$dir/rabbitmq.pid"
    export RABBITMQ_DIST_PORT=$dist_port
    export RABBITMQ_SERVER_ADDITIONAL_ERL_ARGS="-kernel inet_dist_use_interface {127,0,0,1}"
    exec "$server"
}

# The broker first: its VM leaves the port mapper when it ends.
stop_rabbitmq() {
    stop_group "${RABBITMQ_PID:-}"
    stop_group "${RABBITMQ_EPMD_PID:-}"
    RABBITMQ_PID=
    RABBITMQ_EPMD_PID=
}

# A private D-Bus session bus, as every desktop has one. Without it, every
# program on the X server asks D-Bus to launch one when it starts (Qt's
# accessibility asks for the session bus): libdbus forks from the threaded
# program for that, and in the sanitizer build the forked child can hang
# before its exec, and the program's start with it. The bus activates
# nothing (no service folders), so no accessibility bus starts behind it.
# Exports DBUS_SESSION_BUS_ADDRESS.
start_session_bus() {
    local socket="$PARLANE_TEST_RUNTIME/session-bus"
    cat >"$PARLANE_TEST_RUNTIME/session-bus.conf" <<CONF || return
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    start_group dbus-daemon --config-file="$PARLANE_TEST_RUNTIME/session-bus.conf" --nofork --nopidfile \
        >"$PARLANE_TEST_RUNTIME/session-bus.log" 2>&1
    SESSION_BUS_PID=$!
    if wait_until_ready "$SESSION_BUS_PID" 50 test -S "$socket"; then
        export DBUS_SESSION_BUS_ADDRESS="unix:path=$socket"
        return 0
    fi
    echo "The D-Bus session bus did not start:" >&2
    cat "$PARLANE_TEST_RUNTIME/session-bus.log" >&2
    return 1
}

# The suites are never run without all four: the first that does not
# start ends the step. The bus comes first, so that every server after it
# finds a session bus and none asks D-Bus to launch one.
start_test_services() {
    start_session_bus && start_xvfb && start_pulseaudio && start_rabbitmq
}

# Each server's group gets a few seconds to end on SIGTERM before it is
# killed, so that one that hangs never holds up the end of the test command.
stop_test_services() {
    stop_rabbitmq
    stop_group "${PULSEAUDIO_PID:-}"
    stop_group "${XVFB_PID:-}"
    stop_group "${SESSION_BUS_PID:-}"
    PULSEAUDIO_PID= XVFB_PID= SESSION_BUS_PID=
    rm -rf "$PARLANE_TEST_RUNTIME"
}
