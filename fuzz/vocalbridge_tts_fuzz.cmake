# The text-to-speech scheduler over in-process voices.
target_link_libraries(${FUZZ_TARGET} PRIVATE vocalbridge)
