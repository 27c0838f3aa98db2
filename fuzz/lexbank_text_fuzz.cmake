# The lexicon manager's pronunciation calls over the built-in lexicons.
target_link_libraries(${FUZZ_TARGET} PRIVATE lexbank_manager)
