# The image readers of the OS layer; the seed writer uses the test kit's
# image writers.
target_link_libraries(${FUZZ_TARGET} PRIVATE osal_images)
set(FUZZ_SEED_LIBS testkit_images)
