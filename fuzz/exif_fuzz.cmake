# The EXIF reader of the place-log bridge, its JPEG section layer, and the log
# stand-in it quiets.
target_link_libraries(${FUZZ_TARGET} PRIVATE trailmarkdb_core platform_jpeg_exif platform_qjzlog)
