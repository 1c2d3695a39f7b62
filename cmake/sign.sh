#!/bin/sh
# Signs the Windows program PROGRAM in place with Authenticode (SHA-256), with the certificate
# and key of the PKCS#12 file PKCS12, whose password is in the environment variable
# MAWQUIZ_SIGNING_PASSWORD. TIME (Unix seconds) is the signing time; with TIMESTAMP_URL set, a
# timestamping server countersigns instead. Any failure is one line on standard error, and the
# program is removed, so that nothing unsigned is packaged in its place and the next build
# links and signs it again. Run by the build as:
#   sh sign.sh OSSLSIGNCODE PKCS12 TIME PROGRAM [TIMESTAMP_URL]
set -u
osslsigncode=$1 pkcs12=$2 time=$3 program=$4 timestamp_url=${5-}
signed=$program.signed

fail() {
  printf 'Signing %s failed: %s\n' "${program##*/}" "$1" >&2
  rm -f "$program" "$signed"
  exit 1
}

[ -x "$osslsigncode" ] || fail "osslsigncode not found at $osslsigncode; install osslsigncode"
[ -f "$pkcs12" ] && [ -r "$pkcs12" ] ||
  fail "cannot read the certificate file $pkcs12 (MAWQUIZ_SIGNING_PKCS12)"
[ -n "${MAWQUIZ_SIGNING_PASSWORD+set}" ] ||
  fail "MAWQUIZ_SIGNING_PASSWORD is not set; set it to the password of $pkcs12"

if [ -n "$timestamp_url" ]; then
  set -- -ts "$timestamp_url"
else
  set -- -time "$time"
fi
rm -f "$signed"
# printf is the shell's own command: the password goes down the pipe and is never an argument
# of a process that others could list.
log=$(printf '%s' "$MAWQUIZ_SIGNING_PASSWORD" |
      "$osslsigncode" sign -pkcs12 "$pkcs12" -readpass /dev/stdin -h sha256 "$@" \
                      -in "$program" -out "$signed" 2>&1) || {
  case $log in
    *"Wrong password"* | *"mac verify failure"*)
      fail "wrong password for $pkcs12 (MAWQUIZ_SIGNING_PASSWORD)" ;;
    *"Failed to read key or certificates"*)
      fail "$pkcs12 holds no certificate and key that osslsigncode can read" ;;
    *)
      fail "osslsigncode: $(printf '%s\n' "$log" | grep -v '^$' | head -n 1)" ;;
  esac
}
mv -f "$signed" "$program" || fail "cannot replace $program with its signed copy"
