# The decoder's command table, search and queries over the test kit's small
# acoustic model.
target_link_libraries(${FUZZ_TARGET} PRIVATE vocrel_decoder testkit_speech)
