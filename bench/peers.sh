# Sourced by the benchmark scripts: bench_need COMMAND PACKAGE [COMMAND PACKAGE...]
# installs each PACKAGE whose COMMAND is missing (the peers a benchmark sets
# beside Ruv), with sudo when not root, updating the package lists only
# when the first try fails.
bench_need() {
    local missing=()
    while [ $# -ge 2 ]; do
        command -v "$1" > /dev/null || missing+=("$2")
        shift 2
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get install -y "${missing[@]}" > /dev/null || {
        "${sudo[@]}" apt-get update > /dev/null && "${sudo[@]}" apt-get install -y "${missing[@]}" > /dev/null
    }
}
