#!/usr/bin/env bash
# Installs the Debian packages Keltor needs to build, run and test.
# Idempotent: packages already present are left alone; apt runs only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  # The fuzz targets (scripts/fuzz.sh): clang with libFuzzer.
  clang libclang-rt-dev
  qt6-base-dev qt6-base-dev-tools
  qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev qt6-multimedia-dev
  libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # The references of the benchmarks: FFTW 3 (bench_fft) and NumPy (bench_preobr's figure).
  libfftw3-dev python3-numpy
  # The reference of bench_wavelet: PyWavelets' continuous wavelet transform (a helper process).
  python3-pywt
  libarchive-dev
  # Binary .xls workbooks in the spreadsheet import; LibreOffice Calc makes them in its tests.
  libfreexl-dev libreoffice-calc-nogui
  libspdlog-dev
  # The USB HID access library lists the hidraw nodes through libudev.
  libudev-dev
  libreoffice-writer-nogui poppler-utils
  fonts-dejavu-core
  qt6-translations-l10n
  adwaita-icon-theme
  # rx and sx: a common XModem of Unix systems, the other end of the XModem interop tests.
  lrzsz
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
