# The text-to-speech voice reader, unit decoding and unit synthesis.
target_link_libraries(${FUZZ_TARGET} PRIVATE saytone_voice saytone_signal saytone_tables)
