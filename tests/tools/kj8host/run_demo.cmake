# Runs `${KJ8HOST} --demo --output ${OUTPUT}` and checks its exit code, the
# lines that show each step did its work, and the files it keeps in OUTPUT;
# then that --help answers and a wrong option is refused. EMULATOR runs it in
# cross builds (qemu-arm).
file(REMOVE_RECURSE ${OUTPUT})
execute_process(COMMAND ${EMULATOR} ${KJ8HOST} --demo --output ${OUTPUT}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}")
if(NOT errors STREQUAL "")
  message("stderr:\n${errors}")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "kj8host --demo exited with ${result}")
endif()
# The engine's log lines go to kj8host.log in OUTPUT, not to the terminal.
if(errors MATCHES "D/qeld")
  message(FATAL_ERROR "engine log lines reached standard error")
endif()
if(NOT output MATCHES "The engine's log lines \\(([0-9]+)\\) are in [^\n]*/demo_output/kj8host.log")
  message(FATAL_ERROR "the demo does not say where its log is")
endif()

set(expected_lines
  # step 1
  "  memory manager: kErrNone"
  "  data cache: kErrNone"
  # step 2: both archives valid, the points decoded through index and codebook
  "    archive \"sample\": [0-9]+ bytes, size, checksum and seal valid"
  "    property region         = \"Sample Island\""
  "    product 1: type 2 \\(\"map\"\\), version 3.4, name \"sample\""
  "    product 2: type 4 \\(\"poi\"\\), version 3.4, name \"sample_pois\", belongs to \"sample\""
  "    section   1 idx +at file offset [0-9]+"
  "    property road_count     = \"4\""
  "    road 4 \"Ferry Ramp\": level 5, form of way 2, one way, end to start, \\(1500,500\\) to \\(2000,1000\\)"
  "    expected: [0-9]+ error lines from lookups of optional sections that a product does not hold"
  "    leaf 3 box \\(1500,500\\)-\\(2000,1000\\): 4 points: food hotel food parking"
  # step 3: real replies over loopback
  "    transport listening on 127.0.0.1:[1-9][0-9]*"
  "      <- 1,S,kErrNone \"sample\",\"sample_pois\""
  "      <- 2,S,kErrNone \"hello from the client\""
  "      <- 3,S,kErrUnknownOID"
  "      <- 4,S,kErrUnknownOperation"
  "      <- 5,S,kErrSyntax"
  # step 4: the deliverable starts every part
  "  returned 1 \\(the engine is up\\)"
  "  engine start behaved as expected for this build: ok"
  # step 5
  "  OS layer released"
  "The demo's files are in [^\n]*/demo_output:"
  "kj8host demo finished: every step behaved as expected")
foreach(line IN LISTS expected_lines)
  if(NOT output MATCHES "(^|\n)${line}")
    message(FATAL_ERROR "missing line: ${line}")
  endif()
endforeach()

if(output MATCHES "UNEXPECTED")
  message(FATAL_ERROR "the demo printed error lines it does not explain")
endif()
foreach(name sample.map sample_pois.poi engine.log engine_release.log kj8host.log)
  if(NOT EXISTS ${OUTPUT}/${name})
    message(FATAL_ERROR "the demo did not keep ${name} in ${OUTPUT}")
  endif()
endforeach()

execute_process(COMMAND ${EMULATOR} ${KJ8HOST} --help
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_QUIET)
if(NOT result EQUAL 0 OR NOT output MATCHES "--output DIR")
  message(FATAL_ERROR "kj8host --help exited with ${result}:\n${output}")
endif()
execute_process(COMMAND ${EMULATOR} ${KJ8HOST} --demo --no-such-option
  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 2 OR NOT errors MATCHES "unknown option or extra argument: --no-such-option")
  message(FATAL_ERROR "a wrong option gave ${result}:\n${errors}")
endif()
