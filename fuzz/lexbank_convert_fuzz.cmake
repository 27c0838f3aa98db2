# The lexicon manager's convert file reader and the conversion it drives.
target_link_libraries(${FUZZ_TARGET} PRIVATE lexbank_manager)
