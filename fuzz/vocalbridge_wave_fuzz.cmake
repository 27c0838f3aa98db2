# The player's WAV file and raw PCM items.
target_link_libraries(${FUZZ_TARGET} PRIVATE vocalbridge)
