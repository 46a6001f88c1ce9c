/*
 * Measures how far a rendered head pose lies from where the motion script puts the head at the
 * moment the picture is shown. rendered_at turns a script sample into the frame metadata a server
 * would send, and yaw_deg reads the yaw back from a quaternion, so expected errors come from the
 * same script. pose_error_at compares one pose with the script at a given time. PoseErrorAtDisplay
 * takes each decoded picture's moment plus a display delay, measured from the motion origin set in
 * a SentPoseLog, and gathers statistics; pictures it cannot place are counted in without_pose. The
 * last test covers the --display-delay option.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "pose_error.h"
#include "sim_options.h"

using namespace headset_sim;

namespace {

tavsrv::protocol::FrameMetadata rendered_at(const MotionScript& motion, double t_s) {
  const HeadSample s = motion.at(t_s);
  tavsrv::protocol::FrameMetadata m;
  for (int i = 0; i < 3; ++i) m.render_position[i] = s.position[i];
  for (int i = 0; i < 4; ++i) m.render_orientation[i] = s.orientation[i];
  m.pose_record_match = 1;
  return m;
}

double yaw_deg(const MotionScript& motion, double t_s) {
  const HeadSample s = motion.at(t_s);
  // For a rotation about y alone, q = (cos θ/2, 0, sin θ/2, 0), so 2·atan2(y, w) gives θ,
  // converted here to degrees.
  return 2.0 * std::atan2(s.orientation.y, s.orientation.w) * 180.0 / M_PI;
}

}  // namespace

TEST(PoseErrorAt, MeasuresTheGapToTheScriptAtThatTime) {
  const MotionScript yaw{Motion::Yaw, 30.0f, 4.0f};
  const MotionScript circle{Motion::Circle, 30.0f, 4.0f};
  struct Case {
    const char* name;
    MotionScript motion;
    double rendered_for_s, shown_at_s;
    double angle_deg, position_mm;
  };
  const Case cases[] = {
      {"yaw on time", yaw, 1.7, 1.7, 0.0, 0.0},
      {"yaw 50 ms late", yaw, 0.25, 0.30, std::fabs(yaw_deg(yaw, 0.30) - yaw_deg(yaw, 0.25)), 0.0},
      {"yaw 50 ms early", yaw, 2.05, 2.0, std::fabs(yaw_deg(yaw, 2.05) - yaw_deg(yaw, 2.0)), 0.0},
      // A quarter of the circle's period: two radii at right angles, 0.3 m each.
      {"circle a quarter late", circle, 0.0, 1.0, 0.0, 300.0 * std::sqrt(2.0)},
  };
  for (const Case& c : cases) {
    const auto m = rendered_at(c.motion, c.rendered_for_s);
    // The angle may be off by 0.02 degrees and the position by half a millimetre.
    const PoseError e = pose_error_at(c.motion, c.shown_at_s, m.render_orientation, m.render_position);
    EXPECT_NEAR(e.angle_deg, c.angle_deg, 0.02) << c.name;
    EXPECT_NEAR(e.position_mm, c.position_mm, 0.5) << c.name;
  }
  // This makes the late case meaningful: the yaw moves more than a degree in those 50 ms, so a
  // meter that always reported zero would fail.
  EXPECT_GT(std::fabs(yaw_deg(yaw, 0.30) - yaw_deg(yaw, 0.25)), 1.0);
}

TEST(PoseErrorAtDisplay, TakesTheDecodeMomentPlusTheDisplayDelay) {
  const MotionScript yaw{Motion::Yaw, 30.0f, 4.0f};
  SentPoseLog sent;
  const auto origin = std::chrono::steady_clock::time_point(std::chrono::seconds(1000));
  sent.set_motion_origin(std::chrono::duration_cast<std::chrono::nanoseconds>(origin.time_since_epoch()).count());
  // With an 11 ms display delay, a picture decoded at origin + 500 ms is shown at 0.511 s of the
  // script.
  PoseErrorAtDisplay meter(yaw, 11.0, sent);
  // Rendered for 0.511 s of the script and decoded 11 ms before it: no error.
  meter.on_picture_decoded(rendered_at(yaw, 0.511), origin + std::chrono::milliseconds(500));
  // Rendered for 0.5 s, shown at 0.611 s.
  meter.on_picture_decoded(rendered_at(yaw, 0.5), origin + std::chrono::milliseconds(600));
  auto without = rendered_at(yaw, 0.5);
  without.pose_record_match = 0;
  // A picture whose pose record did not match goes into without_pose and stays out of the angle
  // statistics, so n is 2.
  meter.on_picture_decoded(without, origin + std::chrono::milliseconds(600));
  const PoseErrorReport r = meter.report();
  EXPECT_EQ(r.angle_deg.n, 2u);
  EXPECT_EQ(r.without_pose, 1u);
  // Sorted: the on-time picture first, then the late one.
  EXPECT_NEAR(r.angle_deg.mean * 2.0, std::fabs(yaw_deg(yaw, 0.611) - yaw_deg(yaw, 0.5)), 0.02);
  EXPECT_NEAR(r.angle_deg.max, std::fabs(yaw_deg(yaw, 0.611) - yaw_deg(yaw, 0.5)), 0.02);
  EXPECT_EQ(r.display_delay_ms, 11.0);
}

TEST(PoseErrorAtDisplay, NeedsTheMotionsOrigin) {
  const MotionScript yaw{Motion::Yaw, 30.0f, 4.0f};
  SentPoseLog sent;
  PoseErrorAtDisplay meter(yaw, 11.0, sent);
  // Without set_motion_origin, the decode moment cannot be placed on the script, so the picture is
  // counted as without pose.
  meter.on_picture_decoded(rendered_at(yaw, 0.5), std::chrono::steady_clock::now());
  EXPECT_EQ(meter.report().angle_deg.n, 0u);
  EXPECT_EQ(meter.report().without_pose, 1u);
}

TEST(SimOptions, DisplayDelay) {
  EXPECT_EQ(parse_options({}).options->display_delay_ms, 11.0);
  // Zero and fractional delays are accepted; negative values and text are refused.
  EXPECT_EQ(parse_options({"--display-delay", "0"}).options->display_delay_ms, 0.0);
  EXPECT_EQ(parse_options({"--display-delay", "22.5"}).options->display_delay_ms, 22.5);
  EXPECT_FALSE(parse_options({"--display-delay", "-1"}).options.has_value());
  EXPECT_FALSE(parse_options({"--display-delay", "x"}).options.has_value());
}
