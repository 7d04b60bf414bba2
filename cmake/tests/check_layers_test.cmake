# The layering check on small trees: a clean one passes, a broken one fails and names every
# fault it holds, and nothing else.
# Run as: cmake -DCHECK=<check_layers.cmake> -DFIXTURES=<tests/layers> -P check_layers_test.cmake
function(run_check tree out_result out_output)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURES}/${tree} -DLAYERS=low,high,testing "-DWHAT=the fixture"
            -DFORBID=^Q "-DFORBID_REASON=no Qt here" -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

run_check(clean result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The clean tree was refused:\n${output}")
endif()

run_check(broken result output)
if(result EQUAL 0)
  message(FATAL_ERROR "The broken tree passed")
endif()
set(expected
  "The layering of the fixture is broken"
  "low/reaches_up.cpp includes high/top.h: 'high' is above 'low'"
  "low/uses_qt.h includes <QString>: no Qt here"
  "low/qt_test.cpp includes <QtTest/QTest>: no Qt here"
  "attic/old.h: folder 'attic' is not one of the layers"
  "loose.cpp: every source belongs in a folder")
foreach(line IN LISTS expected)
  string(FIND "${output}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The broken tree's output lacks \"${line}\":\n${output}")
  endif()
endforeach()
# Test support may include from above; the fixture's testing/support.h does.
string(FIND "${output}" "testing/support.h" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "Test support was refused:\n${output}")
endif()
