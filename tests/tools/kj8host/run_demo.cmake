# Runs `${KJ8HOST} --demo` and checks its exit code and the lines that show
# each step did its work. EMULATOR runs it in cross builds (qemu-arm).
execute_process(COMMAND ${EMULATOR} ${KJ8HOST} --demo
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}")
if(NOT errors STREQUAL "")
  message("stderr:\n${errors}")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "kj8host --demo exited with ${result}")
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
  "    leaf 3 box \\(1500,500\\)-\\(2000,1000\\): 4 points: food hotel food parking"
  # step 3: real replies over loopback
  "    transport listening on 127.0.0.1:[1-9][0-9]*"
  "      <- 1,S,kErrNone \"sample\",\"sample_pois\""
  "      <- 2,S,kErrNone \"hello from the client\""
  "      <- 3,S,kErrUnknownOID"
  "      <- 4,S,kErrUnknownOperation"
  "      <- 5,S,kErrSyntax"
  # step 4: the deliverable stops at the first part not built yet
  "  returned 0 \\(the start was refused\\)"
  "    Error \\[error_ck\\] at \"libqeld/qeld\":137 in QeldInternalInitialize"
  "  engine start behaved as expected for this build: ok"
  # step 5
  "  OS layer released"
  "kj8host demo finished: every step behaved as expected")
foreach(line IN LISTS expected_lines)
  if(NOT output MATCHES "(^|\n)${line}")
    message(FATAL_ERROR "missing line: ${line}")
  endif()
endforeach()
