# The vector-graphics model and the raster target that draws it.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_raster platform_android_log)
set(FUZZ_SEED_LIBS qeld_geometry)
