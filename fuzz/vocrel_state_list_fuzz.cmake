# Trained state lists given to the recogniser (tagged or not), read back,
# saved and loaded again, on the toy acoustic model and the test kit's lexicon.
target_link_libraries(${FUZZ_TARGET} PRIVATE vocrel_exports testkit_speech)
