# Sourced by the build and test scripts: installs the Debian packages a build needs when
# they are missing (only possible as root).
kx_install_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages: ${missing[*]} (run as root, or install them)" >&2
        return 1
    fi
    echo "installing: ${missing[*]}"
    # Wine's 32-bit half comes from the i386 architecture.
    if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
        ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

KX_NATIVE_PACKAGES=(g++ cmake ninja-build zlib1g-dev libgtest-dev binutils pkg-config)
# The test command's formatting check and fuzz smoke run, each skipped without its tools.
KX_FORMAT_PACKAGES=(clang-format)
KX_FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# The 32-bit Windows build and Wine to run its tests.
KX_WINDOWS_PACKAGES=(g++-mingw-w64-i686 libz-mingw-w64-dev googletest wine wine32:i386)
