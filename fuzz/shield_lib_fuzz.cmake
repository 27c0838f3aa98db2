# The road-shield library: its product file, reader and the vector graphics.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_resources qeld_geometry qeld_products ${QELD_FUZZ_LIBS})
