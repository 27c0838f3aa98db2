# Voice detection with its FixSim model and Viterbi.
target_link_libraries(${FUZZ_TARGET} PRIVATE vocrel_vdcms)
