# The map generator's OpenStreetMap importer (libosmium) and its assembly.
target_link_libraries(${FUZZ_TARGET} PRIVATE roadmapgen_lib)
set(FUZZ_SEED_LIBS roadmapgen_oracles)
