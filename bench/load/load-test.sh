#!/usr/bin/env bash
# Load test: the installed program against the gateway simulator at the line's
# limit (one message per 0.1 s poll) with many instruments, and the cloud
# simulator as relay and web service, all on this machine.
#   bench/load/load-test.sh [MINUTES] [BUILD_DIR] [OUT_DIR]
# Defaults: 30 minutes, build/, a fresh folder under /tmp. The build needs the
# tools (gateway-sim, ostrel-cloud-sim) and the program. Environment:
#   LOAD_INSTRUMENTS (500), LOAD_INTERVAL (50 s: 500 instruments / 50 s = 10
#   reports a second, the line's limit), LOAD_GAP_MS (100), LOAD_SAMPLE_S (10),
#   LOAD_SCENARIO (normal; "mixed" puts some instruments in alarm, and every
#   alarm pop-up left open holds the notification thread that raised it until
#   an operator answers, so threads then grow with the open pop-ups),
#   LOAD_DRAIN_S (120: how long to watch the backlog drain after the gateway stops),
#   LOAD_THREAD_BOUND (16: threads beyond the open alarm pop-ups),
#   LOAD_BACKLOG_BOUND (20: records waiting for the processing while reporting),
#   LOAD_RSS_BOUND_MB (64), LOAD_RSS_PER_RECORD_KB (4) and LOAD_RSS_PER_POPUP_KB
#   (512): the growth of VmRSS after the first two minutes may be at most the
#   bound plus the given size per record still waiting in the processing
#   backlog and per alarm pop-up open (a dialog on screen).
# Writes samples.csv (time, VmRSS, Threads, replies, history rows, backlog, open
# pop-ups) and summary.txt to OUT_DIR and prints the summary. Exits 1 when a
# report went unanswered, the program died, or a bound was passed.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
MINUTES="${1:-30}"
BUILD="${2:-$ROOT/build}"
OUT="${3:-$(mktemp -d /tmp/ostrel-load.XXXXXX)}"
[[ "$BUILD" = /* ]] || BUILD="$PWD/$BUILD"
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"
INSTRUMENTS="${LOAD_INSTRUMENTS:-500}"
INTERVAL="${LOAD_INTERVAL:-50}"
GAP_MS="${LOAD_GAP_MS:-100}"
SCENARIO="${LOAD_SCENARIO:-normal}"
SAMPLE_S="${LOAD_SAMPLE_S:-10}"
DRAIN_S="${LOAD_DRAIN_S:-120}"
THREAD_BOUND="${LOAD_THREAD_BOUND:-16}"
BACKLOG_BOUND="${LOAD_BACKLOG_BOUND:-20}"
RSS_BOUND_MB="${LOAD_RSS_BOUND_MB:-64}"
RSS_PER_RECORD_KB="${LOAD_RSS_PER_RECORD_KB:-4}"
RSS_PER_POPUP_KB="${LOAD_RSS_PER_POPUP_KB:-512}"
GATEWAY_SIM="$BUILD/tools/gateway-sim/gateway-sim"
CLOUD_SIM="$BUILD/tools/cloud-sim/ostrel-cloud-sim"
STATION="$OUT/station"
for f in "$GATEWAY_SIM" "$CLOUD_SIM"; do
  [[ -x "$f" ]] || { echo "missing $f: build $BUILD first" >&2; exit 2; }
done

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

# Waits up to $1 seconds for the command in the remaining arguments to succeed.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.2
  done
}

echo "load test: $INSTRUMENTS instruments ($SCENARIO) every $INTERVAL s, gap $GAP_MS ms, $MINUTES min; output in $OUT"
rm -rf "$STATION"
cmake --install "$BUILD" --prefix "$STATION" >"$OUT/install.log"

"$CLOUD_SIM" --udp-port 0 --https-port 0 --cert-dir "$OUT/certs" --log "$OUT/cloud.log" \
    >"$OUT/cloud.out" 2>&1 </dev/null &
pids+=($!)
cloud_up() { grep -q 'https listening on' "$OUT/cloud.log" 2>/dev/null; }
wait_for 60 cloud_up || { echo "cloud simulator did not come up" >&2; cat "$OUT/cloud.out" >&2; exit 1; }
UDP_PORT="$(grep -o 'udp listening on 127.0.0.1:[0-9]*' "$OUT/cloud.log" | grep -o '[0-9]*$')"
HTTPS_PORT="$(grep -o 'https listening on 127.0.0.1:[0-9]*' "$OUT/cloud.log" | grep -o '[0-9]*$')"

"$GATEWAY_SIM" --instruments "$INSTRUMENTS" --interval "$INTERVAL" --gap-ms "$GAP_MS" --scenario "$SCENARIO" \
    --duration $((MINUTES * 60)) --link "$OUT/gateway-tty" --log "$OUT/gateway.log" \
    >"$OUT/gateway.out" 2>&1 </dev/null &
GATEWAY_PID=$!
pids+=($GATEWAY_PID)
wait_for 10 test -L "$OUT/gateway-tty" || { echo "gateway simulator made no line" >&2; exit 1; }

CONF="$STATION/conf/config.ini"
set_key() { sed -i "s|^$1 = .*|$1 = $2|" "$CONF"; grep -q "^$1 = $2\$" "$CONF"; }
set_key serial_port "$OUT/gateway-tty"
set_key coap_host 127.0.0.1
set_key coap_port "$UDP_PORT"
set_key web_base_url "https://127.0.0.1:$HTTPS_PORT"
set_key ca_file "$OUT/certs/ca.pem"

QT_QPA_PLATFORM=offscreen "$STATION/ostrel-cloud" >"$OUT/program.out" 2>&1 </dev/null &
PROGRAM_PID=$!
pids=("$PROGRAM_PID" "${pids[@]}")
START=$SECONDS

replies() { grep -c '^.*< \(Changed\|Content\) id' "$OUT/gateway.log" 2>/dev/null || true; }
telemetry_sent() { grep -c '> telemetry ' "$OUT/gateway.log" 2>/dev/null || true; }
history_rows() { sqlite3 -readonly "$STATION/bin/data.db" '.timeout 5000' 'SELECT count(*) FROM his_data' 2>/dev/null || echo -1; }
status_of() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$PROGRAM_PID/status" 2>/dev/null; }
# The open alarm pop-ups: the product ids in alarm_alert_number.
popups() {
  sed -n 's/^alarm_alert_number = //p' "$CONF" | tr -d '"' | tr ',' '\n' | grep -c . || true
}

echo "seconds,vmrss_kb,threads,telemetry_sent,replies,history_rows,backlog,popups" >"$OUT/samples.csv"
sample() {
  local rss threads sent rep his pop
  rss="$(status_of VmRSS)"; threads="$(status_of Threads)"
  sent="$(telemetry_sent)"; rep="$(replies)"; his="$(history_rows)"; pop="$(popups)"
  echo "$((SECONDS - START)),${rss:-0},${threads:-0},$sent,$rep,$his,$((sent - his)),${pop:-0}" >>"$OUT/samples.csv"
}

died=0
GATEWAY_DONE=""
while :; do
  sleep "$SAMPLE_S"
  if ! kill -0 "$PROGRAM_PID" 2>/dev/null; then died=1; break; fi
  sample
  if [[ -z "$GATEWAY_DONE" ]] && ! kill -0 "$GATEWAY_PID" 2>/dev/null; then GATEWAY_DONE=$((SECONDS - START)); fi
  if [[ -n "$GATEWAY_DONE" ]] && ((SECONDS - START >= GATEWAY_DONE + DRAIN_S)); then break; fi
done
PEAK_KB="$(status_of VmHWM)"

summary="$OUT/summary.txt"
{
  echo "instruments $INSTRUMENTS ($SCENARIO), interval $INTERVAL s, gap $GAP_MS ms, run $MINUTES min + drain watch $DRAIN_S s"
  grep -a 'summary:' "$OUT/gateway.log" | tail -1 || echo "gateway summary missing"
  awk -F, -v gw="${GATEWAY_DONE:-0}" -v warm=120 -v tb="$THREAD_BOUND" -v rb="$RSS_BOUND_MB" \
      -v bb="$BACKLOG_BOUND" -v rpr="$RSS_PER_RECORD_KB" -v rpp="$RSS_PER_POPUP_KB" \
      -v peak="${PEAK_KB:-0}" '
    NR == 1 { next }
    {
      t = $1; rss = $2; th = $3; his = $6; back = $7; pop = $8
      if (th > thmax) thmax = th
      if (thmin == "" || th < thmin) thmin = th
      if (pop > popmax) popmax = pop
      if (th - pop > overmax) overmax = th - pop
      if (t <= gw && back > backmax) backmax = back
      if (rss > rssmax) rssmax = rss
      if (base == "" && t >= warm) { base = rss; t0 = t; his0 = his }
      if (t <= gw) { tl = t; hisl = his; backl = back; rssl = rss; popl = pop }
      else if (d0 == "") { d0 = t; dh0 = his; db0 = back }
      if (t > gw) { d1 = t; dh1 = his; db1 = back }
    }
    END {
      printf "threads: min %d, max %d; open alarm pop-ups up to %d; threads beyond the pop-ups at most %d (bound %d)\n", thmin, thmax, popmax, overmax, tb
      printf "backlog while reporting: at most %d records (bound %d)\n", backmax, bb
      printf "VmRSS: %.1f MB after warm-up, %.1f MB at the end of reporting, max %.1f MB, VmHWM %.1f MB\n", base/1024, rssl/1024, rssmax/1024, peak/1024
      grow = (rssl - base) / 1024; allowed = rb + backl * rpr / 1024 + popl * rpp / 1024
      printf "VmRSS growth during reporting: %.1f MB with %d records waiting and %d pop-ups open (bound %.1f MB)\n", grow, backl, popl, allowed
      if (tl > t0) printf "processing drain while reporting: %.2f records/s\n", (hisl - his0) / (tl - t0)
      printf "backlog at the end of reporting: %d records (growth %.2f records/s)\n", backl, (tl > 0 ? backl / tl : 0)
      if (d1 > d0) printf "drain after reporting stopped: %.2f records/s, backlog %d -> %d\n", (dh1 - dh0) / (d1 - d0), db0, db1
      bad = (overmax > tb) || (grow > allowed) || (backmax > bb)
      print (bad ? "BOUND PASSED" : "within bounds")
    }' "$OUT/samples.csv"
  grep -ao '< \(Changed\|Content\) id [0-9]* ([0-9]* ms)' "$OUT/gateway.log" | grep -o '([0-9]*' | tr -d '(' | sort -n |
    awk '{ v[NR] = $1 } END { if (NR) { p = int(NR * 0.95); if (p < 1) p = 1; printf "reply latency over %d replies (simulator clock, 10 ms steps): median %d ms, p95 %d ms, max %d ms\n", NR, v[int((NR + 1) / 2)], v[p], v[NR] } }'
  echo "error log lines: $(wc -l <"$STATION/log/error.log" 2>/dev/null || echo 0)"
  ((died == 0)) || echo "THE PROGRAM DIED"
} | tee "$summary"

status=0
((died == 0)) || status=1
grep -q 'BOUND PASSED' "$summary" && status=1
unanswered="$(grep -ao 'unanswered [0-9]*' "$summary" | grep -o '[0-9]*$' || echo 1)"
[[ "$unanswered" == 0 ]] || { echo "reports went unanswered: $unanswered" | tee -a "$summary"; status=1; }
exit $status
