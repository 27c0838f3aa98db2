# Phone models with the test kit's writer for the model the files go into.
target_link_libraries(${FUZZ_TARGET} PRIVATE vocrel_phone testkit_speech)
