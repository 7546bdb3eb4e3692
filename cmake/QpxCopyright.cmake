# The package's copyright file in the machine-readable (DEP-5) format: the
# project's own license and, in the portable build, those of the runtime
# libraries every program carries inside (musl, LLVM's libc++, libc++abi and
# libunwind, and zig's compiler runtime), each with its text as the
# toolchain ships it.

# A license text as a DEP-5 field body: every line indented, blank lines ".".
function(qpx_dep5_body text out)
  string(REPLACE "\r" "" text "${text}")
  string(REGEX REPLACE "\n+$" "" text "${text}")
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(body "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t]+$" "" line "${line}")
    if(line STREQUAL "")
      string(APPEND body " .\n")
    else()
      string(APPEND body " ${line}\n")
    endif()
  endforeach()
  set(${out} "${body}" PARENT_SCOPE)
endfunction()

function(qpx_write_copyright path)
  file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
  # The project's MIT text without its title and copyright line.
  string(REGEX REPLACE "^MIT License\n+Copyright[^\n]*\n+" "" expat "${license}")
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${license}")
  set(holder "${CMAKE_MATCH_1}")
  qpx_dep5_body("${expat}" expat_body)
  set(text "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}
Upstream-Contact: ${QPX_PACKAGE_CONTACT}

Files: *
Copyright: ${holder}
License: Expat
")
  if(QPX_PORTABLE)
    file(READ ${QPX_ZIG_LIB}/libc/musl/COPYRIGHT musl)
    file(READ ${QPX_ZIG_LIB}/libcxx/LICENSE.TXT llvm)
    # The Apache License itself is referred to (Debian keeps it among the
    # common licenses); the LLVM exceptions follow in full.
    string(REGEX MATCH "---- LLVM Exceptions to the Apache 2.0 License ----\n[^=]*" exceptions "${llvm}")
    if(NOT exceptions)
      message(FATAL_ERROR "${QPX_ZIG_LIB}/libcxx/LICENSE.TXT holds no LLVM exceptions")
    endif()
    set(llvm "Licensed under the Apache License, Version 2.0 (the \"License\") with the LLVM
exceptions below. You may obtain a copy of the License at
https://www.apache.org/licenses/LICENSE-2.0; on Debian systems its full text
is in /usr/share/common-licenses/Apache-2.0.

${exceptions}")
    file(READ ${QPX_ZIG_LIB}/../LICENSE zig)
    qpx_dep5_body("${musl}" musl_body)
    qpx_dep5_body("${llvm}" llvm_body)
    qpx_dep5_body("${zig}" zig_body)
    string(APPEND text "
Files: musl/*
Copyright: 2005-2020 Rich Felker, et al.
License: Expat
Comment: musl, the C library linked into every program. Its own notice:
${musl_body}
Files: llvm-runtimes/*
Copyright: the LLVM Project contributors
License: Apache-2.0 WITH LLVM-exception
Comment: libc++, libc++abi and libunwind, linked into every program.

Files: zig-compiler-rt/*
Copyright: Zig contributors
License: Expat
Comment: the compiler runtime of zig 0.11.0, linked into every program. Its notice:
${zig_body}
License: Apache-2.0 WITH LLVM-exception
${llvm_body}")
  endif()
  string(APPEND text "
License: Expat
${expat_body}")
  file(WRITE ${path}.new "${text}")
  file(COPY_FILE ${path}.new ${path} ONLY_IF_DIFFERENT)
  file(REMOVE ${path}.new)
endfunction()
