# Input: controllers, hands and gestures from the stream, the action system,
# hand tracking, haptics and simulated input.
target_sources(quorvane_runtime_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/input/input_tuning.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/hand_calibration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/hand_gestures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/controller_prediction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/dynamic_overfill.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/diag_throttle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/input_diagnostics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/controller_wire_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/tracking_receiver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/pose_age_meter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/unit_orientation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/tracking_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/tracking_history.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/pose_timing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/pose_time_scope.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/head_tracking.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/controller_tracking.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/tracked_hands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/interaction_profiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/input_controllers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input/input_components.cpp
)
# The runtime core reaches the streaming server only through its C functions.
target_link_libraries(quorvane_runtime_core PUBLIC qv_server)
target_sources(quorvane_runtime_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/actions/action_set_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/actions/action_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/actions/interaction_profile_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/actions/binding_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/actions/action_system.cpp
  ${CMAKE_CURRENT_LIST_DIR}/actions/action_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/actions/action_space.cpp
  ${CMAKE_CURRENT_LIST_DIR}/actions/haptics_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/actions/input_simulation_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/handtracking/hand_tracker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/handtracking/hand_tracking_entry.cpp
)
