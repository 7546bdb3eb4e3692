# The portable release build: every program a static, position-independent
# executable against musl and LLVM's libc++ (zig 0.11, see tools/zig.sh), so
# it starts on any x86_64 Linux from 2.6.32 on and needs no library of the
# machine it runs on. Used by the "portable" configure preset.
if(NOT DEFINED ENV{QPX_ZIG_BIN})
  execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../tools/zig.sh
                  OUTPUT_VARIABLE _qpx_zig_bin OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _qpx_zig_rc)
  if(NOT _qpx_zig_rc EQUAL 0 OR NOT EXISTS "${_qpx_zig_bin}/zig-c++")
    message(FATAL_ERROR "tools/zig.sh could not put the portable build's compiler in place")
  endif()
  # Nested configure steps (try_compile) of this run reuse it.
  set(ENV{QPX_ZIG_BIN} "${_qpx_zig_bin}")
endif()
set(CMAKE_C_COMPILER "$ENV{QPX_ZIG_BIN}/zig-cc")
set(CMAKE_CXX_COMPILER "$ENV{QPX_ZIG_BIN}/zig-c++")
set(CMAKE_AR "$ENV{QPX_ZIG_BIN}/zig-ar" CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB "$ENV{QPX_ZIG_BIN}/zig-ranlib" CACHE FILEPATH "Archive indexer")
set(QPX_PORTABLE ON CACHE BOOL "Static musl executables for every target release" FORCE)
# The toolchain's library folder: the license texts of the runtimes the
# programs carry go into the package's copyright file.
get_filename_component(_qpx_zig_lib "$ENV{QPX_ZIG_BIN}/../zig/lib" ABSOLUTE)
set(QPX_ZIG_LIB "${_qpx_zig_lib}" CACHE PATH "The portable toolchain's library folder")
