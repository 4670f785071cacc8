#!/usr/bin/env bash
# ForceExitWindows for real, in a prefix of its own that the run made fresh (a room: a
# shut-down there ends that prefix's programs only, not the test run's):
#   shutdown_prefix_test.sh <prefix dir> <shutdown_probe.exe> <process_child.exe> <restart flag>
# A child program that would sleep for two minutes is started; the probe then calls
# ForceExitWindows. Passes when both end within 60 s and neither lived on: the child
# never finished its sleep, the probe never wrote the marker it writes 10 s after the
# call.
set -u
prefix=$1 probe=$2 child=$3 flag=$4
tools=$(cd "$(dirname "$0")/../../tools" && pwd)
[ -d "$prefix/drive_c" ] || { echo "no prefix at $prefix"; exit 1; }
trap '"$tools/wine-prefix" teardown "$prefix"' EXIT
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all
work="$prefix/drive_c/shutdown-test"
mkdir -p "$work"
rm -f "$work"/*

PROCESS_CHILD_REPORT='C:\shutdown-test\child.txt' PROCESS_CHILD_SLEEP_MS=120000 \
  wine "$child" </dev/null >/dev/null 2>&1 &
child_pid=$!
for _ in $(seq 300); do [ -e "$work/child.txt" ] && break; sleep 0.1; done
[ -e "$work/child.txt" ] || { echo "the child program did not start"; exit 1; }

wine "$probe" "$flag" 'C:\shutdown-test\probe-survived.txt' </dev/null >/dev/null 2>&1 &
probe_pid=$!

ended() { ! kill -0 "$1" 2>/dev/null; }
for _ in $(seq 600); do ended "$child_pid" && ended "$probe_pid" && break; sleep 0.1; done
status=0
ended "$child_pid" || { echo "the child program still runs after the shut-down"; status=1; }
ended "$probe_pid" || { echo "the caller still runs after the shut-down"; status=1; }
[ -e "$work/child.txt.done" ] && { echo "the child program ran to its end"; status=1; }
[ -e "$work/probe-survived.txt" ] && { echo "the caller lived on after ForceExitWindows"; status=1; }
kill "$child_pid" "$probe_pid" 2>/dev/null
[ $status = 0 ] && echo "ForceExitWindows($flag) ended the prefix's programs"
exit $status
