# The texture manager's description reader over arbitrary message text.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_texture_manager ${QELD_FUZZ_LIBS})
