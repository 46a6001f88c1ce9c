# The streaming bridge: StreamingServer over the tav_stream_* service.
target_sources(quorvane_runtime_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/gap_diag.cpp
  ${CMAKE_CURRENT_LIST_DIR}/depth_downsample_kernel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/depth_readback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tav_stream_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_stats_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stream_stats_reporter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streaming_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streaming_server_factory.cpp
)
target_link_libraries(quorvane_runtime_core PUBLIC qv_server qv_conv)
