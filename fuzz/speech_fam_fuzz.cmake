# The "FAM" state pool and model.
target_link_libraries(${FUZZ_TARGET} PRIVATE vocrel_model)
