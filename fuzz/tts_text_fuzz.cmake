# The text-to-speech text path: legal lengths, normalisation and the whole
# step loop, with a small voice and lexicon from the test kit.
target_link_libraries(${FUZZ_TARGET} PRIVATE saytone_tts testkit_speech)
