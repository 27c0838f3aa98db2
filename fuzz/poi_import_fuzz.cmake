# The map generator's point-of-interest import (libosmium) and its assembly.
target_link_libraries(${FUZZ_TARGET} PRIVATE roadmapgen_poi)
set(FUZZ_SEED_LIBS roadmapgen_poi)
