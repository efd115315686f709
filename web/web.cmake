# The browser build's additions, read by CMake right after project() (web/build.sh passes this
# file as CMAKE_PROJECT_vexmo_INCLUDE to an emcmake configure of the top-level project): the same
# sources and targets, built for WebAssembly against the libraries of web/build-deps.sh.
if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "web/web.cmake is for the WebAssembly build (configure with emcmake)")
endif()

# No threads in the page: the texture loader and the sound preloading run on the main thread.
add_compile_definitions(VEXMO_NO_THREADS)

# The static SDL2 libraries name their targets "...-static"; the game links the plain names.
find_package(SDL2 CONFIG REQUIRED)
find_package(SDL2_ttf CONFIG REQUIRED)
if(NOT TARGET SDL2_ttf::SDL2_ttf)
  add_library(SDL2_ttf::SDL2_ttf INTERFACE IMPORTED)
  set_target_properties(SDL2_ttf::SDL2_ttf PROPERTIES INTERFACE_LINK_LIBRARIES SDL2_ttf::SDL2_ttf-static)
endif()

# SDL2's browser code calls these runtime functions. Given here rather than per target, where
# CMake would double the dollar signs; quoted for the shell.
string(APPEND CMAKE_EXE_LINKER_FLAGS
  " '-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=[\"$autoResumeAudioContext\",\"$dynCall\"]'")

set(VEXMO_WEB_DIR ${CMAKE_CURRENT_LIST_DIR})

# The program itself exists only once the top-level file has been read.
function(vexmo_web_program)
  set(site ${CMAKE_BINARY_DIR}/site)
  # The page's entry (web/browser.cpp) in place of the desktop's (app/main.cpp).
  get_target_property(sources vexmo SOURCES)
  list(REMOVE_ITEM sources app/main.cpp)
  set_property(TARGET vexmo PROPERTY SOURCES ${sources} ${VEXMO_WEB_DIR}/browser.cpp)
  # The program sees web/ as it sees the other folders (cmake/modules.cmake).
  set(web_root ${VEXMO_MODULE_ROOT}/vexmo_web)
  file(REMOVE_RECURSE ${web_root})
  file(MAKE_DIRECTORY ${web_root})
  file(CREATE_LINK ${VEXMO_WEB_DIR} ${web_root}/web SYMBOLIC)
  target_include_directories(vexmo PRIVATE ${web_root})
  set_target_properties(vexmo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${site})
  file(GLOB_RECURSE assets CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/*)
  # The page and what installs it: copied beside the program; a change to any of them links
  # again, so that the service worker written after the link names the new files.
  set(page index.html manifest.webmanifest icons/icon-192.png icons/icon-512.png icons/icon-maskable-512.png)
  set(page_sources)
  foreach(file IN LISTS page)
    configure_file(${VEXMO_WEB_DIR}/${file} ${site}/${file} COPYONLY)
    list(APPEND page_sources ${VEXMO_WEB_DIR}/${file})
  endforeach()
  set_property(TARGET vexmo APPEND PROPERTY LINK_DEPENDS ${VEXMO_WEB_DIR}/pre.js ${VEXMO_WEB_DIR}/sw.js
               ${page_sources} ${assets})
  target_link_options(vexmo PRIVATE
    -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB -sENVIRONMENT=web
    -lidbfs.js "SHELL:--pre-js ${VEXMO_WEB_DIR}/pre.js"
    # The assets are packed into vexmo.data and appear under /assets.
    "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/assets@/assets"
    -sEXPORTED_RUNTIME_METHODS=ccall,cwrap,UTF8ToString)
  add_custom_command(TARGET vexmo POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DSITE=${site} -DTEMPLATE=${VEXMO_WEB_DIR}/sw.js
            -P ${VEXMO_WEB_DIR}/service_worker.cmake
    COMMENT "Writing the page's service worker")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vexmo_web_program)
