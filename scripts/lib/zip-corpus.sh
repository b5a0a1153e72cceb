# The test zips of libarchive for the zip corpus test, taken from its Debian source
# package (never committed). Sourced, not run.
#
#   zip_corpus_fetch    leaves libarchive/test/test_read_format_zip*.uu of the source package
#                       in $ZIP_CORPUS_DIR/libarchive unless they are there already
#
# Go's test zips come with the golang-1.19-src package, which install-deps installs.

ZIP_CORPUS_DIR="${ZIP_CORPUS_DIR:-/var/cache/vantorium-zip-corpus}"

zip_corpus_fetch() {
  local dir="$ZIP_CORPUS_DIR" work
  [ -n "$(ls "$dir/libarchive/"test_read_format_zip*.uu 2>/dev/null)" ] && return 0
  work="$(mktemp -d)"
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/sources.list.d" "$work/src"
  cat >"$work/sources.list" <<'LIST'
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian-security bookworm-security main
LIST
  # A deb-src list of our own: the system's apt sources and lists stay untouched.
  local options=(-o "Dir::Etc::SourceList=$work/sources.list"
    -o "Dir::Etc::SourceParts=$work/sources.list.d" -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache=$work/cache" -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
  if apt-get "${options[@]}" update -qq &&
    (cd "$work/src" && apt-get "${options[@]}" source --download-only -qq libarchive) &&
    tar -xJf "$work"/src/libarchive_*.orig.tar.xz -C "$work" --wildcards \
      '*/libarchive/test/test_read_format_zip*.uu'; then
    mkdir -p "$dir/libarchive"
    cp "$work"/libarchive-*/libarchive/test/test_read_format_zip*.uu "$dir/libarchive/"
  else
    echo "install-deps: libarchive's source package could not be fetched; the corpus test" \
      "skips its zips" >&2
  fi
  rm -rf "$work"
}
