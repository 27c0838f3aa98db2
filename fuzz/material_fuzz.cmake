# The material manager over arbitrary streams.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_graphics ${QELD_FUZZ_LIBS})
