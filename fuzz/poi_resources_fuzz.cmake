# The point-of-interest resources product and its address-format reader.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_resources qeld_products ${QELD_FUZZ_LIBS})
