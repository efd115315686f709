# Writes the program's version header (OUT) from VERSION and the source tree's commit, so that a
# recording names the build that made it. Run at every build; the header changes only when the
# commit does.   cmake -DSOURCE=DIR -DVERSION=X.Y.Z -DOUT=FILE -P cmake/version.cmake
set(commit "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C "${SOURCE}" rev-parse --short=10 HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(commit "")
  endif()
endif()
if(commit)
  set(VEXMO_VERSION_TEXT "${VERSION}+${commit}")
else()
  set(VEXMO_VERSION_TEXT "${VERSION}")
endif()
set(text "// Written by cmake/version.cmake at build time.\n#pragma once\n#define VEXMO_VERSION \"${VEXMO_VERSION_TEXT}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
