#!/usr/bin/env bash
# Installs the Debian packages that the given tasks need and that are not there yet.
#   scripts/install-deps.sh build      compile the program and its tests
#   scripts/install-deps.sh test       also run the window tests in a virtual X server
#   scripts/install-deps.sh ci         also the second compiler, sanitizers, fuzzer, benchmarks (and
#                                      SEP to compare with), and astrometry.net with its Tycho-2
#                                      indexes for the real solves
#   scripts/install-deps.sh aarch64    cross build for 64-bit ARM, tested under qemu (adds the
#                                      arm64 architecture to dpkg)
set -euo pipefail

declare -A packages=(
  [build]="g++ cmake ninja-build make qt6-base-dev libgl-dev libgtest-dev libmpfr-dev fonts-liberation
           libcfitsio-dev wcslib-dev zlib1g-dev qt6-image-formats-plugins libseccomp-dev
           libraw-dev"
  [test]="locales qt6-translations-l10n xvfb xauth xdotool xclip x11-utils openbox weston qt6-wayland desktop-file-utils appstream
          dpkg-dev file lintian"
  [ci]="clang clang-format libclang-rt-14-dev libbenchmark-dev git astrometry.net
        astrometry-data-tycho2-10-19 libsep-dev"
  [aarch64]="g++-aarch64-linux-gnu qemu-user qt6-base-dev-tools libgtest-dev:arm64 libmpfr-dev:arm64
             qt6-base-dev:arm64 qt6-wayland:arm64 libcfitsio-dev:arm64 wcslib-dev:arm64
             zlib1g-dev:arm64 libseccomp-dev:arm64 libraw-dev:arm64"
)

wanted=()
for task in "${@:-build}"; do
  case "$task" in
    ci) wanted+=(${packages[build]} ${packages[test]} ${packages[ci]}) ;;
    test) wanted+=(${packages[build]} ${packages[test]}) ;;
    build) wanted+=(${packages[build]}) ;;
    aarch64) wanted+=(${packages[build]} ${packages[test]} ${packages[aarch64]}) ;;
    *) echo "install-deps: unknown task '$task' (build, test, ci or aarch64)" >&2; exit 2 ;;
  esac
done

missing=()
for package in $(printf '%s\n' "${wanted[@]}" | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all needed Debian packages are installed."
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
  echo "install-deps: installing as root through sudo (it may ask for your password)."
else
  echo "install-deps: these Debian packages are missing: ${missing[*]}" >&2
  echo "install-deps: run this script as root, or install sudo, to install them." >&2
  exit 1
fi

if printf '%s\n' "${missing[@]}" | grep -q ':arm64$' &&
  ! dpkg --print-foreign-architectures | grep -qx arm64; then
  echo "install-deps: adding the arm64 architecture to dpkg, for the cross build's libraries."
  "${as_root[@]}" dpkg --add-architecture arm64
fi
echo "install-deps: installing missing Debian packages: ${missing[*]}"
# Another apt (an update in the background, a software centre) holds the lock for a while: wait
# for it rather than fail.
lock_wait=(-o DPkg::Lock::Timeout=600)
"${as_root[@]}" apt-get "${lock_wait[@]}" update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${lock_wait[@]}" install -y -q \
  --no-install-recommends "${missing[@]}"
echo "install-deps: done."
