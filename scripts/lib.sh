# Shared by the scripts here; sourced, not run.

step() { printf '\n=== %s\n' "$*"; }

# Jobs for the processor-bound work (builds, unit tests, valgrind):
# VANTREL_JOBS, or one a core.
jobs=${VANTREL_JOBS:-$(nproc)}
# The end-to-end scenarios wait on line time, not on the processor: this many
# at once, however few the cores.
e2e_jobs=${VANTREL_E2E_JOBS:-16}

# phase NAME COMMAND... — runs one phase of a run and records its time; a
# failing phase ends the run with its status and the times so far.
phase_times=()
phase() {
  local name=$1 start status=0
  shift
  step "$name"
  start=$(date +%s%N)
  set +e
  (set -e; "$@")
  status=$?
  set -e
  phase_times+=("$(printf '%7.1f s  %s' "$(( ($(date +%s%N) - start) / 1000000 ))e-3" "$name")")
  if [ $status -ne 0 ]; then
    phase_summary
    step "FAILED: $name (status $status)"
    exit $status
  fi
}

phase_summary() {
  step "time by phase"
  printf '%s\n' "${phase_times[@]}"
}

# as_root COMMAND... — runs the command as root, through sudo unless we are.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# install_missing [apt-option...] package... — installs the packages that
# dpkg does not know yet (options such as --no-install-recommends go to apt).
install_missing() {
  local options=() missing=()
  for p in "$@"; do
    case $p in
      -*) options+=("$p") ;;
      *) dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p") ;;
    esac
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  step "installing ${missing[*]}"
  as_root apt-get update -qq
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq "${options[@]}" "${missing[@]}"
}

# unittest_ids module... — the ids of the tests in the modules (as
# python3 -m unittest takes them), one a line; run where the modules are.
unittest_ids() {
  python3 - "$@" <<'LIST'
import sys, unittest
def walk(suite):
    for t in suite:
        yield from walk(t) if isinstance(t, unittest.TestSuite) else [t.id()]
for name in sys.argv[1:]:
    print("\n".join(walk(unittest.defaultTestLoader.loadTestsFromName(name))))
LIST
}

# check_system_dlls exe... — fails when a file is no Windows program, or
# imports a DLL that a clean Windows does not have (the builds are static:
# only the system's own).
check_system_dlls() {
  local exe dump bad=0
  for exe in "$@"; do
    if ! dump=$(x86_64-w64-mingw32-objdump -p "$exe") || ! dump=$(grep -i 'DLL Name' <<<"$dump"); then
      echo "$exe: not a Windows program with its imports" >&2
      bad=1
    elif grep -viE 'kernel32|msvcrt|user32|advapi32|winmm|api-ms-win' <<<"$dump"; then
      echo "$exe imports a DLL that a clean Windows does not have" >&2
      bad=1
    fi
  done
  return "$bad"
}
