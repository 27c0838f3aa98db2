# The digit recogniser's readers of outside input.
target_link_libraries(${FUZZ_TARGET} PRIVATE numvoice_adapter numvoice_recognizer testkit_speech)
set(FUZZ_SEED_LIBS numvoice_adapter numvoice_recognizer)
