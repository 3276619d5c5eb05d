# What `cmake --install` lays out for a board (included at the end of the
# top-level CMakeLists.txt, once every deliverable's directory is read).
#
# Each deliverable's own directory installs its program or library:
#   bin/korvane-service                     service/
#   bin/korvanectl, lib/libkorvanesocket.so.*, include/KorvaneSocket.h,
#   lib/pkgconfig/korvanesocket.pc          socket-library/
#   bin/korvane-manager                     manager/
#   bin/korvane-dbus                        dbus-client/
# This file adds the board files of platform/board:
#   /etc/init.d/korvane-service-init
#   /etc/korvaneservice/system.ini
#   /usr/share/dbus-1/system.d/com.talvex.korvaneservice.conf
# and, under the prefix, the manual pages of man/ and korvanectl's bash
# completion:
#   share/man/man1/{korvanectl,korvane-manager,korvane-dbus}.1
#   share/man/man8/korvane-service.8
#   share/bash-completion/completions/korvanectl
#
# The board files go to those absolute paths whatever the prefix: the
# service reads "/etc/korvaneservice/system.ini" and runs
# "/etc/init.d/korvane-service-init", and dbus-daemon reads its policies
# from /usr/share/dbus-1/system.d. DESTDIR applies as usual, so a staging
# install is `DESTDIR=DIR cmake --install build --prefix /usr`.
#
# The platform/host files (the host board) are never installed: a board
# brings its own rsyslog set-up, init scripts and daemons.
#
# platform/board/install-manifest.txt lists what a board gets;
# scripts/check-install holds an install to it.

set(KORVANE_BOARD_DIR ${CMAKE_CURRENT_SOURCE_DIR}/platform/board)

# The init script names the program as /usr/bin/korvane-service; an install
# under another prefix gets a copy naming the program where it is put. The
# prefix is only known at install time (`cmake --install --prefix`), so the
# copy is made then.
set(korvane_init_source ${KORVANE_BOARD_DIR}/init.d/korvane-service-init)
set(korvane_init_copy ${CMAKE_CURRENT_BINARY_DIR}/board/korvane-service-init)
set(korvane_init_daemon_line "DAEMON=/usr/bin/korvane-service")
file(STRINGS ${korvane_init_source} korvane_found REGEX "^${korvane_init_daemon_line}$")
if(NOT korvane_found)
  message(FATAL_ERROR "${korvane_init_source} has no line '${korvane_init_daemon_line}' to point at the installed program")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${korvane_init_source})
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  set(korvane_bindir "${CMAKE_INSTALL_BINDIR}")
else()
  set(korvane_bindir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
endif()
install(CODE "
  file(READ \"${korvane_init_source}\" korvane_text)
  string(REPLACE \"\\n${korvane_init_daemon_line}\\n\"
    \"\\nDAEMON=${korvane_bindir}/korvane-service\\n\" korvane_text \"\${korvane_text}\")
  file(WRITE \"${korvane_init_copy}\" \"\${korvane_text}\")
")
install(PROGRAMS ${korvane_init_copy} DESTINATION /etc/init.d)

install(FILES ${KORVANE_BOARD_DIR}/korvaneservice/system.ini
  DESTINATION /etc/korvaneservice)

# The one install of the bus policy: dbus-daemon reads it from
# /usr/share/dbus-1/system.d, whatever the prefix.
set(korvane_dbus_policy ${KORVANE_BOARD_DIR}/dbus-1/system.d/com.talvex.korvaneservice.conf)
if(NOT EXISTS ${korvane_dbus_policy})
  message(FATAL_ERROR "${korvane_dbus_policy} is missing: the source tree is incomplete")
endif()
install(FILES ${korvane_dbus_policy} DESTINATION /usr/share/dbus-1/system.d)

# The manual pages, as written (man compresses nothing it is not given).
install(FILES man/korvanectl.1 man/korvane-manager.1 man/korvane-dbus.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES man/korvane-service.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
# bash-completion loads a command's completion on demand from this folder,
# by the command's name.
install(FILES socket-library/korvanectl.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME korvanectl)
