# The voice package decoders (WAV and Ogg Vorbis through Tremor).
target_link_libraries(${FUZZ_TARGET} PRIVATE kj8_sound_manager formats testkit_speech)
