# Writes the sample products with WRITER into OUTPUT, then runs
# `${KJ8HOST} --poi` on them: all POIs within 2 km nearest first, one
# category alone, and command lines that must be refused.
file(REMOVE_RECURSE ${OUTPUT})
file(MAKE_DIRECTORY ${OUTPUT})
execute_process(COMMAND ${EMULATOR} ${WRITER} ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the sample writer exited with ${result}")
endif()

function(run_poi expected_count)
  execute_process(COMMAND ${EMULATOR} ${KJ8HOST} --poi ${OUTPUT}/andorra.poi ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  message("${output}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "kj8host --poi ${ARGN} exited with ${result}\n${errors}")
  endif()
  set(output "${output}" PARENT_SCOPE)
  if(NOT output MATCHES "${expected_count} nearest within 2000 m")
    message(FATAL_ERROR "expected ${expected_count} POIs")
  endif()
  if(NOT output MATCHES "Data \\(c\\) OpenStreetMap contributors, ODbL 1.0")
    message(FATAL_ERROR "the attribution is missing")
  endif()
endfunction()

# The POI 2.5 km away is outside the radius; the rest nearest first.
run_poi(4 42.5075 1.5218)
string(REGEX MATCHALL "\n +[0-9]+\\. [^\n]*" lines "${output}")
set(expected
  "1\\. cafe placa +category +12 +3[0-9]\\.[0-9] m +42\\.5075[0-9]+, 1\\.5221[0-9]+ +avinguda meritxell 7, AD500 andorra la vella"
  "2\\. restaurant la placa +category +11 +8[0-9]\\.[0-9] m"
  "3\\. farmacia +category +20 +1[56][0-9]\\.[0-9] m"
  "4\\. bar de la placa +category +12 +49[0-9]\\.[0-9] m")
list(LENGTH lines count)
if(NOT count EQUAL 4)
  message(FATAL_ERROR "expected 4 result lines, got ${count}")
endif()
foreach(index RANGE 3)
  list(GET lines ${index} line)
  list(GET expected ${index} pattern)
  if(NOT line MATCHES "${pattern}")
    message(FATAL_ERROR "line ${index}: '${line}' does not match '${pattern}'")
  endif()
endforeach()

run_poi(2 42.5075 1.5218 12)
if(output MATCHES "restaurant")
  message(FATAL_ERROR "category 12 also gave a restaurant")
endif()

foreach(arguments "42.5" "x 1.5" "42.5 1.5 -3" "42.5 1.5 7 8")
  separate_arguments(list UNIX_COMMAND "${arguments}")
  execute_process(COMMAND ${EMULATOR} ${KJ8HOST} --poi ${OUTPUT}/andorra.poi ${list}
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(NOT result EQUAL 2)
    message(FATAL_ERROR "kj8host --poi ${arguments} exited with ${result}, not 2")
  endif()
endforeach()
message("kj8host --poi: passed")
