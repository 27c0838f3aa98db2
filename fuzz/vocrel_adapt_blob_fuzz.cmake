# Utterance feature blobs of speaker adaptation: set, read back and trained on
# ten copies, on the toy acoustic model.
target_link_libraries(${FUZZ_TARGET} PRIVATE vocrel_exports testkit_speech)
