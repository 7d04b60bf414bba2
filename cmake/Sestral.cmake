# Source lists are globbed so that a new .cpp is picked up without editing the build:
# every *.cpp below a folder belongs to its library, every *_test.cpp to its test program.

function(sestral_glob_sources out)
  set(found)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(APPEND found ${files})
  endforeach()
  list(FILTER found EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER found EXCLUDE REGEX "/testing/")
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(sestral_glob_tests out)
  set(found)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS "${dir}/*_test.cpp")
    list(APPEND found ${files})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# One test program per component; every test runs with its own temporary data folder
# (see common/testing/test_main.cpp).
function(sestral_add_tests name)
  cmake_parse_arguments(T "" "" "DIRS;LIBS" ${ARGN})
  sestral_glob_tests(tests ${T_DIRS})
  if(NOT tests)
    return()
  endif()
  add_executable(${name} ${tests})
  target_link_libraries(${name} PRIVATE ${T_LIBS} sestral_testing GTest::gtest GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "SESTRAL_SHARE=${SESTRAL_BUILD_SHARE}")
endfunction()
