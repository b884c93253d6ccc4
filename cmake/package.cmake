# What `cmake --install` puts in place, and the Debian package of it that
# `cpack -G DEB` makes in the build folder: every program of
# VARNOOK_PROGRAMS with its manual page man/PROGRAM.1 (gzipped), the
# converter's shell completions, and under
# share/doc/varnook the README, the example files, the copyright file and the
# changelog; the MIME type and the thumbnailer of data/; and lintian's
# overrides. scripts/make-package builds the package as Debian builds its own
# (a Release build with Debian's build flags).
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
find_program(VARNOOK_GZIP gzip REQUIRED)

set(varnook_package_files ${CMAKE_BINARY_DIR}/package-files)

# Compresses SOURCE into package-files/NAME.gz as Debian wants it (the most
# compression, no name and no time stamp in the file); OUTPUT is set to it.
function(varnook_gzipped source name output)
  set(copy ${varnook_package_files}/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${VARNOOK_GZIP} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(${output} ${copy}.gz PARENT_SCOPE)
endfunction()

# Each program is built with what installs with it (its page, the changelog,
# its completions), so that `cmake --install` after building one program
# alone (scripts/dev demo builds the viewer) installs that program whole; a
# program that was not built is left out of the install.
varnook_gzipped(${PROJECT_SOURCE_DIR}/cmake/debian/changelog changelog changelog)
add_custom_target(varnook_changelog DEPENDS ${changelog})
foreach(program IN LISTS VARNOOK_PROGRAMS)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} OPTIONAL)
  # Stripped as Debian strips: the compilers' .comment notes go too.
  install(CODE "if(CMAKE_INSTALL_DO_STRIP AND EXISTS \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")
  endif()")
  varnook_gzipped(${PROJECT_SOURCE_DIR}/man/${program}.1 ${program}.1 page)
  add_custom_target(${program}_page DEPENDS ${page})
  add_dependencies(${program} ${program}_page varnook_changelog)
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 OPTIONAL)
endforeach()

# The copyright file in Debian's machine-readable format, its licence text
# taken from LICENSE: the first paragraph is the copyright line, the rest the
# licence, each line indented by a blank and empty lines written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE varnook_license)
string(REGEX MATCH "^Copyright \\(c\\) ([^\n]*)\n\n(.*)$" varnook_license_parts "${varnook_license}")
if(NOT varnook_license_parts)
  message(FATAL_ERROR "LICENSE does not begin with a line \"Copyright (c) YEAR HOLDER\" and an empty line")
endif()
set(varnook_copyright_holder ${CMAKE_MATCH_1})
string(STRIP "${CMAKE_MATCH_2}" varnook_license_text)
string(REPLACE "\n" "\n " varnook_license_text " ${varnook_license_text}")
string(REPLACE "\n \n" "\n .\n" varnook_license_text "${varnook_license_text}")
file(CONFIGURE OUTPUT ${varnook_package_files}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: varnook

Files: *
Copyright: ${varnook_copyright_holder}
License: Expat

License: Expat
${varnook_license_text}
")

install(FILES ${varnook_package_files}/copyright ${changelog} ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Tags that lintian gives this package wrongly, each with the reason.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME varnook)
# The freedesktop MIME type of @-code text and the thumbnailer that file
# managers run for it (Debian's shared-mime-info trigger updates the MIME
# database when the package is installed or removed).
install(FILES ${PROJECT_SOURCE_DIR}/data/varnook.thumbnailer DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
install(FILES ${PROJECT_SOURCE_DIR}/data/varnook.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
# varnook-convert's completions, where each shell looks for them.
install(FILES ${CMAKE_BINARY_DIR}/completions/varnook-convert.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME varnook-convert OPTIONAL)
install(FILES ${CMAKE_BINARY_DIR}/completions/varnook-convert.zsh
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions RENAME _varnook-convert OPTIONAL)
install(FILES ${CMAKE_BINARY_DIR}/completions/varnook-convert.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d OPTIONAL)
file(GLOB varnook_examples CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.txt)
install(FILES ${varnook_examples} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(VARNOOK_PACKAGE_MAINTAINER "varnook developers <varnook@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnook)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VARNOOK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "terminal viewer and converter for text files with @-code colour markup")
set(CPACK_PACKAGE_DESCRIPTION "varnook shows a text file written with @-code colour markup on a terminal,
in its colours and at its pace: it clears the screen, shows a title line,
and copies the file to the screen one byte at a time.
.
varnook-convert writes the same screen as UTF-8 or .ANS text, HTML, SVG,
PNG, animated PNG, thumbnails for file managers and gallery pages.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VARNOOK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from dpkg-shlibdeps alone (dpkg-dev): the C and C++ runtime
# libraries, the terminfo library, zlib (the fonts' gzip) and libdeflate (the
# pictures' compression), each with the version the binary needs.
# The terminal descriptions (ncurses-base) are essential: installed everywhere.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The converter draws its pictures with the console fonts, or any PSF font
# given with --font. Only suggested: installing console-data asks about the
# keyboard's keymap (apt-get install --no-install-recommends console-data
# brings the fonts alone, its own Recommends being what asks).
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "console-data")
include(CPack)
