#!/usr/bin/env bash
# Installs what the build and the tests need on Debian, when it is missing;
# packages named as arguments too (as the native ones, without what they
# recommend), for a script that needs more than the build.
#   bootstrap.sh [PACKAGE...]
set -euo pipefail

packages=(g++-mingw-w64-i686 g++-mingw-w64-x86-64-posix wine64 dpkg-dev lintian cmake make python3 wine wine32:i386 xvfb xauth googletest libstb-dev ffmpeg
          libz-mingw-w64-dev locales fonts-ipafont-gothic procps)
# The native frei0r plug-ins, MLT module and OBS module: the host's own compiler, the
# API header, MLT's framework, libobs's headers (and the SIMD header they
# include), and the hosts their tests run them in, OBS on Mesa's software GL;
# expat for the OpenFX test host's library. Installed without what they
# recommend, which would bring other frei0r plug-ins along.
native_packages=(g++ frei0r-plugins-dev libmlt-dev pkg-config melt gstreamer1.0-plugins-bad gstreamer1.0-tools
                 libexpat1-dev libobs-dev obs-studio libx11-dev libsimde-dev libgl1-mesa-dri libegl-mesa0 "$@")

missing_of() {
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || echo "$package"
    done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_native < <(missing_of "${native_packages[@]}")

if [ ${#missing[@]} -gt 0 ] || [ ${#missing_native[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    echo "Installing: ${missing[*]} ${missing_native[*]}"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        $sudo dpkg --add-architecture i386
    fi
    $sudo apt-get update -qq
    if [ ${#missing[@]} -gt 0 ]; then
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" </dev/null >/dev/null
    fi
    if [ ${#missing_native[@]} -gt 0 ]; then
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing_native[@]}" \
            </dev/null >/dev/null
    fi
fi

# Wine gives the Japanese ANSI code page (932) under a Japanese locale.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP.utf8$'; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo sed -i 's/^# *ja_JP.UTF-8 UTF-8/ja_JP.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
    $sudo locale-gen >/dev/null
fi
