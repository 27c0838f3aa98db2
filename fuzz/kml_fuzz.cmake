# The place-log KML importer and the log stand-in it quiets.
target_link_libraries(${FUZZ_TARGET} PRIVATE trailmarkdb_core platform_qjzlog)
