# Map geometry through the tessellators, GLU, the converters, ClipLine and
# the spline.
target_link_libraries(${FUZZ_TARGET} PRIVATE qeld_glu_tessellator qeld_geometry platform_android_log)
