#!/usr/bin/env bash
# Builds the libraries the game links, for WebAssembly, from Debian's source packages:
# zlib, libpng, SQLite, pugixml, RapidJSON (headers), freetype, SDL2, SDL2_ttf, and the MP3
# decoder dr_mp3 (one header, taken from SDL2_mixer's source package). Usage: web/build-deps.sh DEPS_DIR
#
# DEPS_DIR/src holds the unpacked sources and DEPS_DIR/build the build trees while a library is
# built; both are emptied once it is installed into DEPS_DIR/prefix, so the disk holds one library's
# sources at a time. A library whose stamp DEPS_DIR/stamps/NAME is there is not built again.
# Needs emscripten, cmake, ninja, dpkg-dev (for apt-get source), tclsh and a host C compiler.
set -euo pipefail

deps=${1:?usage: build-deps.sh DEPS_DIR}
mkdir -p "$deps"
deps=$(cd "$deps" && pwd)
src=$deps/src build=$deps/build prefix=$deps/prefix stamps=$deps/stamps
mkdir -p "$src" "$build" "$prefix/include" "$prefix/lib" "$stamps"
jobs=$(nproc 2>/dev/null || echo 2)

export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
export EM_FROZEN_CACHE=1

log() { echo "web-deps: $*" >&2; }

# Sources come from apt; when the machine lists no source packages, the source side of its own
# archives (the same addresses, suites and keys) is added once.
ensure_source_lists() {
    if grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then return; fi
    log "adding the source packages of apt's own archives to its lists"
    local sudo="" lists
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        lists=$(sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources)
        echo "$lists" | $sudo tee /etc/apt/sources.list.d/debian-sources.sources >/dev/null
    elif [ -f /etc/apt/sources.list ]; then
        lists=$(sed -nE 's/^deb[[:space:]]+/deb-src /p' /etc/apt/sources.list)
        echo "$lists" | $sudo tee /etc/apt/sources.list.d/debian-sources.list >/dev/null
    else
        log "apt lists no archive to take source packages from"
        return 1
    fi
    $sudo apt-get update -qq
}

# Unpacks Debian's source package $1 under src/ (once) and prints its folder.
source_dir() {
    local pkg=$1 dir
    dir=$(find "$src" -maxdepth 1 -type d -name "$pkg-[0-9]*" | head -n1)
    if [ -z "$dir" ]; then
        ensure_source_lists
        (cd "$src" && apt-get source -qq "$pkg" >/dev/null 2>"$src/$pkg.log") || {
            cat "$src/$pkg.log" >&2
            log "cannot fetch the source package $pkg"
            return 1
        }
        dir=$(find "$src" -maxdepth 1 -type d -name "$pkg-[0-9]*" | head -n1)
    fi
    [ -n "$dir" ] || { log "no folder for $pkg"; return 1; }
    echo "$dir"
}

done_already() { [ -f "$stamps/$1" ]; }
mark_done() {
    touch "$stamps/$1"
    rm -rf "${src:?}"/* "${build:?}"/*
}

# emcmake cmake with the options every library shares.
cmake_build() {
    local name=$1 dir=$2
    shift 2
    log "building $name"
    rm -rf "$build/$name"
    emcmake cmake -S "$dir" -B "$build/$name" -G Ninja -Wno-dev \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
        -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" >"$build/$name.log" 2>&1 || {
        tail -n 40 "$build/$name.log" >&2
        log "configuring $name failed (log: $build/$name.log)"
        return 1
    }
    cmake --build "$build/$name" -j"$jobs" >>"$build/$name.log" 2>&1 &&
        cmake --install "$build/$name" >>"$build/$name.log" 2>&1 || {
        tail -n 40 "$build/$name.log" >&2
        log "building $name failed (log: $build/$name.log)"
        return 1
    }
    mark_done "$name"
}

build_zlib() {
    done_already zlib && return
    local dir
    dir=$(source_dir zlib)
    log "building zlib"
    rm -rf "$build/zlib" && mkdir -p "$build/zlib"
    local objs=()
    for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees \
        trees uncompr zutil; do
        emcc -O2 -DHAVE_UNISTD_H -DHAVE_STDARG_H -c "$dir/$f.c" -o "$build/zlib/$f.o"
        objs+=("$build/zlib/$f.o")
    done
    emar rcs "$prefix/lib/libz.a" "${objs[@]}"
    cp "$dir/zlib.h" "$dir/zconf.h" "$prefix/include/"
    mark_done zlib
}

# Against our zlib; no programs, no tests, no processor-specific code.
build_libpng() {
    done_already libpng && return
    cmake_build libpng "$(source_dir libpng1.6)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
        -DPNG_EXECUTABLES=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON
}

# The single-file form of SQLite is made from its source tree with tclsh and a host compiler.
build_sqlite() {
    done_already sqlite && return
    local dir
    dir=$(source_dir sqlite3)
    log "building SQLite"
    rm -rf "$build/sqlite" && mkdir -p "$build/sqlite"
    (cd "$build/sqlite" && "$dir/configure" --disable-tcl >configure.log 2>&1 && make -j"$jobs" sqlite3.c \
        >make.log 2>&1) || {
        tail -n 30 "$build/sqlite/make.log" "$build/sqlite/configure.log" >&2 || true
        log "making sqlite3.c failed"
        return 1
    }
    # One thread, no shared memory: the browser's file system has no locks or mappings, so the
    # database uses a rollback journal instead of a write-ahead log.
    emcc -O2 -c "$build/sqlite/sqlite3.c" -o "$build/sqlite/sqlite3.o" \
        -DSQLITE_THREADSAFE=0 -DSQLITE_OMIT_WAL=1 -DSQLITE_OMIT_LOAD_EXTENSION=1 -DSQLITE_DEFAULT_MEMSTATUS=0
    emar rcs "$prefix/lib/libsqlite3.a" "$build/sqlite/sqlite3.o"
    cp "$build/sqlite/sqlite3.h" "$build/sqlite/sqlite3ext.h" "$prefix/include/" 2>/dev/null ||
        cp "$build/sqlite/sqlite3.h" "$prefix/include/"
    mark_done sqlite
}

build_pugixml() {
    done_already pugixml && return
    cmake_build pugixml "$(source_dir pugixml)" -DPUGIXML_BUILD_TESTS=OFF
}

build_rapidjson() {
    done_already rapidjson && return
    cmake_build rapidjson "$(source_dir rapidjson)" -DRAPIDJSON_BUILD_DOC=OFF -DRAPIDJSON_BUILD_EXAMPLES=OFF \
        -DRAPIDJSON_BUILD_TESTS=OFF -DRAPIDJSON_BUILD_THIRDPARTY_GTEST=OFF
}

# Its gzip support uses our zlib (its own copy would clash with it at link time).
build_freetype() {
    done_already freetype && return
    cmake_build freetype "$(source_dir freetype)" -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
        -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
}

build_sdl2() {
    done_already sdl2 && return
    cmake_build sdl2 "$(source_dir libsdl2)" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_PTHREADS=OFF \
        -DSDL_THREADS=OFF
}

build_sdl2_ttf() {
    done_already sdl2_ttf && return
    cmake_build sdl2_ttf "$(source_dir libsdl2-ttf)" -DSDL2TTF_SAMPLES=OFF -DSDL2TTF_VENDORED=OFF \
        -DSDL2TTF_HARFBUZZ=OFF
}

# The sound is mixed by the game itself; of SDL2_mixer's source only its MP3 decoder is used.
install_drmp3() {
    done_already drmp3 && return
    local dir
    dir=$(source_dir libsdl2-mixer)
    log "installing dr_mp3.h"
    cp "$dir/src/codecs/dr_libs/dr_mp3.h" "$prefix/include/"
    mark_done drmp3
}

build_zlib
build_libpng
build_sqlite
build_pugixml
build_rapidjson
build_freetype
build_sdl2
build_sdl2_ttf
install_drmp3
log "all libraries in $prefix"
