/*
 * Tests the command-line parser and the scripted head and controller motion the simulator sends.
 * parse_options takes the arguments after the program name and returns either options or an empty
 * result with an error text. The parser tests check that each flag lands in its field and that
 * malformed values, missing values and unknown flags are refused. MotionScript::at gives a head
 * sample for a time; fill_controllers places both controllers relative to that sample, and
 * clear_controllers clears their flags.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "controller_script.h"
#include "motion_script.h"
#include "sim_options.h"

using namespace headset_sim;

TEST(SimOptions, ParsesEveryOption) {
  // Every flag is given in one call. --fov takes four comma-separated numbers, --capture a side
  // and a path, and --tracking-gap a start and a length.
  const auto r = parse_options({"--server", "10.0.0.5", "--duration", "2.5", "--rate", "72", "--motion", "nod",
                                "--amplitude", "10", "--period", "2", "--fov", "1.2,1.1,1.0,0.9", "--fov-right",
                                "1.1,1.2,1.0,0.9", "--ipd", "0.06", "--idr-every", "1", "--hands", "30", "--log-line",
                                "hi", "--capture", "right:/tmp/x.jpg", "--summary-json", "/tmp/s.json", "--quiet",
                                "--local-address", "127.0.0.2", "--tracking-gap", "2,4.5",
                                "--controllers"});
  ASSERT_TRUE(r.options.has_value()) << r.error;
  const auto& o = *r.options;
  EXPECT_EQ(o.server, "10.0.0.5");
  EXPECT_EQ(o.local_address, "127.0.0.2");
  // "2,4.5" means the gap starts at 2 s and lasts 4.5 s.
  EXPECT_EQ(o.tracking_gap_start_s, 2.0);
  EXPECT_EQ(o.tracking_gap_s, 4.5);
  EXPECT_EQ(o.duration_s, 2.5);
  EXPECT_EQ(o.tracking_hz, 72);
  EXPECT_EQ(o.motion.motion, Motion::Nod);
  EXPECT_EQ(o.left_fov[0], 1.2f);
  EXPECT_EQ(o.right_fov[0], 1.1f);
  // A "right" capture is stored as kind 1.
  EXPECT_EQ(o.captures.at(0).kind, 1);
  EXPECT_EQ(o.captures.at(0).path, "/tmp/x.jpg");
  EXPECT_EQ(o.log_lines.at(0), "hi");
  EXPECT_TRUE(o.quiet);
  EXPECT_TRUE(o.controllers);
  EXPECT_FALSE(parse_options({}).options->controllers);
}

TEST(SimOptions, RejectsBadValues) {
  // Each entry fails for a different reason: a zero rate, three fov values, a negative fov, an
  // unknown motion, an unknown capture side, an interface name given as an address, a gap without
  // a length, a gap of zero length, a flag with no value, and an unknown flag.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--rate", "0"},
                                                                {"--fov", "1,1,1"},
                                                                {"--fov", "1,1,1,-1"},
                                                                {"--motion", "spin"},
                                                                {"--capture", "eye:/x"},
                                                                {"--local-address", "wlan0"},
                                                                {"--tracking-gap", "2"},
                                                                {"--tracking-gap", "2,0"},
                                                                {"--duration"},
                                                                {"--bogus", "1"}})
    EXPECT_FALSE(parse_options(args).options.has_value()) << args[0];
}

TEST(MotionScript, AngularVelocityMatchesTheOrientation) {
  MotionScript yaw{Motion::Yaw, 30.0f, 4.0f};
  // The yaw angle's derivative, taken numerically, equals the reported rate.
  const double t = 0.7, h = 1e-4;
  const auto angle = [&](double at) { return 2.0 * std::atan2(yaw.at(at).orientation.y, yaw.at(at).orientation.w); };
  // This is a central difference; its error shrinks with h squared, well inside the 1e-3
  // tolerance.
  const double numeric = (angle(t + h) - angle(t - h)) / (2 * h);
  EXPECT_NEAR(yaw.at(t).angular_velocity.y, numeric, 1e-3);
  // Still motion gives the identity orientation, with w equal to 1.
  EXPECT_EQ(MotionScript{Motion::Still}.at(3.0).orientation.w, 1.0f);
}

TEST(ControllerScript, ControllersFollowTheHeadAndPressTheTrigger) {
  MotionScript yaw{Motion::Yaw, 30.0f, 4.0f};
  struct Case {
    double t;
    uint8_t trigger;
  };
  // For this 4 s script, the trigger is pressed at 0.1 s and 2.2 s and released at 1.0 s and 3.9
  // s.
  for (const Case c : {Case{0.1, 255}, Case{1.0, 0}, Case{2.2, 255}, Case{3.9, 0}}) {
    const HeadSample head = yaw.at(c.t);
    tavsrv::protocol::TrackingPacket p;
    fill_controllers(c.t, head, &p);
    for (int hand = 0; hand < 2; ++hand) {
      const auto& record = p.controllers[hand];
      // Both hands must carry flags 0x07 as a whole value.
      EXPECT_EQ(record.flags, 0x07) << c.t;
      EXPECT_EQ(record.trigger, c.trigger) << c.t;
      // Each controller takes the head's orientation, checked here on its y component.
      EXPECT_EQ(record.orientation[1], head.orientation.y);
      // Half a metre or so from the head, on its own side of it in the head's frame.
      const glm::vec3 offset(record.position[0] - head.position.x, record.position[1] - head.position.y,
                             record.position[2] - head.position.z);
      // The expected distance is sqrt(0.04 + 0.1225 + 0.09), about 0.5025 m.
      EXPECT_NEAR(glm::length(offset), std::sqrt(0.2f * 0.2f + 0.35f * 0.35f + 0.3f * 0.3f), 1e-4f);
      const glm::quat q(head.orientation.w, head.orientation.x, head.orientation.y, head.orientation.z);
      // Rotating the offset by the inverse head orientation puts it in the head's frame, where the
      // left hand sits at x = -0.2 and the right at +0.2.
      const glm::vec3 local = glm::inverse(q) * offset;
      EXPECT_NEAR(local.x, hand == 0 ? -0.2f : 0.2f, 1e-4f);
    }
  }
  tavsrv::protocol::TrackingPacket none;
  fill_controllers(0.0, yaw.at(0.0), &none);
  // Clearing after a fill must zero the flags of both records.
  clear_controllers(&none);
  EXPECT_EQ(none.controllers[0].flags, 0);
  EXPECT_EQ(none.controllers[1].flags, 0);
}
