# The speech family's string helpers.
target_link_libraries(${FUZZ_TARGET} PRIVATE speech_bsr)
