# The Java side: every class under java/ is compiled into one jar, and each
# JUnit 4 class under tests/jni/ runs as a ctest test against the built native
# libraries through a real JVM.
find_package(Java 17 REQUIRED COMPONENTS Development Runtime)
include(UseJava)

# Only the JNI headers are needed (the JVM is started by the java launcher), so
# they are taken from the JDK that compiles the Java side.
get_filename_component(PHONE_JDK_BIN ${Java_JAVAC_EXECUTABLE} REALPATH)
get_filename_component(PHONE_JDK_BIN ${PHONE_JDK_BIN} DIRECTORY)
find_path(PHONE_JNI_INCLUDE jni.h PATHS ${PHONE_JDK_BIN}/../include NO_DEFAULT_PATH REQUIRED)
find_path(PHONE_JNI_MD_INCLUDE jni_md.h PATHS ${PHONE_JNI_INCLUDE}/linux NO_DEFAULT_PATH REQUIRED)
set(JNI_INCLUDE_DIRS ${PHONE_JNI_INCLUDE} ${PHONE_JNI_MD_INCLUDE})

find_file(JUNIT4_JAR NAMES junit4.jar PATHS /usr/share/java REQUIRED)
find_file(HAMCREST_JAR NAMES hamcrest-core.jar hamcrest.jar PATHS /usr/share/java REQUIRED)

# JNI headers for native code; the JVM itself is loaded by the java launcher.
add_library(jni_headers INTERFACE)
target_include_directories(jni_headers SYSTEM INTERFACE ${JNI_INCLUDE_DIRS})

set(PHONE_JNI_LIBRARY_DIR ${CMAKE_BINARY_DIR}/jni-libs)

# Put a native library where the JVM's java.library.path finds it.
function(phone_jni_library target)
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${PHONE_JNI_LIBRARY_DIR})
endfunction()

# A sanitizer build loads instrumented libraries into a JVM that is not: the
# runtimes come first (LD_PRELOAD), the JVM keeps SIGSEGV, which it uses
# itself, and no leak check runs over the JVM's own allocations at exit.
set(PHONE_JNI_ENVIRONMENT "LD_LIBRARY_PATH=${PHONE_JNI_LIBRARY_DIR}")
if(PHONE_SANITIZER MATCHES "address|undefined")
  set(runtimes "")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Clang's address runtime holds the undefined-behaviour one too.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
      OUTPUT_VARIABLE runtime_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(PHONE_SANITIZER MATCHES "address")
      list(APPEND runtimes ${runtime_dir}/libclang_rt.asan-x86_64.so)
    else()
      list(APPEND runtimes ${runtime_dir}/libclang_rt.ubsan_standalone-x86_64.so)
    endif()
  else()
    set(names "")
    if(PHONE_SANITIZER MATCHES "address")
      list(APPEND names asan)
    endif()
    if(PHONE_SANITIZER MATCHES "undefined")
      list(APPEND names ubsan)
    endif()
    foreach(name IN LISTS names)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${name}.so
        OUTPUT_VARIABLE runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
      list(APPEND runtimes ${runtime})
    endforeach()
  endif()
  foreach(runtime IN LISTS runtimes)
    if(NOT EXISTS ${runtime})
      message(FATAL_ERROR "No sanitizer runtime ${runtime} for the JNI tests")
    endif()
  endforeach()
  list(JOIN runtimes ":" preload)
  list(APPEND PHONE_JNI_ENVIRONMENT "LD_PRELOAD=${preload}"
       "ASAN_OPTIONS=handle_segv=0:detect_leaks=0")
endif()

# add_jni_test(<name> CLASS <fully.qualified.TestClass> [DEPENDS <targets>...])
# Runs the JUnit 4 class with java/ and tests/jni/ on the class path and the
# native libraries of the build on java.library.path.
function(add_jni_test name)
  cmake_parse_arguments(ARG "" "CLASS" "DEPENDS;PROPERTIES" ${ARGN})
  add_test(NAME ${name}
    COMMAND ${Java_JAVA_EXECUTABLE} -Xcheck:jni
      -Djava.library.path=${PHONE_JNI_LIBRARY_DIR}
      -Dphone.source.dir=${PROJECT_SOURCE_DIR}
      -Dphone.binary.dir=${CMAKE_BINARY_DIR}
      -cp "$<TARGET_PROPERTY:phone_java_tests,JAR_FILE>:$<TARGET_PROPERTY:phone_java,JAR_FILE>:${JUNIT4_JAR}:${HAMCREST_JAR}"
      org.junit.runner.JUnitCore ${ARG_CLASS})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${PHONE_JNI_ENVIRONMENT}" ${ARG_PROPERTIES})
endfunction()
