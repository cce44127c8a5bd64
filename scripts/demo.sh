#!/usr/bin/env bash
# The one-command demo. Installs what is missing, builds, installs into
# build/demo-install and runs the station monitor against peers on this machine
# only: the gateway simulator on a pseudo-terminal (a dozen instruments) and the
# cloud simulator (UDP relay and HTTPS web service on 127.0.0.1, its CA made at
# first run). Without a display it runs under xvfb-run and saves screenshots.
# Ctrl-C, "q" or closing the window stops everything it started. In the build
# tree: demo-install (the program, fresh each run), demo-sim (the simulators'
# files and logs), demo-shots (screenshots).
#
# Environment: BUILD_DIR (default ./build), JOBS (parallel build jobs, default
# all cores), DEMO_SHOT_SECONDS (screenshot interval without a display, 60).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
DEST="$BUILD/demo-install"
RUN="$BUILD/demo-sim"
SHOTS="$BUILD/demo-shots"
SHOT_SECONDS="${DEMO_SHOT_SECONDS:-60}"

# Under xvfb-run (re-entered below): the program plus a screenshot every
# SHOT_SECONDS and whenever the request file appears.
if [[ "${1:-}" == "--under-xvfb" ]]; then
  "$DEST/ostrel-cloud" &
  prog=$!
  last=$(date +%s)
  first=1
  while kill -0 "$prog" 2>/dev/null; do
    sleep 1
    now=$(date +%s)
    # The first picture once the tiles had time to fill.
    if [[ -e "$SHOTS/.request" ]] || ((now - last >= SHOT_SECONDS)) || ((first && now - last >= 45)); then
      rm -f "$SHOTS/.request"
      last=$now
      first=0
      shot="$SHOTS/shot-$(date +%Y%m%d-%H%M%S).png"
      if import -window root "$shot" 2>/dev/null; then echo "demo: screenshot $shot"; fi
    fi
  done
  wait "$prog"
  exit $?
fi

say() { echo "demo: $*"; }

bash "$ROOT/scripts/deps.sh"
say "building in $BUILD"
cmake -S "$ROOT" -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" -j "${JOBS:-$(nproc)}" --target ostrel-cloud ostrel_database ostrel-cloud-sim gateway-sim
# A fresh installation each time: configuration and database as shipped. The
# simulators' folder (with the cloud simulator's CA) is kept.
rm -rf "$DEST"
cmake --install "$BUILD" --prefix "$DEST" >/dev/null
mkdir -p "$RUN" "$SHOTS"
rm -f "$RUN"/*.log "$SHOTS/.request"
say "installed into $DEST"

GROUPS_STARTED=()
cleanup() {
  trap - INT TERM EXIT
  local g
  for g in "${GROUPS_STARTED[@]}"; do kill -TERM -- "-$g" 2>/dev/null || true; done
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    local alive=0
    for g in "${GROUPS_STARTED[@]}"; do kill -0 -- "-$g" 2>/dev/null && alive=1; done
    ((alive)) || break
    sleep 0.3
  done
  for g in "${GROUPS_STARTED[@]}"; do kill -KILL -- "-$g" 2>/dev/null || true; done
  exec 3>&-
  say "stopped; logs in $RUN and $DEST/log"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Each peer in a process group of its own, so that stopping it stops all of it.
# Its stdin is the caller's (a background job would get /dev/null otherwise).
start_group() {
  setsid "$@" <&0 &
  GROUPS_STARTED+=("$!")
}

# The web service knows every instrument: name, vessel number, model, medium,
# vessel form (0 upright, 1 lying), size and limits. Models with LT or PT carry a
# temperature sensor (temperature_model of config.ini); YL-100 has none.
INSTRUMENTS=(
  "201001|1号LNG储罐|V-1001|LT-PT-300|media=0|vessel_type=0|vessel_diameter=2400|nominal_volume=30000|dataup_interval=12|pressure_stand_full=1.6|pressure_alarm=0.1,1.2|liquid_alarm=10,95"
  "201002|2号液氮储罐|V-1002|LT-PT-300|media=1|vessel_type=1|vessel_diameter=2000|nominal_volume=15000|dataup_interval=12|pressure_stand_full=1.6|pressure_alarm=0.1,1.2|capacitance_stand=10,50,0"
  "201003|3号液氧储罐|V-1003|LT-PT-300|media=3|vessel_type=0|vessel_diameter=2400|nominal_volume=30000|dataup_interval=12|pressure_stand_full=1.6|pressure_alarm=0.1,1.2|liquid_alarm=10,95"
  "201004|4号液氩储罐|V-1004|LT-PT-300|media=2|vessel_type=1|vessel_diameter=2200|nominal_volume=20000|dataup_interval=12|pressure_stand_full=1.6|pressure_alarm=0.1,1.2"
  "201005|5号二氧化碳罐|V-1005|LT-PT-300|media=4|vessel_type=0|vessel_diameter=2000|nominal_volume=20000|dataup_interval=12|pressure_stand_full=1.5|pressure_alarm=0.1,1.2"
  "201006|6号LNG储罐|V-1006|LT-PT-300|media=0|vessel_type=1|vessel_diameter=2400|nominal_volume=30000|dataup_interval=12|pressure_stand_full=1.6|pressure_alarm=0.1,1.2|liquid_alarm=15,95"
  "201007|7号CNG储气罐|V-1007|YL-100|media=8|user_density=0.18|vessel_type=0|vessel_diameter=1600|nominal_volume=8000|dataup_interval=12|pressure_stand_full=1.6|pressure_alarm=0.1,1.2"
  "201008|8号液氢储罐|V-1008|LT-PT-300|media=7|user_density=0.07|vessel_type=0|vessel_diameter=2000|nominal_volume=15000|dataup_interval=12|pressure_stand_full=1.6|pressure_alarm=0.1,1.2"
  "201009|9号LPG储罐|V-1009|LT-PT-300|media=9|user_density=0.55|vessel_type=1|vessel_diameter=2200|nominal_volume=20000|dataup_interval=12|pressure_stand_full=1.6|pressure_alarm=0.1,1.2"
  "201010|10号笑气储罐|V-1010|LT-PT-300|media=5|vessel_type=1|vessel_diameter=2000|nominal_volume=15000|dataup_interval=12|pressure_stand_full=1.6|pressure_alarm=0.1,1.2"
  "201011|11号液氧储罐|V-1011|LT-PT-300|media=3|vessel_type=0|vessel_diameter=2400|nominal_volume=30000|dataup_interval=12|pressure_stand_full=1.6|pressure_alarm=0.1,1.3|capacitance_stand=10,50,0"
  "201012|12号液氮储罐|V-1012|LT-PT-300|media=1|vessel_type=0|vessel_diameter=2000|nominal_volume=15000|dataup_interval=12|pressure_stand_full=1.6|pressure_alarm=0.1,1.2"
)
cloud_args=(--udp-port 0 --https-port 0 --cert-dir "$RUN/cloud-certs" --log "$RUN/cloud-sim.log"
  # Now and then the relay hands down new pressure limits for tank 12.
  --config-every 40 --config-product 201012 --config-id 7001 --config-uri p4
  --config-param pressure_alarm --config-val 0.1,1.3)
for i in "${INSTRUMENTS[@]}"; do cloud_args+=(--instrument "$i"); done

# Commands for the relay ("silent", "answer") go through this pipe.
FIFO="$RUN/cloud-sim.commands"
rm -f "$FIFO"
mkfifo "$FIFO"
exec 3<>"$FIFO"
start_group "$BUILD/tools/cloud-sim/ostrel-cloud-sim" "${cloud_args[@]}" <&3 >"$RUN/cloud-sim.out" 2>&1

udp="" https=""
for _ in $(seq 1 600); do
  udp=$(sed -n 's/.*udp listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$RUN/cloud-sim.log" 2>/dev/null | tail -1 || true)
  https=$(sed -n 's/.*https listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$RUN/cloud-sim.log" 2>/dev/null | tail -1 || true)
  [[ -n "$udp" && -n "$https" ]] && break
  kill -0 "${GROUPS_STARTED[0]}" 2>/dev/null || break
  sleep 0.1
done
if [[ -z "$udp" || -z "$https" ]]; then
  say "the cloud simulator did not start:"
  cat "$RUN/cloud-sim.out" "$RUN/cloud-sim.log" 2>/dev/null || true
  exit 1
fi
say "cloud relay on udp 127.0.0.1:$udp, web service on https://127.0.0.1:$https (CA $RUN/cloud-certs/ca.pem)"

# Twelve instruments, reporting every 12 s: several media, upright and lying
# vessels, four kinds of level sensor; 3 and 11 drift over their pressure limit and
# back, 5 jumps over its range now and then, 6 stays below its level limit,
# 7 loses readings, 9 falls silent after three reports and goes offline.
cat >"$RUN/gateway.json" <<'EOF'
{
  "seed": 2024,
  "gap_ms": 250,
  "instruments": [
    {"device": 1001, "interval": 12, "scenario": "normal", "sensor_type": 0, "level": 62, "pressure": 0.65, "temperature": -158, "params": {"m0": 0}},
    {"device": 1002, "interval": 12, "scenario": "normal", "sensor_type": 1, "level": 48, "pressure": 0.58, "temperature": -190, "params": {"m0": 1}},
    {"device": 1003, "interval": 12, "scenario": "alarm", "sensor_type": 0, "level": 75, "pressure": 0.9, "temperature": -180, "params": {"m0": 3}},
    {"device": 1004, "interval": 12, "scenario": "normal", "sensor_type": 3, "level": 55, "pressure": 0.7, "temperature": -182, "params": {"m0": 2}},
    {"device": 1005, "interval": 12, "scenario": "over_range", "sensor_type": 0, "level": 41, "pressure": 0.9,
     "temperature": -20, "full_scale": 2.5, "params": {"m0": 4, "p3": 1.5}},
    {"device": 1006, "interval": 12, "scenario": "normal", "sensor_type": 0, "level": 9, "pressure": 0.42, "temperature": -160, "params": {"m0": 0}},
    {"device": 1007, "interval": 12, "scenario": "lost_sensor", "sensor_type": 4, "level": 71, "pressure": 0.8, "temperature": 15, "params": {"m0": 8}},
    {"device": 1008, "interval": 12, "scenario": "normal", "sensor_type": 3, "level": 36, "pressure": 0.36, "temperature": -196, "params": {"m0": 7}},
    {"device": 1009, "interval": 12, "scenario": "silent", "sensor_type": 0, "level": 22, "pressure": 0.8,
     "temperature": 18, "silent_after": 3, "params": {"m0": 9}},
    {"device": 1010, "interval": 12, "scenario": "normal", "sensor_type": 4, "level": 67, "pressure": 1.0, "temperature": -35, "params": {"m0": 5}},
    {"device": 1011, "interval": 12, "scenario": "alarm", "sensor_type": 1, "level": 51, "pressure": 0.8, "temperature": -181,
     "alarm_high": 1.3, "params": {"m0": 3}},
    {"device": 1012, "interval": 12, "scenario": "normal", "sensor_type": 0, "level": 77, "pressure": 0.61, "temperature": -185, "params": {"m0": 1}}
  ]
}
EOF
start_group "$BUILD/tools/gateway-sim/gateway-sim" --config "$RUN/gateway.json" --link "$RUN/gateway-tty" \
  --log "$RUN/gateway-sim.log" </dev/null >"$RUN/gateway-sim.out" 2>&1
for _ in $(seq 1 100); do
  [[ -L "$RUN/gateway-tty" ]] && break
  sleep 0.1
done
if [[ ! -L "$RUN/gateway-tty" ]]; then
  say "the gateway simulator did not start:"
  cat "$RUN/gateway-sim.out" 2>/dev/null || true
  exit 1
fi
say "gateway simulator on $(readlink "$RUN/gateway-tty") (link $RUN/gateway-tty)"

# Point the installed configuration at the simulators.
conf="$DEST/conf/config.ini"
sed -i \
  -e "s|^serial_port = .*|serial_port = \"$RUN/gateway-tty\"|" \
  -e "s|^coap_host = .*|coap_host = 127.0.0.1|" \
  -e "s|^coap_port = .*|coap_port = $udp|" \
  -e "s|^web_base_url = .*|web_base_url = https://127.0.0.1:$https|" \
  -e "s|^ca_file = .*|ca_file = \"$RUN/cloud-certs/ca.pem\"|" \
  "$conf"

# Qt wants a private runtime folder; a bare session (ssh, container) has none.
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
  export XDG_RUNTIME_DIR="$RUN/runtime"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
fi

if [[ -n "${DISPLAY:-}" ]]; then
  say "starting the console on display $DISPLAY"
  start_group "$DEST/ostrel-cloud" </dev/null
else
  say "no display: running under xvfb-run (1920x1080); screenshots go to $SHOTS"
  say "  one after 45 s, then every $SHOT_SECONDS s, and one whenever you press Enter"
  start_group xvfb-run -a -s "-screen 0 1920x1080x24" bash "$ROOT/scripts/demo.sh" --under-xvfb </dev/null
fi
PROGRAM="${GROUPS_STARTED[-1]}"

cat <<EOF
demo: running. Try:
  - watch the tiles fill with named tanks within a minute; alarms pop up (tanks 3, 5, 6, 11)
    and the gateway log shows the light commands:   tail -f $RUN/gateway-sim.log
  - change an alarm limit on the alarm settings page or a parameter on the
    configuration page: it goes out with the tank's next report and comes back confirmed
  - type "silent" and Enter: the relay stops answering and messages are kept in
    rowdata_send; "answer" brings it back and the resend cycle (every 300 s) sends them
  - Enter: a screenshot; "q" or Ctrl-C: stop
  logs: $DEST/log (program), $RUN (simulators)
EOF

# Keyboard commands while the program runs; without a terminal just wait.
interactive=0
[[ -t 0 ]] && interactive=1
while kill -0 "$PROGRAM" 2>/dev/null; do
  if ((interactive)); then
    line=""
    if read -r -t 1 line; then
      case "$line" in
        q | quit) break ;;
        silent | answer) echo "$line" >&3 && say "relay: $line" ;;
        "")
          if [[ -n "${DISPLAY:-}" ]]; then
            shot="$SHOTS/shot-$(date +%Y%m%d-%H%M%S).png"
            import -window root "$shot" 2>/dev/null && say "screenshot $shot"
          else
            touch "$SHOTS/.request"
          fi
          ;;
        *) say "commands: Enter (screenshot), silent, answer, q" ;;
      esac
    elif (($? <= 128)); then
      interactive=0  # end of input
    fi
  else
    sleep 1
  fi
done
say "the console has ended"
