# Sourced by scripts/run, scripts/test and scripts/bench: installs what is
# missing from Debian's packages and builds the project.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

build_packages=(cmake g++ make pkg-config freeglut3-dev libglew-dev libglu1-mesa-dev libopenal-dev libsdl2-dev libx11-dev)
test_packages=(googletest libgtest-dev xvfb xdotool openbox libgl1-mesa-dri libxtst-dev faketime clang libclang-rt-14-dev)
bench_packages=(libbenchmark-dev)

# Installs the packages that are not installed yet (apt-get update first).
install_missing() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# build DIR [cmake options...]: configures and builds in Release.
build() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}
