# The host bridge over JNI, built only when a JDK is found. The library needs only jni.h: it
# reaches the JVM through the pointers the JVM hands over. Only the check links libjvm, to
# start a JVM of its own.

# Without JAVA_HOME, take the JDK that the javac on PATH belongs to.
if(NOT JAVA_HOME AND NOT DEFINED ENV{JAVA_HOME})
  find_program(VEXMO_JAVAC_ON_PATH javac)
  if(VEXMO_JAVAC_ON_PATH)
    file(REAL_PATH "${VEXMO_JAVAC_ON_PATH}" _vexmo_javac)
    get_filename_component(_vexmo_jdk_bin "${_vexmo_javac}" DIRECTORY)
    get_filename_component(_vexmo_jdk "${_vexmo_jdk_bin}" DIRECTORY)
    set(JAVA_HOME "${_vexmo_jdk}")
  endif()
endif()

find_package(JNI COMPONENTS JVM)
if(NOT JNI_FOUND)
  message(STATUS "No JDK found: the JNI host bridge is not built")
  return()
endif()

vexmo_module(vexmo_jni engine/jni PUBLIC vexmo_engine)
target_include_directories(vexmo_jni PUBLIC ${JNI_INCLUDE_DIRS})

if(NOT VEXMO_TESTS)
  return()
endif()

# The check: a real JVM with a small host activity class compiled here.
if(JAVA_HOME)
  set(_vexmo_jdk_hint "${JAVA_HOME}/bin")
elseif(DEFINED ENV{JAVA_HOME})
  set(_vexmo_jdk_hint "$ENV{JAVA_HOME}/bin")
endif()
find_program(VEXMO_JAVAC javac HINTS ${_vexmo_jdk_hint} NO_DEFAULT_PATH)
find_program(VEXMO_JAVAC javac)
if(NOT VEXMO_JAVAC)
  message(STATUS "No javac found: the JNI check is not built")
  return()
endif()

set(VEXMO_JNI_CLASS_DIR ${CMAKE_BINARY_DIR}/jni-classes)
set(VEXMO_JNI_JAVA ${CMAKE_SOURCE_DIR}/tests/jni/org/vexmo/game/AppActivity.java)
set(VEXMO_JNI_CLASS ${VEXMO_JNI_CLASS_DIR}/org/vexmo/game/AppActivity.class)
add_custom_command(
  OUTPUT ${VEXMO_JNI_CLASS}
  COMMAND ${VEXMO_JAVAC} -encoding UTF-8 -d ${VEXMO_JNI_CLASS_DIR} ${VEXMO_JNI_JAVA}
  DEPENDS ${VEXMO_JNI_JAVA}
  COMMENT "Compiling the test host activity class"
  VERBATIM)
add_custom_target(vexmo_jni_classes DEPENDS ${VEXMO_JNI_CLASS})

find_package(GTest REQUIRED)
# PluginHelper is compiled in directly: the check needs nothing else of the game.
add_executable(test_jni_host ${CMAKE_SOURCE_DIR}/tests/jni/jni_host_check.cpp
  ${CMAKE_SOURCE_DIR}/app/plugin_helper.cpp ${CMAKE_SOURCE_DIR}/app/settings.cpp)
add_dependencies(test_jni_host vexmo_jni_classes)
target_compile_options(test_jni_host PRIVATE ${VEXMO_WARNINGS})
target_compile_definitions(test_jni_host PRIVATE VEXMO_JNI_CLASS_DIR="${VEXMO_JNI_CLASS_DIR}")
target_include_directories(test_jni_host PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(test_jni_host PRIVATE vexmo_jni ${JAVA_JVM_LIBRARY} GTest::gtest)
get_filename_component(_vexmo_jvm_dir "${JAVA_JVM_LIBRARY}" DIRECTORY)
set_target_properties(test_jni_host PROPERTIES BUILD_RPATH "${_vexmo_jvm_dir}")

add_test(NAME jni_host COMMAND test_jni_host)
set_tests_properties(jni_host PROPERTIES LABELS jni)
if(VEXMO_SANITIZE)
  # The JVM handles SIGSEGV itself and never frees some of its own memory.
  set_tests_properties(jni_host PROPERTIES ENVIRONMENT "ASAN_OPTIONS=handle_segv=0:detect_leaks=0")
endif()
