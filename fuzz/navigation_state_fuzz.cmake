# The voice prompt builder: state text, prompt tables, expansion.
target_link_libraries(${FUZZ_TARGET} PRIVATE kj8_sound_manager formats testkit_app)
