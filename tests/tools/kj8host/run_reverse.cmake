# Writes the town with WRITER into OUTPUT, then runs `${KJ8HOST} --reverse`
# beside Rua Augusta: the point lies a fifth along its first edge (map
# units (160, 120) from the origin), where the even range 2 to 20 gives 6;
# then command lines that must be refused.
file(REMOVE_RECURSE ${OUTPUT})
file(MAKE_DIRECTORY ${OUTPUT})
execute_process(COMMAND ${EMULATOR} ${WRITER} ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the sample writer exited with ${result}")
endif()

# 160 and 120 map units of 360 / 2^25 degrees (latitude nearly linear here).
execute_process(COMMAND ${EMULATOR} ${KJ8HOST} --reverse ${OUTPUT}/town.map 0.0012874 0.0017166
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "kj8host --reverse exited with ${result}\n${errors}")
endif()
foreach(pattern "address points: .*town\\.apt" "house number +6 \\(rua augusta" "street +rua augusta"
                "Data \\(c\\) OpenStreetMap contributors, ODbL 1.0")
  if(NOT output MATCHES "${pattern}")
    message(FATAL_ERROR "the output lacks '${pattern}'")
  endif()
endforeach()

foreach(arguments "--reverse;${OUTPUT}/town.map;north;0" "--reverse;${OUTPUT}/town.map;0;0;1")
  execute_process(COMMAND ${EMULATOR} ${KJ8HOST} ${arguments} RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(NOT result EQUAL 2)
    message(FATAL_ERROR "kj8host ${arguments} exited with ${result}, not 2")
  endif()
endforeach()
