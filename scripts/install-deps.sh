#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian bookworm (amd64), as root.
# Idempotent: a second run only checks and returns.
# JUCE 8 comes from trixie's juce-modules-source{,-data} 8.0.6+ds, unpacked into $JUCE_PREFIX;
# RNNoise from sid's librnnoise{0,-dev}. Both are fetched through a throw-away apt
# configuration, so the system's own apt setup is never touched.
set -euo pipefail
JUCE_PREFIX=${JUCE_PREFIX:-/opt/juce-8.0.6}
APT_ETC=${TVP_APT_ETC:-/etc/apt}   # another folder only for the script's own test

# The Debian mirror this machine installs bookworm from, so that no script names a
# package host: the first entry for the suite "bookworm" in the deb822 sources
# (sources.list.d/*.sources), else in the one-line lists (sources.list,
# sources.list.d/*.list). Prints nothing when there is none.
find_mirror() {
  local deb822=() oneline=() f found
  for f in "$APT_ETC"/sources.list.d/*.sources; do [ -f "$f" ] && deb822+=("$f"); done
  for f in "$APT_ETC"/sources.list "$APT_ETC"/sources.list.d/*.list; do [ -f "$f" ] && oneline+=("$f"); done
  found=$(
    [ ${#deb822[@]} -eq 0 ] || awk 'BEGIN { RS = ""; FS = "\n" }
      { u = ""; s = ""; t = ""; on = 1
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/)    { v = $i; sub(/^URIs:[ \t]*/, "", v); split(v, a, /[ \t]+/); u = a[1] }
          if ($i ~ /^Suites:/)  s = " " $i " "
          if ($i ~ /^Types:/)   t = " " $i " "
          if ($i ~ /^Enabled:[ \t]*no/) on = 0 }
        if (on && t ~ /[ \t]deb[ \t]/ && s ~ /[ \t]bookworm[ \t]/ && u != "" && u !~ /^cdrom:/) print u }' "${deb822[@]}"
    [ ${#oneline[@]} -eq 0 ] || awk '/^[ \t]*deb[ \t]/ {
        line = $0; sub(/^[ \t]*deb[ \t]+/, "", line); sub(/^\[[^]]*\][ \t]*/, "", line)
        n = split(line, f, /[ \t]+/)
        if (n >= 2 && f[2] == "bookworm" && f[1] !~ /^cdrom:/) print f[1] }' "${oneline[@]}"
  )
  echo "${found%%$'\n'*}"
}

if [ "${1:-}" = --print-mirror ]; then
  mirror=$(find_mirror)
  [ -n "$mirror" ] || { echo "install-deps: no Debian mirror for bookworm in $APT_ETC" >&2; exit 1; }
  echo "$mirror"
  exit 0
fi

[ "$(id -u)" = 0 ] || { echo "install-deps: must run as root (sudo bash $0, or from a root shell)" >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive
start=$(date +%s.%N)

PKGS=(build-essential cmake ninja-build pkg-config
  libasound2-dev libjack-jackd2-dev libcurl4-gnutls-dev libfreetype-dev libfontconfig-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxrender-dev
  libpng-dev libjpeg-dev zlib1g-dev libflac-dev libvorbis-dev
  libsodium-dev libcpp-httplib-dev libmp3lame-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
  libpulse-dev ccache debian-archive-keyring clang-14 libclang-rt-14-dev
  xvfb xauth x11-utils x11-apps xdotool imagemagick fonts-dejavu-core
  jackd2 pulseaudio pulseaudio-utils libasound2-plugins alsa-utils
  pipewire pipewire-bin pipewire-pulse pipewire-jack wireplumber dbus-daemon)
# Not pipewire-alsa: it removes pulseaudio, which the tests' private servers need.
# The pinned figures once more on an emulated processor of another kind.
PKGS+=(qemu-user)
# What the test scripts call beyond a minimal system: ss (a socket's listen queue),
# python3 (a recording's level), pgrep.
PKGS+=(iproute2 python3 procps)
installed=" $( (dpkg-query -W -f='${db:Status-Abbrev}|${Package}\n' "${PKGS[@]}" 2>/dev/null || true) |
              sed -n 's/^ii *|//p' | tr '\n' ' ') "
missing=()
for p in "${PKGS[@]}"; do case $installed in *" $p "*) ;; *) missing+=("$p") ;; esac; done
# an old keyring without the trixie keys cannot verify trixie/sid: upgrade it
[ -e /usr/share/keyrings/debian-archive-trixie-automatic.gpg ] || missing+=(debian-archive-keyring)
if [ ${#missing[@]} -gt 0 ]; then
  # other installs may run at the same time: wait for their dpkg lock instead of failing
  apt-get -o DPkg::Lock::Timeout=300 update -qq
  apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

juce_ok() { grep -qs '^juce-modules-source 8\.' "$JUCE_PREFIX/.installed"; }
rnnoise_ok() { [ "$(dpkg-query -W -f='${db:Status-Abbrev}' librnnoise-dev 2>/dev/null)" = "ii " ]; }
if ! juce_ok || ! rnnoise_ok; then
  MIRROR=$(find_mirror)
  if [ -z "$MIRROR" ]; then
    cat >&2 <<MSG
install-deps: JUCE 8 and RNNoise come from the Debian mirror this machine already
uses, but no source for the suite "bookworm" was found: neither an entry with
"Suites: bookworm" in $APT_ETC/sources.list.d/*.sources nor a line "deb <mirror>
bookworm main" in $APT_ETC/sources.list or $APT_ETC/sources.list.d/*.list.
Add one for your mirror (for example "deb http://deb.debian.org/debian bookworm main")
and run this again.
MSG
    exit 1
  fi
  T=$(mktemp -d /tmp/apt-extra.XXXXXX); trap 'rm -rf "$T"' EXIT
  chmod 755 "$T"; mkdir -p "$T/lists/partial" "$T/cache/archives/partial" "$T/dl"
  chown _apt "$T/lists/partial" "$T/cache/archives/partial" "$T/dl" 2>/dev/null || true
  K=/usr/share/keyrings/debian-archive-keyring.gpg
  { juce_ok || echo "deb [signed-by=$K] $MIRROR trixie main"
    rnnoise_ok || echo "deb [signed-by=$K] $MIRROR sid main"; } > "$T/sources.list"
  # Valid-Until off: sid's InRelease expires after 7 days and the mirror lags (signatures still checked)
  APT=(-o Dir::Etc::SourceList="$T/sources.list" -o Dir::Etc::SourceParts=/dev/null
       -o Dir::State::Lists="$T/lists" -o Dir::Cache="$T/cache" -o Acquire::Languages=none
       -o Acquire::Check-Valid-Until=false -o Acquire::Check-Date=false)
  apt-get "${APT[@]}" update -qq
  cd "$T/dl"
  if ! juce_ok; then   # sid already has JUCE 9: ask for trixie's
    apt-get "${APT[@]}" download -qq juce-modules-source/trixie juce-modules-source-data/trixie
    ver=$(dpkg-deb -f juce-modules-source_*.deb Version)
    case $ver in 8.*) ;; *) echo "expected JUCE 8, got $ver" >&2; exit 1 ;; esac
    stage=$JUCE_PREFIX.tmp.$$; rm -rf "$stage"; mkdir -p "$stage"
    for d in juce-modules-source*.deb; do dpkg-deb -x "$d" "$stage"; done
    # JUCEConfig/LV2_HELPER/VST3_HELPER hold absolute /usr paths
    sed -i "s#\"/usr/#\"$JUCE_PREFIX/usr/#g" "$stage"/usr/lib/*/cmake/JUCE-*/*.cmake
    echo "juce-modules-source $ver" > "$stage/.installed"
    rm -rf "$JUCE_PREFIX"; mv "$stage" "$JUCE_PREFIX"
  fi
  if ! rnnoise_ok; then
    apt-get "${APT[@]}" download -qq librnnoise0/sid librnnoise-dev/sid
    dpkg -i librnnoise0_*.deb librnnoise-dev_*.deb >/dev/null
  fi
fi
awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "install-deps: ok (%.1f s)\n", e - s }'
