#!/usr/bin/env bash
# Runs the README's two commands on a fresh Debian of another release (trixie, Debian 13, by
# default) in a root of its own, made by mmdebstrap from Debian's archive: the README's first
# command, fed a full run of replies, and its test command. The root has the packages of the
# README's install line, or with --all-tools also every package that .ci/run installs (read from
# .ci/run). It is entered as a system boots into it: a mount namespace and a pid namespace of its
# own, the root a mount point (bound onto itself), fresh /proc, /run and /tmp (a tmpfs, as
# Debian 13 mounts it), the host's /dev and /sys, and pivot_root into it, so that the tests'
# user and mount namespaces can be made inside as on a real installation (a chroot would not
# allow them). The clone is of the committed tree, HEAD or --revision.
#
# Usage, as root: tests/debian-newer/check-debian.sh [--all-tools] [--suite SUITE]
#                 [--revision REV] [--mirror URL] ROOT
# ROOT is made when it does not exist, and reused as it is when it does (remove it to start
# afresh). The output goes to the screen and to ROOT.log; the last lines repeat the test
# command's summary. Any CI in the environment is passed on (CI=true: warnings are errors and
# no test may be skipped).
set -euo pipefail

usage() {
  echo "usage: $0 [--all-tools] [--suite SUITE] [--revision REV] [--mirror URL] ROOT" >&2
  exit 2
}

suite=trixie
revision=HEAD
mirror=http://deb.debian.org/debian
all_tools=false
root=""
# An option's value: the next argument, which must be one and not another option.
value() {
  [[ $# -ge 2 && -n "$2" && "$2" != -* ]] || usage
  printf '%s' "$2"
}
while (($#)); do
  case "$1" in
    --all-tools) all_tools=true ;;
    --suite) suite=$(value "$@"); shift ;;
    --revision) revision=$(value "$@"); shift ;;
    --mirror) mirror=$(value "$@"); shift ;;
    -*) usage ;;
    *) [[ -z "$root" ]] || usage; root=$1 ;;
  esac
  shift
done
[[ -n "$root" ]] || usage
if ((EUID != 0)); then
  echo "$0: run it as root: it makes the root with mmdebstrap and mounts inside it" >&2
  exit 1
fi
for tool in mmdebstrap unshare pivot_root git; do
  if ! command -v "$tool" >/dev/null; then
    echo "$0: $tool is missing (Debian: mmdebstrap, util-linux, git)" >&2
    exit 1
  fi
done

source_tree=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
root=$(realpath -m "$root")
log="$root.log"
# A root to reuse must be one that mmdebstrap made, never / or any other folder: the clone is
# put into it, and the tests run inside it.
if [[ "$root" == / ]]; then
  echo "$0: the root cannot be /" >&2
  exit 2
fi
if [[ -e "$root" && ! -f "$root/etc/debian_version" ]]; then
  echo "$0: $root exists but is no Debian root (no etc/debian_version): remove it, or name a new folder" >&2
  exit 2
fi
if ! commit=$(git -C "$source_tree" rev-parse --verify --quiet "$revision^{commit}"); then
  echo "$0: no commit $revision in $source_tree" >&2
  exit 2
fi

# The packages of the README's install line, and with --all-tools those of .ci/run's list too.
install_line=$(awk '/^```/ { inside = !inside; next } inside && /apt-get install/ { print; exit }' \
  "$source_tree/README.md")
packages=${install_line##*apt-get install}
if [[ -z "${packages// /}" ]]; then
  echo "$0: no install line found in README.md" >&2
  exit 1
fi
if $all_tools; then
  ci_packages=$(sed -n '/^packages=(/,/)/p' "$source_tree/.ci/run" | sed 's/^packages=(//; s/)$//')
  if [[ -z "${ci_packages// /}" ]]; then
    echo "$0: no packages=(...) list found in .ci/run" >&2
    exit 1
  fi
  packages="$packages $ci_packages"
fi
# shellcheck disable=SC2086 # one package name a word
include=$(printf '%s\n' $packages | sort -u | paste -sd, -)

exec > >(tee "$log") 2>&1

if [[ ! -d "$root" ]]; then
  echo "== making a $suite root in $root with: ${include//,/ }"
  mmdebstrap --include="$include" "$suite" "$root" "$mirror"
else
  echo "== reusing the root in $root (remove it to make it afresh)"
  # A root made before the list of packages grew lacks what was added since: say so, rather
  # than run the tests without it.
  missing=()
  for package in ${include//,/ }; do
    if ! dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' "$package" 2>/dev/null |
        grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  if ((${#missing[@]})); then
    echo "$0: the root in $root lacks ${missing[*]}: remove it to make it afresh" >&2
    exit 1
  fi
fi

echo "== cloning $revision of $source_tree into $root/root/MAWQUIZ"
rm -rf "$root/root/MAWQUIZ"
git clone --quiet --no-checkout "$source_tree" "$root/root/MAWQUIZ"
git -C "$root/root/MAWQUIZ" checkout --quiet --detach "$commit"

# What runs inside, once the root is entered: the README's first command, as .ci/run runs it,
# then its test command.
cat >"$root/root/check-debian-inside.sh" <<'INSIDE'
set -u
cd /root/MAWQUIZ
echo "== inside: Debian $(cat /etc/debian_version); / on $(stat -f -c %T /), /tmp on $(stat -f -c %T /tmp); CI=${CI:-}"
dpkg-query -W -f='${Package} ${Version}\n' g++ cmake libgtest-dev binutils-mingw-w64-x86-64 wine64 2>/dev/null
first=$(awk '/^```/ { inside = !inside; next } inside && /^cmake / { print; exit }' README.md)
echo "== the README's first command: $first"
played=$(printf '4\n3\n1\n1\n2\n4\n3\n2\n1\n2\n4\n2\n1\n\n' | bash -c "$first" 2>&1)
status=$?
printf '%s\n' "$played" | tail -n 4
if [[ "$played" != *"Quiz completed. Your score: 13/13"* ]]; then
  echo "== the first command did not play through (status $status)"
  exit 1
fi
echo "== the README's test command: cmake --workflow --preset default"
cmake --workflow --preset default
status=$?
echo "== the test command ended with status $status"
exit $status
INSIDE

echo "== entering $root with pivot_root"
set +e
# shellcheck disable=SC2016 # expanded by the shell inside the namespaces
CI="${CI:-}" unshare --mount --pid --fork --propagation private -- /bin/sh -euc '
  root=$1
  mount --bind "$root" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
  mount -t tmpfs -o mode=0755,nosuid,nodev tmpfs "$root/run"
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/tmp"
  cd "$root"
  mkdir -p .old-root
  pivot_root . .old-root
  umount -l /.old-root
  rmdir /.old-root
  exec /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root TERM=dumb CI="$CI" /bin/bash /root/check-debian-inside.sh
' check-debian "$root"
status=$?
set -e
echo "== done in $SECONDS s, status $status; the test command's summary:"
grep -E '^[0-9]+% tests passed' "$log" || echo "(none: it did not run)"
exit $status
