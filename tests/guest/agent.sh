#!/bin/sh
# Reads commands from the host, one a line, and answers with "@@" lines:
#   run ID PROGRAM DEVICE ARGS...  -> @@started ID PID, @@stderr ID TEXT...,
#                                     @@exit ID STATUS CONSOLE_SAME(1|0)
#   cpu PID                        -> @@cpu PID TICKS (user + system, 1/100 s)
#   ttys                           -> @@ttys NAMES (the /dev/ttyUSB* nodes)
#   stty DEVICE SETTINGS...        -> @@stty STATUS
# The program's console is ttyS0, its own session's controlling terminal.

say() { echo "@@$*"; }

run_program() {
  id=$1 program=$2 device=$3
  shift 3
  before=$(stty -g </dev/ttyS0)
  fifo=/tmp/stderr.$id
  mkfifo $fifo
  (while IFS= read -r line; do say "stderr $id $line"; done <$fifo) &
  relay=$!
  VANTREL_COM1=$device setsid -c /bin/$program "$@" </dev/ttyS0 >/dev/ttyS0 2>$fifo &
  pid=$!
  say "started $id $pid"
  wait $pid
  status=$?
  wait $relay
  rm -f $fifo
  after=$(stty -g </dev/ttyS0)
  same=0
  [ "$before" = "$after" ] && same=1
  say "exit $id $status $same"
}

say ready
while read -r command rest; do
  set -- $rest
  case $command in
    run) run_program "$@" & ;;
    cpu)
      if [ -r /proc/$1/stat ]; then
        pid=$1
        set -- $(cat /proc/$1/stat)
        say "cpu $pid $((${14} + ${15}))"
      else
        say "cpu $1 gone"
      fi ;;
    ttys) say "ttys" $(cd /dev && ls -d ttyUSB* 2>/dev/null) ;;
    stty)
      device=$1
      shift
      stty -F "$device" "$@"
      say "stty $?" ;;
    *) say "unknown $command" ;;
  esac
done
