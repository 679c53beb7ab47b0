# Shared by the scripts here; sourced, not run.

step() { printf '\n=== %s\n' "$*"; }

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
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${options[@]}" "${missing[@]}"
}
