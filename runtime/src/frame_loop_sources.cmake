target_sources(quorvane_runtime_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/graphics/gpu_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graphics/graphics_binding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/graphics/graphics_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/projection_jitter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/input_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spaces/pose_math.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spaces/space.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session/space_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/pacing_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/submission_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/frame_pacer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/encoder_pace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/in_flight_gate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/frame_phase_stats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/end_frame_diagnostics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/relocate_meter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/view_record_history.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/stream_gate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/frame_association.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/stream_pace_counters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/display_time_estimate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/timing_percentile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/frame_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/view_location.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/frame_submission.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/layer_sources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session/frame_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session/visibility_mask_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/swapchain/staging_lease.cpp
  ${CMAKE_CURRENT_LIST_DIR}/swapchain/frame_image_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/swapchain/snapshot_mode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/swapchain/snapshot_copy_timing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/swapchain/swapchain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session/swapchain_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session/streaming_bridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session/session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/session/session_entry.cpp
)
# The GPU stand-in is one shared library for the application and the runtime.
target_link_libraries(quorvane_runtime_core PUBLIC qv_gpu ${CMAKE_DL_LIBS})
find_path(QV_GLM_INCLUDE glm/glm.hpp REQUIRED)
target_include_directories(quorvane_runtime_core SYSTEM PUBLIC ${QV_GLM_INCLUDE})
