# The acoustic model manager and phone models.
target_link_libraries(${FUZZ_TARGET} PRIVATE vocrel_phone)
