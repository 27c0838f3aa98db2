# The voice-command prompt file reader and its Speex decoding.
target_link_libraries(${FUZZ_TARGET} PRIVATE vocalbridge)
set(FUZZ_SEED_LIBS vocalbridge)
