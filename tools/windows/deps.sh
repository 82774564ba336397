# shellcheck shell=bash
# Libraries the Windows build needs that Debian does not package for
# mingw-w64: OpenSSL (from Debian's own source package) and GoogleTest (from
# the sources libgtest-dev ships). Each is built once per version into
# <deps>/<name>-<version> and reused while that version stays current.
# Sourced by build-windows.sh; the functions print the install prefix on
# stdout and everything else on stderr.

mingw_triple=x86_64-w64-mingw32

# Writes source entries (deb-src) derived from the machine's own apt sources
# into a private apt configuration under $1, and prints the apt-get options
# that use it. The system's apt state stays untouched.
private_apt_config() {
  local dir=$1 f
  rm -rf "$dir"
  mkdir -p "$dir/lists/partial" "$dir/sources.list.d" "$dir/cache/archives/partial"
  : >"$dir/sources.list"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n -E 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f" >>"$dir/sources.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -E 's/^Types:.*/Types: deb-src/I' "$f" >"$dir/sources.list.d/${f##*/}"
  done
  printf '%s\n' -o "Dir::Etc::SourceList=$dir/sources.list" \
    -o "Dir::Etc::SourceParts=$dir/sources.list.d" \
    -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache"
}

# The earlier revision's design takes OpenSSL from LIBEAY32.dll (crypto) and
# SSLEAY32.dll (SSL), bound by export ordinal. Patches the unpacked OpenSSL
# source in $1 so that its DLLs get those names and export under OpenSSL's
# own ordinals (those of util/lib*.num, which stay with a symbol across
# releases).
name_openssl_dlls() {
  local dir=$1
  perl -0pi -e 's/(sub sharedname \{\n)/$1    return "LIBEAY32" if \$_[1] eq "libcrypto";\n    return "SSLEAY32" if \$_[1] eq "libssl";\n/' \
    "$dir/Configurations/platform/mingw.pm" &&
    perl -0pi -e 's/(sub writer_windows \{.*?)(        print "\\n";)/$1        print " \@", \$_->number();\n$2/s' \
      "$dir/util/mkdef.pl" &&
    grep -q '"LIBEAY32"' "$dir/Configurations/platform/mingw.pm" &&
    grep -q -- '->number();' "$dir/util/mkdef.pl"
}

# Import libraries that bind the DLLs by ordinal only, from the definition
# files the OpenSSL build in $1 made, into $2/lib (libeay32.dll.a,
# ssleay32.dll.a).
ordinal_import_libraries() {
  local dir=$1 prefix=$2 pair name
  for pair in LIBEAY32:libcrypto SSLEAY32:libssl; do
    name=${pair%%:*}
    sed -E 's/^( +[A-Za-z_][A-Za-z0-9_]*) +@([0-9]+)$/\1 @\2 NONAME/' "$dir/${pair#*:}.def" \
      >"$prefix/lib/$name.def" &&
      grep -q ' NONAME$' "$prefix/lib/$name.def" &&
      $mingw_triple-dlltool -d "$prefix/lib/$name.def" -D "$name.dll" \
        -l "$prefix/lib/$(echo "$name" | tr A-Z a-z).dll.a" || return 1
  done
}

# build_openssl <deps-dir> <jobs>: libssl/libcrypto for Windows x64, both
# static (linked inside the current revision) and as DLLs (SSLEAY32.dll and
# LIBEAY32.dll in bin/, with import libraries that bind them by ordinal, for
# the earlier revision), of the same Debian version as the Linux build's libssl-dev when
# the archive still has it, else of the newest source version it serves. The
# build is reused as long as the installed libssl-dev version and the
# configuration stay the same.
openssl_configuration="static+shared LIBEAY32/SSLEAY32 by ordinal"
build_openssl() {
  local deps=$1 jobs=$2 wanted prefix src dir log version stamp
  wanted="$(dpkg-query -W -f='${source:Version}' libssl-dev 2>/dev/null || echo none) $openssl_configuration"
  for stamp in "$deps"/openssl-*/.complete; do
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
      dirname "$stamp"
      return
    fi
  done
  local -a apt_options versions
  mapfile -t apt_options < <(private_apt_config "$deps/apt")
  echo "Fetching the OpenSSL source package (libssl-dev is $wanted)" >&2
  apt-get "${apt_options[@]}" update -qq >&2
  mapfile -t versions < <(
    echo "${wanted% *}"
    apt-cache "${apt_options[@]}" showsrc openssl | sed -n 's/^Version: *//p' | sort -V -r -u
  )
  src=$deps/openssl-source
  for version in "${versions[@]}"; do
    rm -rf "$src"
    mkdir -p "$src"
    (cd "$src" && apt-get "${apt_options[@]}" source -qq "openssl=$version") >&2 && break
    version=
  done
  dir=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name 'openssl-*' | head -1)
  if [ -z "$version" ] || [ -z "$dir" ]; then
    echo "no OpenSSL source package could be fetched" >&2
    return 1
  fi
  prefix=$deps/openssl-${version//:/_}
  log=$deps/openssl-build.log
  rm -rf "$prefix"
  echo "Building OpenSSL $version for Windows x64 (log: $log)" >&2
  if ! (
    cd "$dir" &&
      name_openssl_dlls . &&
      ./Configure mingw64 --cross-compile-prefix=$mingw_triple- shared no-tests \
        --prefix="$prefix" --openssldir="$prefix/ssl" --libdir=lib &&
      make -j"$jobs" build_libs &&
      make install_dev install_runtime_libs &&
      ordinal_import_libraries . "$prefix"
  ) >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    return 1
  fi
  echo "$wanted" >"$prefix/.complete"
  rm -rf "$src" "$deps/apt"
  echo "$prefix"
}

# build_googletest <deps-dir> <jobs> <toolchain-file>: static gtest/gmock.
build_googletest() {
  local deps=$1 jobs=$2 toolchain=$3 version prefix log
  version=$(dpkg-query -W -f='${Version}' libgtest-dev)
  version=${version//:/_}
  prefix=$deps/googletest-$version
  if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    return
  fi
  log=$deps/googletest-build.log
  rm -rf "$prefix" "$deps/googletest-build"
  echo "Building GoogleTest $version for Windows x64 (log: $log)" >&2
  if ! {
    cmake -S /usr/src/googletest -B "$deps/googletest-build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON &&
      cmake --build "$deps/googletest-build" -j"$jobs" &&
      cmake --install "$deps/googletest-build"
  } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    return 1
  fi
  touch "$prefix/.complete"
  rm -rf "$deps/googletest-build"
  echo "$prefix"
}
