# A Debian package of what `cmake --install` puts in place: `cpack -G DEB` in
# the build folder.
set(VARNOOK_PACKAGE_MAINTAINER "varnook developers <varnook@localhost>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnook)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VARNOOK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal viewer for text files with @-code colour markup")
set(CPACK_PACKAGE_DESCRIPTION "varnook shows a text file written with @-code colour markup on a terminal,
in its colours and at its pace: it clears the screen, shows a title line,
and copies the file to the screen one byte at a time.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VARNOOK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The terminfo library and the terminal descriptions it reads; the C and C++
# runtime libraries are added by dpkg-shlibdeps where it is installed.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libtinfo6 (>= 6), ncurses-base")
# The converter: zlib for its PNG output, and the console fonts it draws with.
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", zlib1g")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "console-data")
find_program(VARNOOK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VARNOOK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
