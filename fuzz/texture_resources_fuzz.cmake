# The texture manager over textures products: the product factory, the
# textures product's lookups and the description reader.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_texture_manager qeld_products ${QELD_FUZZ_LIBS})
