# The launcher's dependencies for i686 Windows, built static from Debian's source
# packages with Debian's mingw-w64 toolchain. Sourced, not run; needs
# `scripts/install-deps --windows` first.
#
#   windows_deps_prefix    prints the prefix (include/, lib/, lib/pkgconfig/) for the
#                          pinned sources, building it first unless it is cached
#
# Built prefixes are cached outside the repository, one folder per key: the pinned
# source versions, the compiler's and the Boost headers' versions and this recipe's own
# hash. A folder without its "complete" mark is built again from nothing.

# Source package versions whose source the mirror holds (zlib's security update has none).
# A pin names the upstream version and Debian revision the recipe was made for; when Debian
# no longer offers that revision (a point release replaced it), the newest one it offers of
# the same upstream version is built instead, with one line saying so (_wd_resolve).
WINDOWS_DEPS_SOURCES=(
  zlib=1:1.2.13.dfsg-1
  tinyxml=2.6.2-6+deb12u1
  libstb=0.0~git20220908.8b5f1f3+ds-1
  glew=2.2.0-4
  glfw3=3.3.8-1
  imgui=1.86+ds-1
  boost1.74=1.74.0+ds1-21
  curl=7.88.1-10+deb12u15
  libsodium=1.0.18-1+deb12u1
  googletest=1.12.1-0.2
)
# Boost's +ds source has no flat header tree; its headers come from this package.
WINDOWS_DEPS_BOOST_HEADERS_PACKAGE=libboost1.74-dev

WINDOWS_DEPS_HOST=i686-w64-mingw32
WINDOWS_DEPS_CC=${WINDOWS_DEPS_HOST}-gcc-posix
WINDOWS_DEPS_CXX=${WINDOWS_DEPS_HOST}-g++-posix
WINDOWS_DEPS_REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
WINDOWS_DEPS_CACHE="${WINDOWS_DEPS_CACHE:-${VANTORIUM_WINDOWS_DEPS_CACHE:-/var/cache/vantorium-windows-deps}}"

_wd_log() { echo "windows-deps: $*" >&2; }

_wd_key() {
  {
    printf '%s\n' "${WINDOWS_DEPS_SOURCES[@]}"
    dpkg-query -W -f='${Package} ${Version}\n' "$WINDOWS_DEPS_BOOST_HEADERS_PACKAGE"
    "$WINDOWS_DEPS_CC" --version | head -n 1
    dpkg-query -W -f='${Package} ${Version}\n' gcc-mingw-w64-i686-posix mingw-w64-i686-dev
    cat "${BASH_SOURCE[0]}" "$WINDOWS_DEPS_REPO/cmake/mingw-i686.cmake"
  } | sha256sum | cut -c1-16
}

# apt options that read a deb-src list of our own, kept in <dir>; the system's apt
# sources and lists stay untouched.
_wd_apt_options() { # <dir>
  local dir="$1"
  echo "-o Dir::Etc::SourceList=$dir/sources.list -o Dir::Etc::SourceParts=$dir/sources.list.d" \
    "-o Dir::State::Lists=$dir/lists -o Dir::Cache=$dir/cache -o Debug::NoLocking=1" \
    "-o APT::Sandbox::User=root"
}

# Our deb-src list and apt's lists for it, in <dir>.
_wd_apt_update() { # <dir>
  local dir="$1"
  mkdir -p "$dir/sources" "$dir/lists/partial" "$dir/cache/archives/partial" "$dir/sources.list.d"
  cat >"$dir/sources.list" <<'EOF'
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
EOF
  # shellcheck disable=SC2046
  apt-get $(_wd_apt_options "$dir") update -qq
}

# The newest version of source package <name> that the lists offer with upstream version
# <upstream>, or nothing.
_wd_offered() { # <dir> <name> <upstream>
  local dir="$1" best="" v bare
  # shellcheck disable=SC2046
  for v in $(apt-cache $(_wd_apt_options "$dir") showsrc "$2" 2>/dev/null |
             sed -n 's/^Version: //p'); do
    bare="${v#*:}"
    [ "${bare%-*}" = "$3" ] || continue
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best="$v"; fi
  done
  echo "$best"
}

# Downloads the source packages into <dir>/sources (kept between builds) and sets
# WINDOWS_DEPS_SOURCES to the versions that are there: the pinned one, or the one chosen
# in its place before (<dir>/sources/<name>.chosen), or the one Debian offers now.
_wd_resolve() { # <dir>
  local dir="$1" updated=0 i pin name version bare chosen offered
  for i in "${!WINDOWS_DEPS_SOURCES[@]}"; do
    pin="${WINDOWS_DEPS_SOURCES[$i]}"
    name="${pin%%=*}"
    version="${pin#*=}"
    [ -f "$dir/sources/${name}_${version#*:}.dsc" ] && continue
    chosen="$(cat "$dir/sources/$name.chosen" 2>/dev/null || true)"
    if [ -n "$chosen" ] && [ -f "$dir/sources/${name}_${chosen#*:}.dsc" ]; then
      WINDOWS_DEPS_SOURCES[$i]="$name=$chosen"
      continue
    fi
    [ "$updated" -eq 1 ] || { _wd_apt_update "$dir" || return 1; updated=1; }
    # shellcheck disable=SC2046
    if (cd "$dir/sources" && apt-get $(_wd_apt_options "$dir") source --download-only -qq \
          "$pin" >/dev/null 2>&1); then
      continue
    fi
    bare="${version#*:}"
    offered="$(_wd_offered "$dir" "$name" "${bare%-*}")"
    if [ -z "$offered" ]; then
      _wd_log "$name $version is not offered, nor any revision of ${bare%-*}"
      return 1
    fi
    # shellcheck disable=SC2046
    (cd "$dir/sources" && apt-get $(_wd_apt_options "$dir") source --download-only -qq \
      "$name=$offered" >/dev/null) || return 1
    _wd_log "$name $version is no longer offered by Debian; building $offered in its place"
    echo "$offered" >"$dir/sources/$name.chosen"
    WINDOWS_DEPS_SOURCES[$i]="$name=$offered"
  done
}

# The version of source package <name> that is built, without its epoch: the pinned one,
# or the one _wd_resolve chose in its place.
_wd_version() { # <name>
  local pin version chosen
  for pin in "${WINDOWS_DEPS_SOURCES[@]}"; do
    if [ "${pin%%=*}" = "$1" ]; then
      version="${pin#*=}"
      version="${version#*:}"
      chosen="$(cat "$WINDOWS_DEPS_CACHE/sources/$1.chosen" 2>/dev/null || true)"
      if [ ! -f "$WINDOWS_DEPS_CACHE/sources/${1}_$version.dsc" ] && [ -n "$chosen" ]; then
        version="${chosen#*:}"
      fi
      echo "$version"
    fi
  done
}

# Unpacks source package <name> (Debian's patches applied) into <work> and prints its folder.
_wd_unpack() { # <work> <name>
  local work="$1" name="$2" version
  version="$(_wd_version "$name")"
  rm -rf "$work/$name"
  dpkg-source --no-check -x "$WINDOWS_DEPS_CACHE/sources/${name}_${version}.dsc" "$work/$name" \
    >/dev/null
  echo "$work/$name"
}

_wd_pc() { # <prefix> <name> <version> <cflags> <libs>
  mkdir -p "$1/lib/pkgconfig"
  cat >"$1/lib/pkgconfig/$2.pc" <<EOF
prefix=$1
Name: $2
Description: $2 for i686 Windows, static
Version: $3
Cflags: $4
Libs: $5
EOF
}

_wd_cmake() { # <source> <build> <prefix> [args...]
  local src="$1" build="$2" prefix="$3"
  shift 3
  cmake -S "$src" -B "$build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$WINDOWS_DEPS_REPO/cmake/mingw-i686.cmake" \
    -DLAUNCHER_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$build" -j "$WINDOWS_DEPS_JOBS" >/dev/null
  cmake --install "$build" >/dev/null
}

_wd_objects_to_lib() { # <lib.a> <objects...>
  local lib="$1"
  shift
  mkdir -p "$(dirname "$lib")"
  "${WINDOWS_DEPS_HOST}-ar" rcs "$lib" "$@"
}

_wd_zlib_minizip() { # <work> <prefix>
  local src p="$2" c
  src="$(_wd_unpack "$1" zlib)"
  # The dfsg source has no win32/ makefile; the library is these files.
  for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
    inftrees trees uncompr zutil; do
    "$WINDOWS_DEPS_CC" -O2 -c "$src/$c.c" -o "$1/zlib-$c.o"
  done
  _wd_objects_to_lib "$p/lib/libz.a" "$1"/zlib-*.o
  mkdir -p "$p/include/minizip"
  cp "$src/zlib.h" "$src/zconf.h" "$p/include/"
  _wd_pc "$p" zlib 1.2.13 "-I\${prefix}/include" "-L\${prefix}/lib -lz"
  # minizip as Debian builds it from zlib's contrib, with the Win32 (wide-name) file functions.
  for c in ioapi unzip zip mztools iowin32; do
    "$WINDOWS_DEPS_CC" -O2 -I"$src" -c "$src/contrib/minizip/$c.c" -o "$1/minizip-$c.o"
  done
  _wd_objects_to_lib "$p/lib/libminizip.a" "$1"/minizip-*.o
  cp "$src"/contrib/minizip/{ioapi,unzip,zip,mztools,iowin32}.h "$p/include/minizip/"
  _wd_pc "$p" minizip 1.2.13 "-I\${prefix}/include" "-L\${prefix}/lib -lminizip -lz"
}

_wd_tinyxml() {
  local src p="$2" c
  src="$(_wd_unpack "$1" tinyxml)"
  for c in tinyxml tinystr tinyxmlerror tinyxmlparser; do
    "$WINDOWS_DEPS_CXX" -O2 -DTIXML_USE_STL -c "$src/$c.cpp" -o "$1/tinyxml-$c.o"
  done
  _wd_objects_to_lib "$p/lib/libtinyxml.a" "$1"/tinyxml-*.o
  mkdir -p "$p/include"
  cp "$src/tinyxml.h" "$src/tinystr.h" "$p/include/"
  _wd_pc "$p" tinyxml 2.6.2 "-I\${prefix}/include -DTIXML_USE_STL" "-L\${prefix}/lib -ltinyxml"
}

# Headers, and the implementations that Debian's libstb compiles, for the ones we use.
_wd_stb() {
  local src p="$2" h
  src="$(_wd_unpack "$1" libstb)"
  mkdir -p "$p/include/stb"
  cp "$src"/*.h "$p/include/stb/"
  for h in stb_image stb_image_write; do
    "$WINDOWS_DEPS_CC" -O2 -fwrapv -x c "-D$(echo "$h" | tr a-z A-Z)_IMPLEMENTATION" \
      -c "$src/$h.h" -o "$1/stb-$h.o"
  done
  "$WINDOWS_DEPS_CC" -O2 -fwrapv -I"$src" -c "$src/stb_rect_pack_truetype.c" -o "$1/stb-rp.o"
  _wd_objects_to_lib "$p/lib/libstb.a" "$1"/stb-*.o
  _wd_pc "$p" stb 0.0 "-I\${prefix}/include/stb" "-L\${prefix}/lib -lstb"
}

_wd_glew() {
  local src p="$2"
  src="$(_wd_unpack "$1" glew)"
  "$WINDOWS_DEPS_CC" -O2 -DGLEW_STATIC -DGLEW_NO_GLU -I"$src/include" -c "$src/src/glew.c" \
    -o "$1/glew.o"
  _wd_objects_to_lib "$p/lib/libglew32.a" "$1/glew.o"
  mkdir -p "$p/include/GL"
  cp "$src"/include/GL/{glew,wglew}.h "$p/include/GL/"
  _wd_pc "$p" glew 2.2.0 "-I\${prefix}/include -DGLEW_STATIC" "-L\${prefix}/lib -lglew32 -lopengl32"
}

_wd_glfw() {
  local src p="$2"
  src="$(_wd_unpack "$1" glfw3)"
  _wd_cmake "$src" "$1/glfw-build" "$p" -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF \
    -DGLFW_BUILD_DOCS=OFF
  _wd_pc "$p" glfw3 3.3.8 "-I\${prefix}/include" "-L\${prefix}/lib -lglfw3 -lgdi32"
}

# The library as Debian's Makefile builds it (stb's rect-pack and TrueType from libstb),
# with only the GLFW, OpenGL 3 and OpenGL 2 (fixed function, for GL below 3.0) back-ends.
_wd_imgui() {
  local src p="$2" c
  src="$(_wd_unpack "$1" imgui)"
  for c in imgui imgui_demo imgui_draw imgui_tables imgui_widgets backends/imgui_impl_glfw \
    backends/imgui_impl_opengl3 backends/imgui_impl_opengl2; do
    "$WINDOWS_DEPS_CXX" -O2 -I"$src" -I"$p/include" -DIMGUI_DISABLE_STB_RECT_PACK_IMPLEMENTATION \
      '-DIMGUI_STB_RECT_PACK_FILENAME=<stb/stb_rect_pack.h>' \
      -DIMGUI_DISABLE_STB_TRUETYPE_IMPLEMENTATION \
      '-DIMGUI_STB_TRUETYPE_FILENAME=<stb/stb_truetype.h>' \
      -c "$src/$c.cpp" -o "$1/imgui-$(basename "$c").o"
  done
  _wd_objects_to_lib "$p/lib/libimgui.a" "$1"/imgui-*.o
  mkdir -p "$p/include/imgui/backends"
  cp "$src"/*.h "$p/include/imgui/"
  cp "$src"/backends/*.h "$p/include/imgui/backends/"
  _wd_pc "$p" imgui 1.86 "-I\${prefix}/include/imgui" "-L\${prefix}/lib -limgui -lstb"
}

# Boost.Filesystem compiled from the source package; all headers from the Debian package.
_wd_boost_filesystem() {
  local p="$2" version c
  version="$(_wd_version boost1.74)"
  mkdir -p "$1/boost"
  tar -xJf "$WINDOWS_DEPS_CACHE/sources/boost1.74_${version%-*}.orig.tar.xz" -C "$1/boost" \
    boost/libs/filesystem/src
  mkdir -p "$p/include"
  ln -sfn /usr/include/boost "$p/include/boost"
  for c in "$1"/boost/boost/libs/filesystem/src/*.cpp; do
    "$WINDOWS_DEPS_CXX" -O2 -std=c++17 -I"$p/include" -DBOOST_FILESYSTEM_SOURCE \
      -DBOOST_FILESYSTEM_STATIC_LINK=1 -DBOOST_ALL_NO_LIB -c "$c" \
      -o "$1/boost-fs-$(basename "$c" .cpp).o"
  done
  _wd_objects_to_lib "$p/lib/libboost_filesystem.a" "$1"/boost-fs-*.o
}

# HTTP(S) only over Schannel: Windows' own TLS and certificate store. Unicode: file names
# (the CA file) are taken as UTF-8 and opened through the wide calls.
_wd_curl() {
  local src p="$2"
  src="$(_wd_unpack "$1" curl)"
  _wd_cmake "$src" "$1/curl-build" "$p" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DCURL_CA_BUNDLE=none \
    -DCURL_CA_PATH=none -DCURL_STATICLIB=ON -DENABLE_UNICODE=ON
}

_wd_sodium() {
  local src p="$2"
  src="$(_wd_unpack "$1" libsodium)"
  (cd "$src" && autoreconf -fi >/dev/null 2>&1 && ./configure --host="$WINDOWS_DEPS_HOST" CC="$WINDOWS_DEPS_CC" --prefix="$p" \
    --disable-shared --enable-static --disable-dependency-tracking >/dev/null &&
    make -j "$WINDOWS_DEPS_JOBS" >/dev/null && make install >/dev/null)
}

_wd_googletest() {
  local src p="$2"
  src="$(_wd_unpack "$1" googletest)"
  _wd_cmake "$src" "$1/gtest-build" "$p" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

# Runs the steps in parallel groups (a step that needs another runs after it in its
# group); the first failure shows its log and fails the build.
_wd_build_all() { # <work> <prefix>
  local work="$1" prefix="$2" group pids=() logs=() i failed=0
  local groups=("_wd_curl" "_wd_sodium" "_wd_zlib_minizip _wd_tinyxml _wd_glew"
    "_wd_stb _wd_glfw _wd_imgui" "_wd_boost_filesystem _wd_googletest")
  for group in "${groups[@]}"; do
    local log="$work/${group%% *}.log"
    # A shell of its own, so that `set -e` holds inside the steps.
    WINDOWS_DEPS_JOBS="$WINDOWS_DEPS_JOBS" WINDOWS_DEPS_CACHE="$WINDOWS_DEPS_CACHE" \
      bash -ec 'source "$1"; shift; w="$1" p="$2"; shift 2
        for step in "$@"; do "$step" "$w" "$p"; done' _ "${BASH_SOURCE[0]}" "$work" "$prefix" \
      $group >"$log" 2>&1 &
    pids+=("$!")
    logs+=("$log")
  done
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      _wd_log "step group failed, its log:"
      tail -n 40 "${logs[$i]}" >&2
      failed=1
    fi
  done
  return "$failed"
}

windows_deps_prefix() {
  local key dir start
  WINDOWS_DEPS_JOBS="${WINDOWS_DEPS_JOBS:-$(nproc)}"
  if ! mkdir -p "$WINDOWS_DEPS_CACHE" 2>/dev/null || [ ! -w "$WINDOWS_DEPS_CACHE" ]; then
    WINDOWS_DEPS_CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/vantorium-windows-deps"
    mkdir -p "$WINDOWS_DEPS_CACHE"
  fi
  # The key follows the versions that are built.
  _wd_resolve "$WINDOWS_DEPS_CACHE" || return 1
  key="$(_wd_key)"
  dir="$WINDOWS_DEPS_CACHE/$key"
  if [ -f "$dir/complete" ]; then
    echo "$dir/prefix"
    return 0
  fi
  start=$SECONDS
  _wd_log "building the dependencies into $dir"
  rm -rf "$dir"
  mkdir -p "$dir/work" "$dir/prefix"
  _wd_build_all "$dir/work" "$dir/prefix" || return 1
  rm -rf "$dir/work"
  touch "$dir/complete"
  _wd_log "built in $((SECONDS - start)) s"
  echo "$dir/prefix"
}
