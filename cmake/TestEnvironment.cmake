# phone_test_environment(<test> <VAR=op:value>...)
#   Adds ENVIRONMENT_MODIFICATION entries to one test that gtest_discover_tests
#   finds at build time, for options that must hold for that test only (a
#   sanitizer option, say). The entries are set by a file that ctest reads
#   after the discovered tests of the directory.
function(phone_test_environment test)
  string(MAKE_C_IDENTIFIER "${test}" id)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${id}_environment.cmake)
  file(WRITE ${file}
    "set_tests_properties([=[${test}]=] PROPERTIES ENVIRONMENT_MODIFICATION [==[${ARGN}]==])\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
