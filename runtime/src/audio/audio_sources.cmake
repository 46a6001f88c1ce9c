# In-process audio capture over the PulseAudio tap; blocks go to the
# streaming server through tav_audio_push.
target_sources(quorvane_runtime_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sample_conversion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/level_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audio_capture.cpp
)
target_link_libraries(quorvane_runtime_core PUBLIC qv_audio qv_server)
