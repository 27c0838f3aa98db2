# Sunrise and sunset for the map view's day and night switch.
add_library(osal_sun_times STATIC ${CMAKE_CURRENT_SOURCE_DIR}/osal_sun_times.cpp)
target_link_libraries(osal_sun_times PUBLIC osal)
