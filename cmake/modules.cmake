# One library per folder of the source. A module's include path shows only its own folder and
# the folders of the modules it uses (through links under the build tree, one per folder), so
# an include of any other folder fails to compile: a game cannot include home/ or app/, and
# nothing above engine/ finds SDL's or the JVM's headers (only engine/sdl and engine/jni use
# them). A module may use only modules declared before it, so the modules form no cycle.
#
# vexmo_module(TARGET FOLDER [HIDE subfolder...] [SKIP file...] [PUBLIC module...] [PRIVATE module...])
#   PUBLIC: modules its own headers include; PRIVATE: modules only its sources include.
#   HIDE: subfolders that are modules of their own (engine/sdl inside engine/).
#   SKIP: sources of the folder that belong to an executable instead.
set(VEXMO_MODULE_ROOT ${CMAKE_BINARY_DIR}/modules)

function(vexmo_module target folder)
  cmake_parse_arguments(ARG "" "" "HIDE;SKIP;PUBLIC;PRIVATE" ${ARGN})
  foreach(dep IN LISTS ARG_PUBLIC ARG_PRIVATE)
    if(dep MATCHES "^vexmo_" AND NOT TARGET ${dep})
      message(FATAL_ERROR "module ${target} (${folder}/) uses ${dep}, which is not declared before it: "
                          "a module uses only the modules below it")
    endif()
  endforeach()

  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  foreach(file IN LISTS ARG_SKIP)
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${folder}/${file})
  endforeach()
  # Subfolders that are not modules of their own belong to this one.
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/${folder} ${CMAKE_SOURCE_DIR}/${folder}/*)
  set(shown "")
  foreach(child IN LISTS children)
    if(child IN_LIST ARG_HIDE)
      continue()
    endif()
    list(APPEND shown ${child})
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder}/${child})
      file(GLOB_RECURSE more CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/${child}/*.cpp)
      list(APPEND sources ${more})
    endif()
  endforeach()
  add_library(${target} STATIC ${sources})
  target_compile_options(${target} PRIVATE ${VEXMO_WARNINGS})

  # The include root: ROOT/FOLDER is a link to the folder itself, or, when subfolders are hidden,
  # a folder of links to everything else in it.
  set(root ${VEXMO_MODULE_ROOT}/${target})
  file(REMOVE_RECURSE ${root})
  if(ARG_HIDE)
    # A file added to the folder later gets its link: the build configures again when the
    # folder's list of files changes.
    file(GLOB watched CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*)
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(child IN LISTS shown)
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder}/${child} ${root}/${folder}/${child} SYMBOLIC)
    endforeach()
  else()
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})
  if(ARG_PUBLIC)
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC})
  endif()
  if(ARG_PRIVATE)
    target_link_libraries(${target} PRIVATE ${ARG_PRIVATE})
  endif()
endfunction()
