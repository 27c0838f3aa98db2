# Shared by the scripts: installs the Debian packages the build needs, once.
# Sourced, not run.
#
# scripts/packages.txt lists what the host builds need (the README's two
# commands and the other host presets); scripts/packages-armhf.txt what only
# the 32-bit ARM cross build adds (the cross compiler, qemu and the :armhf
# libraries), installed by scripts/test-armhf alone.

repo_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

# ensure_packages [list]: installs the missing packages of `list` (a file
# under scripts/, default packages.txt).
ensure_packages() {
  local root list missing=() pkg
  root=$(repo_root)
  list="$root/scripts/${1:-packages.txt}"
  while read -r pkg; do
    [ -z "$pkg" ] && continue
    case "$pkg" in \#*) continue ;; esac
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done < "$list"
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  if printf '%s\n' "${missing[@]}" | grep -q ':armhf$'; then
    $sudo dpkg --add-architecture armhf
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Parallel build and test jobs: QELD_JOBS when set (a machine shared with
# others), otherwise one per core.
jobs_count() {
  local n
  n=${QELD_JOBS:-$(nproc 2>/dev/null || echo 2)}
  echo "$n"
}
