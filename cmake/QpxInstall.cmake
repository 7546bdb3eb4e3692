# Install layout. The agent tree is laid out under one base directory exactly
# as the programs look for it at run time:
#
#   <base>/morwick/bin/   Morwick, MorwickClean, MorwickCheck, getrhelver.sh
#                         (Morwick moves it to etc/ at every start)
#   <base>/morwick/etc/   morwick.cfg, vexagt-rc, vexagt-rc.service and
#                         vexagt-rc-nm.service (copied to /etc by
#                         MorwickClean); the server puts <mac>.rep here
#   <base>/morwick/log/   morwick.log, morwickclean.log, Lanthorn.log (-d)
#   <base>/agent/bin/     Lanthorn
#   <base>/agent/etc/     server.inf (Lanthorn -a writes the server into it)
#   <base>/agent/log/     Lanthorn.log (-a), upgrade.log, morwicklog archive
#   <base>/agent/tmp/agentupgd/Refitter
#                         Refitter takes the agent root from its own path
#
# The boot-environment programs (nvkeeper, drvpick, diskprobe, WideCat) go to
# <prefix>/bin and libl4qpx.so.1 to <prefix>/lib, where drvpick's run path
# ($ORIGIN/../lib) finds it. Test tools are never installed.
#
# Components: Runtime (everything a machine needs but the two settings files),
# Config (morwick.cfg and server.inf in the agent tree, which Lanthorn
# rewrites at run time), Development (the unversioned libl4qpx.so link and its
# header), FirstRun (bin/getrhelver.sh, which arms Morwick's one run: the
# file Morwick moves away, so no package owns it) and Templates (pristine
# copies of the settings files and of getrhelver.sh under share/qpx-agent for
# the packages, whose scripts put them in place only where none is, and
# getrhelver.sh into bin/ only on a first install with no run behind it; not
# part of a plain install).

set(QPX_INSTALL_BASE "${QPX_BASE_DIR}" CACHE PATH
    "Base directory the agent tree is installed under (QPX_BASE_DIR or QPX_LEGACY_BASE_DIR)")
if(NOT QPX_INSTALL_BASE STREQUAL QPX_BASE_DIR AND NOT QPX_INSTALL_BASE STREQUAL QPX_LEGACY_BASE_DIR)
  message(FATAL_ERROR "QPX_INSTALL_BASE must be QPX_BASE_DIR or QPX_LEGACY_BASE_DIR: the programs look nowhere else")
endif()

set(_morwick "${QPX_INSTALL_BASE}/morwick")
set(_agent "${QPX_INSTALL_BASE}/agent")
set(_exe_perms OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(_file_perms OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(_dist ${CMAKE_CURRENT_SOURCE_DIR}/dist)

# install(TARGETS) of a target only when its folder is part of this build.
function(qpx_install_program target destination)
  if(TARGET ${target})
    install(TARGETS ${target} RUNTIME DESTINATION ${destination} COMPONENT Runtime)
  endif()
endfunction()

# The settings applier and the image cleaner.
qpx_install_program(Morwick ${_morwick}/bin)
qpx_install_program(MorwickClean ${_morwick}/bin)
qpx_install_program(MorwickCheck ${_morwick}/bin)
install(PROGRAMS ${_dist}/getrhelver.sh DESTINATION ${_morwick}/bin COMPONENT FirstRun)
install(FILES ${_dist}/vexagt-rc.service ${_dist}/vexagt-rc-nm.service DESTINATION ${_morwick}/etc
        PERMISSIONS ${_file_perms} COMPONENT Runtime)
install(FILES ${_dist}/morwick.cfg DESTINATION ${_morwick}/etc PERMISSIONS ${_file_perms} COMPONENT Config)
install(PROGRAMS ${_dist}/vexagt-rc DESTINATION ${_morwick}/etc COMPONENT Runtime)
install(DIRECTORY DESTINATION ${_morwick}/log COMPONENT Runtime)

# The agent: discovery, its server information, the upgrade launcher.
qpx_install_program(Lanthorn ${_agent}/bin)
qpx_install_program(Refitter ${_agent}/tmp/agentupgd)
install(FILES ${_dist}/server.inf DESTINATION ${_agent}/etc PERMISSIONS ${_file_perms} COMPONENT Config)
install(DIRECTORY DESTINATION ${_agent}/etc COMPONENT Runtime)
install(FILES ${_dist}/morwick.cfg ${_dist}/server.inf DESTINATION share/qpx-agent PERMISSIONS ${_file_perms}
        COMPONENT Templates EXCLUDE_FROM_ALL)
install(PROGRAMS ${_dist}/getrhelver.sh DESTINATION share/qpx-agent COMPONENT Templates EXCLUDE_FROM_ALL)
install(DIRECTORY DESTINATION ${_agent}/log COMPONENT Runtime)

# Boot-environment programs and the logging library drvpick links.
foreach(p nvkeeper drvpick diskprobe WideCat)
  qpx_install_program(${p} bin)
endforeach()
if(TARGET l4qpx AND NOT QPX_PORTABLE)
  install(TARGETS l4qpx LIBRARY DESTINATION lib COMPONENT Runtime NAMELINK_COMPONENT Development)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/drvsel/l4qpx/l4qpx.h DESTINATION include
          PERMISSIONS ${_file_perms} COMPONENT Development)
endif()

# Documentation: the copyright file, the change log and the sample rep file.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/package/changelog.gz
  COMMAND gzip -9nc ${_dist}/package/changelog > ${CMAKE_BINARY_DIR}/package/changelog.gz
  DEPENDS ${_dist}/package/changelog)
add_custom_target(qpx_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/package/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/package/changelog.gz DESTINATION share/doc/qpx-agent
        PERMISSIONS ${_file_perms} COMPONENT Runtime)
# (written by QpxPackage.cmake, which knows the package's name and contact)
install(FILES ${CMAKE_BINARY_DIR}/package/copyright DESTINATION share/doc/qpx-agent
        PERMISSIONS ${_file_perms} COMPONENT Runtime)
install(FILES ${_dist}/sample.rep DESTINATION share/doc/qpx-agent PERMISSIONS ${_file_perms} COMPONENT Runtime)
# The pages the manual pages point to: the README (workflow, rep-file keys),
# each program's own page and the result file's schema.
set(QPX_DOC_PAGES Morwick MorwickCheck MorwickClean Lanthorn Refitter nvkeeper drvpick diskprobe WideCat result-file)
list(TRANSFORM QPX_DOC_PAGES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/docs/)
list(TRANSFORM QPX_DOC_PAGES APPEND .md)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/README.md ${QPX_DOC_PAGES} DESTINATION share/doc/qpx-agent
        PERMISSIONS ${_file_perms} COMPONENT Runtime)
