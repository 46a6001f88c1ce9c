// Hands, keyframe requests, client log lines, capture uploads, audio and
// haptics over their real ports.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "capture/capture_receiver.h"
#include "clientlog/clientlog_receiver.h"
#include "control/control_receiver.h"
#include "diag/diag_log.h"
#include "discovery/client_address.h"
#include "hands/hands_receiver.h"
#include "loopback_helpers.h"
#include "net/listen_address.h"
#include "net/tcp_socket.h"
#include "protocol/audio_packet.h"
#include "protocol/byte_io.h"
#include "protocol/capture_header.h"
#include "protocol/hand_packet.h"
#include "protocol/idr_request.h"
#include "protocol/push_records.h"
#include "tav/tav_server.h"
#include "test_folders.h"

using namespace tavsrv;
using namespace tavsrv::testing_support;
namespace fs = std::filesystem;

namespace {

// Collects a folder's entries and sorts them by path, so callers can take the oldest or newest by
// name order. The error_code overloads end the loop on failure, so a missing folder gives an empty
// list instead of throwing.
std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
  std::sort(out.begin(), out.end());
  return out;
}

// Reads the whole file in binary mode so stored upload bytes compare byte for byte. A file that
// cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Throws std::system_error when the connect fails. The 5 s receive timeout is the longest that
// closed_by_server can wait on this stream.
net::TcpStream connect_capture() {
  auto stream = net::TcpStream::connect(loopback(protocol::kCapturePort));
  if (!stream) throw std::system_error(stream.error());
  (void)stream->set_recv_timeout(std::chrono::milliseconds(5000));
  return std::move(*stream);
}

// True when the server closed the connection (end of stream or reset).
bool closed_by_server(net::TcpStream& stream) {
  uint8_t byte = 0;
  auto n = stream.read_some(std::span(&byte, 1));
  // A zero-byte read is an orderly close, and any error other than a timeout counts as a reset. A
  // timeout means the server still holds the connection open, so it gives false.
  return (n.ok() && *n == 0) || (!n.ok() && !net::is_timeout(n.error()));
}

// One upload is the encoded capture header followed by the raw payload bytes. The header's length
// field is the payload size cast to 32 bits.
std::vector<uint8_t> upload(uint8_t kind, uint64_t id, const std::string& payload) {
  const auto header = protocol::encode_capture_header({kind, id, static_cast<uint32_t>(payload.size())});
  std::vector<uint8_t> bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

// The receivers take datagrams from the stream's peer only: here the test's own address.
void make_loopback_the_peer() { discovery::publish_client_address(net::IpAddress::v4_loopback()); }

}  // namespace

TEST(Hands, TrackedThenStale) {
  make_loopback_the_peer();
  auto receiver = hands::spawn_receiver();
  ASSERT_TRUE(receiver.listening());
  auto client = client_socket();
  protocol::HandPacket packet;
  packet.hand = 1;
  packet.tracked = true;
  packet.positions[0] = {0.1f, 0.2f, 0.3f};
  auto bytes = protocol::encode_hand_packet(packet);
  auto bad = bytes;
  // Changes one byte of a copy and sends that copy first, so the intact packet has to get through
  // after it.
  bad[5] = 26;
  send(client, bad, protocol::kHandsPort);
  send(client, bytes, protocol::kHandsPort);
  // Each buffer holds 81 floats for one hand, filled by tav_hands_latest.
  float left[81], right[81];
  // Starts at 99 so that the value written by the call below is clearly seen.
  uint32_t mask = 99;
  ASSERT_TRUE(eventually([&] { return tav_hands_latest(left, right, &mask); }));
  // Mask 2 is bit 1, the hand numbered 1 in the packet. right[2] is the third float, the z of the
  // first position.
  EXPECT_EQ(mask, 2u);
  EXPECT_EQ(right[2], 0.3f);
  const auto snapshot = hands::latest(1);
  // The snapshot still counts as tracked 250 ms after receipt and no longer at 251 ms, which pins
  // the staleness edge to the millisecond.
  EXPECT_TRUE(hands::latest_at(1, snapshot.received + std::chrono::milliseconds(250)).tracked);
  EXPECT_FALSE(hands::latest_at(1, snapshot.received + std::chrono::milliseconds(251)).tracked);
  // Moves the live clock past that 250 ms edge, so the C call below sees a stale hand.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  right[2] = 0;
  // Null is accepted for the left buffer. Once the hand is stale the call returns false and clears
  // the mask, yet the check below shows the positions are still written.
  EXPECT_FALSE(tav_hands_latest(nullptr, right, &mask));
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(right[2], 0.3f);  // positions are still copied
}

TEST(Control, ValidRequestSetsTheFlagOnce) {
  make_loopback_the_peer();
  auto receiver = control::spawn_receiver();
  ASSERT_TRUE(receiver.listening());
  auto client = client_socket();
  auto request = protocol::encode_idr_request();
  // A request cut to 7 bytes must not set the flag.
  send(client, std::span(request.data(), 7), protocol::kControlPort);
  auto wrong_type = request;
  // A full-length request with one byte altered must not set the flag either.
  wrong_type[6] = 4;
  send(client, wrong_type, protocol::kControlPort);
  // Gives the receiver time to handle both rejected datagrams before checking that the flag stayed
  // clear.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(receiver.take_idr_request());
  // With this byte set, the next send is the request that the following checks expect to be
  // accepted.
  request[7] = 0x03;
  send(client, request, protocol::kControlPort);
  // take_idr_request consumes the flag. The first call after the valid request returns true and
  // the next returns false, so one datagram yields one request.
  ASSERT_TRUE(eventually([&] { return receiver.take_idr_request(); }));
  EXPECT_FALSE(receiver.take_idr_request());
}

TEST(ClientLog, LinesLandInTheServerLog) {
  make_loopback_the_peer();
  // Created before the receiver, so the receiver's own listening line goes into the temporary
  // server log read below.
  TempHome home;
  auto receiver = clientlog::spawn_receiver();
  ASSERT_TRUE(receiver.listening());
  auto client = client_socket();
  const std::string plain = "hello\r\n";
  const std::string tagged = "[Client] a\nb\n";
  const std::string empty = "\r\n";
  // Three datagrams go out, but the one holding only CR LF gives no line, so two lines are
  // expected.
  for (const auto* text : {&plain, &empty, &tagged})
    send(client, std::span(reinterpret_cast<const uint8_t*>(text->data()), text->size()), protocol::kClientLogPort);
  ASSERT_TRUE(eventually([&] { return receiver.lines_logged() == 2; }));
  const std::string log = home.server_log();
  // The trailing CR LF is stripped, and each line gets the sender's address appended after two
  // spaces.
  EXPECT_NE(log.find(" [Client] hello  (from 127.0.0.1)\n"), std::string::npos);
  // A line that calls itself a client line still names its sender.
  EXPECT_NE(log.find(" [Client] a\xE2\x8F\x8E" "b  (from 127.0.0.1)\n"), std::string::npos);
  // The receiver's startup line names the wildcard address and port 9950.
  EXPECT_NE(log.find("kest-D102-clientlog: listening on 0.0.0.0:9950"), std::string::npos);
}

TEST(ClientLog, ControlCharactersAreShownEscapedAndUtf8IsKept) {
  TempHome home;
  make_loopback_the_peer();
  auto receiver = clientlog::spawn_receiver();
  ASSERT_TRUE(receiver.listening());
  auto client = client_socket();
  // The embedded NUL is added with std::string(1, '\0') because inside a literal it would end the
  // C string. The text mixes terminal escape sequences, a bell, multi-byte UTF-8 and a byte that
  // is not valid UTF-8.
  const std::string text = "red \x1b[31mALERT\x1b[0m bell\x07 nul" + std::string(1, '\0') +
                           " gr\xC3\xBC\xC3\x9F \xE2\x80\xAE" "evil \xC2\x9B \xF0\x9F\x98\x80 \xFF\r\n";
  send(client, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), protocol::kClientLogPort);
  ASSERT_TRUE(eventually([&] { return receiver.lines_logged() == 1; }));
  const std::string log = home.server_log();
  EXPECT_NE(log.find(" [Client] red \\x1b[31mALERT\\x1b[0m bell\\x07 nul\\x00 gr\xC3\xBC\xC3\x9F \\u202eevil \\u009b "
                     "\xF0\x9F\x98\x80 \xEF\xBF\xBD  (from 127.0.0.1)\n"),
            std::string::npos)
      << log;
  // No byte below 0x20 other than the newline may reach the log, so a client line can neither
  // carry terminal control sequences nor split into extra lines.
  for (const char c : log) EXPECT_FALSE(c != '\n' && static_cast<unsigned char>(c) < 0x20) << "raw control character";
}

TEST(ClientLog, BytesPerSecondAreLimitedAndOnlyThePeerIsHeard) {
  TempHome home;
  make_loopback_the_peer();
  auto receiver = clientlog::spawn_receiver();
  ASSERT_TRUE(receiver.listening());
  auto stranger = client_socket(0, "127.0.0.3");
  const std::string foreign = "not from the headset";
  send(stranger, std::span(reinterpret_cast<const uint8_t*>(foreign.data()), foreign.size()), protocol::kClientLogPort);
  auto client = client_socket();
  // 8192 bytes of 0xFF each: 24 KiB of replacement characters per line.
  const std::vector<uint8_t> junk(8192, 0xFF);
  // Twenty such datagrams far exceed the 4096 bytes/s budget, so after the first line the rest are
  // dropped and reported in one summary line.
  for (int i = 0; i < 20; ++i) send(client, junk, protocol::kClientLogPort);
  ASSERT_TRUE(eventually([&] {
    return home.server_log().find("lines dropped by the 9950 byte limit (4096 bytes/s)") != std::string::npos;
  }));
  EXPECT_EQ(receiver.lines_logged(), 1u) << "one line may overdraw the budget; it is paid back over five seconds";
  const std::string log = home.server_log();
  EXPECT_EQ(log.find(foreign), std::string::npos);
  EXPECT_NE(log.find("kest-D102-clientlog: dropped a datagram from 127.0.0.3:"), std::string::npos) << log.substr(0, 2000);
  // Twenty 24 KiB lines written out would come to about 480 KiB, so staying under 100,000 bytes
  // shows they were dropped.
  EXPECT_LT(log.size(), 100'000u);
}

TEST(Capture, StoresUploadsAndClosesOnlyBadConnections) {
  make_loopback_the_peer();
  TempHome home;
  auto receiver = capture::spawn_receiver();
  ASSERT_TRUE(receiver.listening());
  const fs::path folder = home.logs() / "captures";

  // Two records on one connection.
  {
    auto good = connect_capture();
    // A lower bound for the millisecond time stamp that starts each stored file name.
    const auto t_before = diag::wall_clock_ms();
    ASSERT_TRUE(good.write_all(upload(1, 42, "right eye bytes")).ok());
    ASSERT_TRUE(good.write_all(upload(7, 1234567, "x")).ok());
    ASSERT_TRUE(eventually([&] { return receiver.received() == 2; }));
    auto files = files_in(folder);
    ASSERT_EQ(files.size(), 2u);
    std::optional<fs::path> eye, unknown;
    // Sorts the two files into eye or unknown by whether the name contains eyeR.
    for (const auto& f : files) (f.filename().string().find("eyeR") != std::string::npos ? eye : unknown) = f;
    ASSERT_TRUE(eye && unknown);
    const std::string eye_name = eye->filename().string();
    // Kind 1 gives eyeR.jpg with the id padded to six digits. Kind 7 gives unknown.bin, and
    // 1234567 is longer than six digits, so it is written in full.
    EXPECT_TRUE(eye_name.ends_with("_000042_eyeR.jpg")) << eye_name;
    EXPECT_GE(std::stoll(eye_name.substr(0, eye_name.find('_'))), t_before);
    EXPECT_TRUE(unknown->filename().string().ends_with("_1234567_unknown.bin"));
    EXPECT_EQ(read_file(*eye), "right eye bytes");
  }  // the client hangs up; the receiver goes back to accepting

  // Bad magic, oversize length and a payload cut short: each closes its own
  // connection and leaves no file behind; the listener keeps accepting.
  auto bad_magic = connect_capture();
  auto bytes = upload(0, 1, "abc");
  // Overwrites the first header byte so that the magic no longer matches.
  bytes[0] = 'Q';
  ASSERT_TRUE(bad_magic.write_all(bytes).ok());
  EXPECT_TRUE(closed_by_server(bad_magic));

  auto oversize = connect_capture();
  // Announces 8388609 bytes, one more than 8 MiB. The server must close the connection on the
  // header alone, before any payload arrives.
  ASSERT_TRUE(oversize.write_all(protocol::encode_capture_header({2, 3, 8388609})).ok());
  EXPECT_TRUE(closed_by_server(oversize));

  {
    auto cut = connect_capture();
    auto partial = upload(2, 5, std::string(1000, 'd'));
    // Keeps the 20-byte header and 500 of the announced 1000 payload bytes. Shutting down the
    // write side then ends the stream in the middle of the payload.
    partial.resize(20 + 500);
    ASSERT_TRUE(cut.write_all(partial).ok());
    cut.shutdown_write();
    EXPECT_TRUE(closed_by_server(cut));
  }

  // A good upload on a fresh connection after three rejected ones shows that the listener kept
  // accepting.
  auto again = connect_capture();
  ASSERT_TRUE(again.write_all(upload(0, 9, "left")).ok());
  ASSERT_TRUE(eventually([&] { return receiver.received() == 3; }));
  const auto files = files_in(folder);
  // Three files are the two earlier ones plus this one. The cut-short upload left neither a .part
  // file nor a depth file.
  ASSERT_EQ(files.size(), 3u);
  for (const auto& f : files) {
    EXPECT_EQ(f.filename().string().find(".part"), std::string::npos);
    EXPECT_EQ(f.filename().string().find("depth"), std::string::npos);
  }
  // Stops the receiver before TempHome removes the folder it writes into.
  receiver.stop();
}

TEST(Capture, OnlyThePeerUploadsAndATricklingUploadNeitherBlocksNorLastsBeyondItsDeadline) {
  TempHome home;
  make_loopback_the_peer();
  capture::CaptureLimits limits;
  // Shortens the whole-upload deadline to 1.5 s so the trickle below is ended within the test.
  limits.upload_deadline = std::chrono::milliseconds(1500);
  auto receiver = capture::spawn_receiver_on(protocol::kCapturePort, limits);
  ASSERT_TRUE(receiver.listening());

  auto stranger = net::TcpStream::connect(loopback(protocol::kCapturePort), net::IpAddress::parse("127.0.0.3"));
  ASSERT_TRUE(stranger.ok());
  (void)stranger->set_recv_timeout(std::chrono::milliseconds(5000));
  (void)stranger->write_all(upload(0, 1, "from a stranger"));
  EXPECT_TRUE(closed_by_server(*stranger));

  // The peer's own slow upload: one byte every 100 ms keeps the read
  // timeout from ever firing, only the deadline ends it.
  auto slow = connect_capture();
  // Announces 1000 payload bytes, but the trickle sends at most 50, so only the deadline or a
  // close can end this upload.
  ASSERT_TRUE(slow.write_all(protocol::encode_capture_header({0, 2, 1000})).ok());
  std::atomic<bool> trickling = true;
  std::thread trickle([&] {
    const uint8_t byte = 1;
    // The loop stops when the main thread clears trickling, and a failed write means the server
    // closed the connection, so the thread returns early.
    for (int i = 0; i < 50 && trickling.load(); ++i) {
      if (!slow.write_all(std::span(&byte, 1)).ok()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  auto quick = connect_capture();
  ASSERT_TRUE(quick.write_all(upload(1, 3, "lands at once")).ok());
  // The quick upload on a second connection is stored while the slow one is still open, which
  // shows uploads are served side by side.
  EXPECT_TRUE(eventually([&] { return receiver.received() == 1; })) << "the stalled upload blocks nothing";
  // The 5 s receive timeout leaves room for the 1.5 s deadline to close the slow upload.
  EXPECT_TRUE(closed_by_server(slow));
  // The thread writes through a reference to slow, so it is stopped and joined before slow can go
  // out of scope.
  trickling = false;
  trickle.join();
  // Still only one: the trickled upload was never stored.
  EXPECT_EQ(receiver.received(), 1u);
  const std::string log = home.server_log();
  EXPECT_NE(log.find("kest-D103-capture: upload from 127.0.0.1 not done within 1.5 s"), std::string::npos) << log;
  EXPECT_NE(log.find("kest-D103-capture: dropped a connection from 127.0.0.3"), std::string::npos) << log;
  EXPECT_NE(log.find("frames land in " + (home.logs() / "captures").string() + "/"), std::string::npos) << log;
  const auto files = files_in(home.logs() / "captures");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].filename().string().ends_with("_000003_eyeR.jpg"));
}

// Connections from the peer's own address that say nothing cannot hold the
// slots: each is closed when no whole header came within the first-header
// deadline, and with every slot taken the one idle the longest gives way.
TEST(Capture, SilentConnectionsNeitherHoldTheSlotsNorLastBeyondTheFirstHeaderDeadline) {
  TempHome home;
  make_loopback_the_peer();
  struct Case {
    const char* name;
    std::chrono::milliseconds first_header_deadline;
    bool silent_ones_closed;  // within 5 s
  };
  // The long deadline is the control case, where the silent connections must stay open. With the
  // default deadline they must be closed.
  const Case cases[] = {{"a long first-header deadline", std::chrono::milliseconds(60'000), false},
                        {"the standard first-header deadline", capture::CaptureLimits{}.first_header_deadline, true}};
  for (const Case& c : cases) {
    capture::CaptureLimits limits;
    limits.first_header_deadline = c.first_header_deadline;
    auto receiver = capture::spawn_receiver_on(protocol::kCapturePort, limits);
    ASSERT_TRUE(receiver.listening()) << c.name;
    std::vector<net::TcpStream> silent;
    // Fills every connection slot with connections that send nothing.
    for (size_t i = 0; i < limits.max_connections; ++i) silent.push_back(connect_capture());
    // Gives the receiver time to accept them all, so the real connection finds no free slot.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // all accepted
    auto real = connect_capture();
    ASSERT_TRUE(real.write_all(upload(0, 77, "the real one")).ok()) << c.name;
    // The real upload can only be served after an idle connection gives way.
    EXPECT_TRUE(eventually([&] { return receiver.received() == 1; })) << c.name;
    // The oldest silent one made room; the other three wait for their deadline.
    EXPECT_TRUE(closed_by_server(silent.front())) << c.name;
    const auto started = std::chrono::steady_clock::now();
    for (size_t i = 1; i < silent.size(); ++i) {
      (void)silent[i].set_recv_timeout(std::chrono::milliseconds(c.silent_ones_closed ? 5000 : 1000));
      const bool closed = closed_by_server(silent[i]);
      EXPECT_EQ(closed, c.silent_ones_closed) << c.name << " connection " << i;
    }
    if (c.silent_ones_closed)
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4)) << c.name;
    // Frees the capture port for the next case's receiver.
    receiver.stop();
  }
  EXPECT_NE(home.server_log().find("kest-D103-capture: no whole header from 127.0.0.1 within 2 s"), std::string::npos)
      << home.server_log();
}

TEST(Capture, PruningKeepsTheNewest150) {
  TempHome home;
  const fs::path folder = home.logs() / "prune";
  fs::create_directories(folder);
  // Names start with 1000 to 1150, so name order is age order, and keeping 150 removes only 1000.
  for (int i = 0; i < 151; ++i) std::ofstream(folder / (std::to_string(1000 + i) + "_000001_eyeL.jpg")) << i;
  capture::prune_folder(folder, 150);
  auto files = files_in(folder);
  ASSERT_EQ(files.size(), 150u);
  EXPECT_EQ(files.front().filename().string(), "1001_000001_eyeL.jpg");
  // The byte quota: 1000 bytes kept of files of 100 bytes, the newest ones;
  // a file being written is not touched.
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (int i = 0; i < 20; ++i)
    std::ofstream(folder / (std::to_string(2000 + i) + "_000001_eyeL.jpg")) << std::string(100, 'x');
  // The leading dot makes this .part file sort first. At 5000 bytes it alone exceeds the quota,
  // yet pruning must leave it alone.
  std::ofstream(folder / ".1500_000001_eyeR.jpg.part") << std::string(5000, 'p');
  capture::prune_folder(folder, 150, 1000);
  files = files_in(folder);
  // The ten newest 100-byte files, 2010 to 2019, fill the 1000-byte quota exactly, and the .part
  // file makes eleven.
  ASSERT_EQ(files.size(), 11u);
  EXPECT_EQ(files.front().filename().string(), ".1500_000001_eyeR.jpg.part");
  EXPECT_EQ(files[1].filename().string(), "2010_000001_eyeL.jpg");
  // One capture larger than the quota is still kept: the newest always stays.
  capture::prune_folder(folder, 150, 10);
  files = files_in(folder);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files.back().filename().string(), "2019_000001_eyeL.jpg");
  // The name is the millisecond time, the id padded to six digits and a suffix chosen by kind.
  EXPECT_EQ(capture::capture_file_name(1700000000123, {1, 42, 1}), "1700000000123_000042_eyeR.jpg");
  EXPECT_EQ(capture::capture_file_name(5, {2, 0, 1}), "5_000000_depth.png");
}

TEST(ListenAddress, ReceiversBindToTheConfiguredAddressOnly) {
  make_loopback_the_peer();
  setenv("KEST_LISTEN_ADDRESS", " 127.0.0.2 ", 1);
  auto receiver = control::spawn_receiver();
  unsetenv("KEST_LISTEN_ADDRESS");
  ASSERT_TRUE(receiver.listening());
  auto client = client_socket();
  const auto request = protocol::encode_idr_request();
  send(client, request, protocol::kControlPort);  // 127.0.0.1: nobody listens there
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(receiver.take_idr_request());
  const net::SocketAddress bound(*net::IpAddress::parse("127.0.0.2"), protocol::kControlPort);
  // Sends again on every poll, since a UDP datagram can be lost. Any one that arrives sets the
  // flag.
  ASSERT_TRUE(eventually([&] {
    (void)client.send_to(request, bound);
    return receiver.take_idr_request();
  }));

  setenv("KEST_LISTEN_ADDRESS", "wlan0", 1);
  testing::internal::CaptureStderr();
  // A value that is not an IP address falls back to the wildcard address and writes a warning to
  // stderr.
  EXPECT_EQ(net::listen_address(), net::IpAddress::v4_any());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[Server] listen_address wlan0 is not an IP address"),
            std::string::npos);
  setenv("KEST_LISTEN_ADDRESS", "", 1);
  // An empty value also falls back to the wildcard address.
  EXPECT_EQ(net::listen_address(), net::IpAddress::v4_any());
  unsetenv("KEST_LISTEN_ADDRESS");
}

TEST(Audio, BlockIsCutIntoPacketsOf240Frames) {
  discovery::clear_client_address();
  std::vector<int16_t> samples(2000);
  // Sample i holds the value i, so the first sample of each packet shows where that packet starts
  // in the block.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i);
  // With no client address published, the push sends nothing and returns 0.
  EXPECT_EQ(tav_audio_push(samples.data(), 1000, 48000, 2), 0);  // no client yet

  auto listener = client_socket(protocol::kAudioPort);
  discovery::publish_client_address(*net::IpAddress::parse("127.0.0.1"));
  // Null samples, zero frames and zero channels each return 0 once a client is known.
  EXPECT_EQ(tav_audio_push(nullptr, 1000, 48000, 2), 0);
  EXPECT_EQ(tav_audio_push(samples.data(), 0, 48000, 2), 0);
  EXPECT_EQ(tav_audio_push(samples.data(), 1000, 48000, 0), 0);
  // One frame of 1000 channels is too large for a single datagram, so the push is refused.
  EXPECT_EQ(tav_audio_push(samples.data(), 1, 48000, 1000), 0);  // would not fit a datagram
  ASSERT_EQ(tav_audio_push(samples.data(), 1000, 48000, 2), 1);
  // 1000 frames split as 4 × 240 + 40.
  const uint16_t expected_frames[] = {240, 240, 240, 240, 40};
  std::optional<uint16_t> first_sequence;
  size_t sample_index = 0;
  for (size_t k = 0; k < 5; ++k) {
    const auto datagram = receive(listener);
    ASSERT_TRUE(datagram.has_value());
    const auto packet = protocol::parse_audio_packet(*datagram);
    ASSERT_TRUE(packet.has_value());
    if (!first_sequence) first_sequence = packet->header.sequence;
    // Sequences rise by one per packet, computed in 16 bits so a wrap still compares equal.
    EXPECT_EQ(packet->header.sequence, uint16_t(*first_sequence + k));
    EXPECT_EQ(packet->header.frames, expected_frames[k]);
    EXPECT_EQ(packet->header.channels, 2);
    EXPECT_EQ(packet->header.sample_rate, 48000u);
    // Frames are interleaved stereo, so the fifth packet starts at sample 4 × 240 × 2 = 1920.
    EXPECT_EQ(protocol::load_at<int16_t>(packet->sample_bytes.data(), 0), int16_t(sample_index));
    sample_index += size_t{packet->header.frames} * 2;
  }
  EXPECT_EQ(*first_sequence, 0);  // the socket was created by this push
}

TEST(Haptics, CommandIsClampedAndSentToThePushPort) {
  discovery::clear_client_address();
  // Without a published client address, the command is not sent.
  EXPECT_FALSE(tav_haptics(0, 0.5f, 20.0f, 100.0f));
  auto listener = client_socket(protocol::kPushPort);
  discovery::publish_client_address(*net::IpAddress::parse("127.0.0.1"));
  // Amplitude 1.7 is clamped to 1.0 and the negative duration to 0. 160 Hz passes unchanged, as
  // the checks below show.
  ASSERT_TRUE(tav_haptics(1, 1.7f, -5.0f, 160.0f));
  const auto datagram = receive(listener);
  ASSERT_TRUE(datagram.has_value());
  const auto command = protocol::parse_haptic_command(*datagram);
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(command->hand, 1);
  EXPECT_EQ(command->amplitude, 1.0f);
  EXPECT_EQ(command->duration_ms, 0.0f);
  EXPECT_EQ(command->frequency_hz, 160.0f);
}
