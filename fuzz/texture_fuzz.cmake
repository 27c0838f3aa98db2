# The texture container loaders (from memory and from a stream).
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_graphics ${QELD_FUZZ_LIBS})
