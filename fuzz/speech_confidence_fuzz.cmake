# The confidence model loader and its check, against the test kit's small
# acoustic model.
target_link_libraries(${FUZZ_TARGET} PRIVATE vocrel_rejection vocrel_phone testkit_speech)
