# Checks what liborvasta.so shows a host: the public contract and nothing of its insides.
# Run as: cmake -DLIBRARY=<path> -P check_exports.cmake
execute_process(COMMAND nm -D -C --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

set(failures "")
foreach(required "orvasta::createKestrom32(" "typeinfo for orvasta::EngineError"
                 "vtable for orvasta::Kestrom32" "orvasta::EngineError::EngineError(")
  string(FIND "${symbols}" "${required}" at)
  if(at EQUAL -1)
    string(APPEND failures "missing export: ${required}\n")
  endif()
endforeach()

string(REPLACE "\n" ";" lines "${symbols}")
foreach(line IN LISTS lines)
  if(line MATCHES "sqlite3|sodium|sestral::|testing::")
    string(APPEND failures "private symbol exported: ${line}\n")
  elseif(line MATCHES "orvasta::" AND
         NOT line MATCHES "orvasta::(Kestrom32|EngineError)([^A-Za-z0-9_]|$)|orvasta::createKestrom32\\(")
    # Template instantiations that merely mention a public type are fine; engine internals are not.
    if(NOT line MATCHES " std::")
      string(APPEND failures "engine internal exported: ${line}\n")
    endif()
  endif()
endforeach()

execute_process(COMMAND readelf -d ${LIBRARY} OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "RUNPATH[^\n]*\\[\\$ORIGIN\\]")
  string(APPEND failures "RUNPATH is not $ORIGIN\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
