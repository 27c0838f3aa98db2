# The voice-command bridge's sample-rate conversions.
target_link_libraries(${FUZZ_TARGET} PRIVATE vocalbridge)
