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

# A target that checks at every build, when a source of the tree changes, that the folders of
# SOURCE_DIR stay layered as LAYERS lists them (bottom to top; see check_layers.cmake).
# FORBID is a regular expression of system headers that no file of the tree may include.
set(SESTRAL_CHECK_LAYERS ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake)
function(sestral_check_layers target)
  cmake_parse_arguments(L "" "SOURCE_DIR;WHAT;FORBID;FORBID_REASON" "LAYERS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${L_SOURCE_DIR}/*.h ${L_SOURCE_DIR}/*.cpp)
  string(REPLACE ";" "," layer_list "${L_LAYERS}")
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${L_SOURCE_DIR} -DLAYERS=${layer_list} "-DWHAT=${L_WHAT}"
            "-DFORBID=${L_FORBID}" "-DFORBID_REASON=${L_FORBID_REASON}" -DSTAMP=${stamp}
            -P ${SESTRAL_CHECK_LAYERS}
    DEPENDS ${sources} ${SESTRAL_CHECK_LAYERS}
    COMMENT "Checking the layering of ${L_WHAT}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${stamp})
endfunction()
