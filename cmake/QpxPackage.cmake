# Packages: `cpack -G DEB` and `cpack -G RPM` in the build directory make one
# package "qpx-agent" of the Runtime component (the Development component, the
# unversioned library link and its header, stays out). The settings files
# Lanthorn rewrites must survive an upgrade: the .rpm carries them in place as
# %config(noreplace) (component Config); the .deb carries pristine copies
# (component Templates) that its postinst puts in place only where none is,
# since Debian keeps configuration files only under /etc.

set(CPACK_PACKAGE_NAME qpx-agent)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the QPX agent tools developers")
# The address is a placeholder for whoever ships the packages to set.
set(QPX_PACKAGE_CONTACT "QPX agent tools developers <qpx-agent@example.org>" CACHE STRING
    "Maintainer of the packages, \"Name <address>\"")
set(CPACK_PACKAGE_CONTACT "${QPX_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "QPX server provisioning agent tools")
set(CPACK_PACKAGE_DESCRIPTION
"The Linux-side agent tools of the QPX server provisioning product: Morwick
applies the per-machine settings at the first boot of a deployed image,
MorwickClean prepares a master image, Lanthorn finds the management server,
Refitter runs agent upgrades, and nvkeeper, drvpick, diskprobe and WideCat
serve the deployment boot environment.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
include(${CMAKE_CURRENT_LIST_DIR}/QpxCopyright.cmake)
qpx_write_copyright(${CMAKE_BINARY_DIR}/package/copyright)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Runtime;/")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/QpxCPackGenerators.cmake.in
               ${CMAKE_BINARY_DIR}/package/QpxCPackGenerators.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package/QpxCPackGenerators.cmake)
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}")
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_GENERATOR DEB RPM)

# The packages of the portable build (the ones that ship) serve every target
# release; their programs need no library. A development build's packages
# depend on the libraries of the machine that built them.

# Debian: in a development build, dependencies from the programs' shared
# libraries (libl4qpx comes with the package); its shlibs entry and the
# ldconfig trigger are ours (cpack's own would call ldconfig from a postinst).
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(QPX_PORTABLE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
endif()
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# The programs run these besides the essential coreutils, sed and grep.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "procps, iproute2")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/dist/package/postrm.in ${CMAKE_BINARY_DIR}/package/postrm
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/dist/package/postinst.in ${CMAKE_BINARY_DIR}/package/postinst
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/dist/package/preinst.in ${CMAKE_BINARY_DIR}/package/preinst
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
               WORLD_READ WORLD_EXECUTE)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/dist/package/shlibs.in ${CMAKE_BINARY_DIR}/package/shlibs @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/package/postrm ${CMAKE_BINARY_DIR}/package/postinst
    ${CMAKE_BINARY_DIR}/package/preinst)
if(NOT QPX_PORTABLE)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/package/shlibs
       ${CMAKE_CURRENT_SOURCE_DIR}/dist/package/triggers)
endif()
# lintian takes a static position-independent executable for a shared
# library that names none it needs.
if(QPX_PORTABLE)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/dist/package/lintian-overrides DESTINATION share/lintian/overrides
          RENAME ${CPACK_PACKAGE_NAME} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ COMPONENT Lintian
          EXCLUDE_FROM_ALL)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# RPM: one package for Red Hat 6 to 9 and SUSE 11 and 12: requirements by
# names all of them know (procps-ng provides procps; the ip tool's package is
# iproute on Red Hat and iproute2 on SUSE, so it is left to the base system,
# which has it everywhere), file digests and payload that SUSE 11's rpm 4.4
# reads, and the same bytes from the same sources (SOURCE_DATE_EPOCH). The
# agent tree's directories belong to the package; the compiled-in paths
# cannot move.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
if(QPX_PORTABLE)
  set(CPACK_RPM_PACKAGE_LICENSE "MIT and Apache-2.0 WITH LLVM-exception")
  set(CPACK_RPM_PACKAGE_REQUIRES "coreutils, sed, grep, procps")
else()
  set(CPACK_RPM_PACKAGE_LICENSE MIT)
  set(CPACK_RPM_PACKAGE_REQUIRES "coreutils, sed, grep, procps-ng, iproute")
endif()
set(CPACK_RPM_PACKAGE_GROUP "System Environment/Base")
set(CPACK_RPM_PACKAGE_AUTOREQ ON)
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_SPEC_MORE_DEFINE "%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _binary_filedigest_algorithm 1
%define _source_filedigest_algorithm 1
%define _binary_payload w9.gzdio
%define _build_id_links none")
# cpack would mark every file of the agent tree (absolute destinations) as
# %config; only the two files Lanthorn rewrites are, and an upgrade keeps them.
set(_tree "${QPX_INSTALL_BASE}")
set(CPACK_RPM_USER_FILELIST
    "%config(noreplace) ${_tree}/morwick/etc/morwick.cfg" "%config(noreplace) ${_tree}/agent/etc/server.inf"
    "%attr(644,root,root) ${_tree}/morwick/etc/vexagt-rc.service"
    "%attr(644,root,root) ${_tree}/morwick/etc/vexagt-rc-nm.service"
    "%license /usr/share/doc/qpx-agent/copyright")
foreach(f morwick/etc/vexagt-rc morwick/bin/Morwick morwick/bin/MorwickClean
          morwick/bin/MorwickCheck
          agent/bin/Lanthorn agent/tmp/agentupgd/Refitter)
  list(APPEND CPACK_RPM_USER_FILELIST "%attr(755,root,root) ${_tree}/${f}")
endforeach()
# The first-install step that arms Morwick (see dist/package/rpm-post.in).
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/dist/package/rpm-post.in ${CMAKE_BINARY_DIR}/package/rpm-post @ONLY)
set(CPACK_RPM_POST_INSTALL_SCRIPT_FILE ${CMAKE_BINARY_DIR}/package/rpm-post)
# The system's folders are not the package's; the agent's base folder's
# parent is, when it is the product's own (/usr/zorvani).
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1 /usr/share/man/man8
    /usr/share/doc /usr/lib /usr/bin /usr/include /usr/share/lintian /usr/share/lintian/overrides)

include(CPack)
