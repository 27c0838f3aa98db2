# Command files of the recogniser, both forms, from a file and from memory,
# on the toy acoustic model and the test kit's lexicon.
target_link_libraries(${FUZZ_TARGET} PRIVATE vocrel_exports testkit_speech)
