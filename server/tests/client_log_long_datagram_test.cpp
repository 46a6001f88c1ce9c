// Client-log datagrams longer than the 8192 bytes read: each is logged as
// one line of its first 8192 bytes, escaped, however long the datagram and
// wherever the cut falls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clientlog/clientlog_receiver.h"
#include "discovery/client_address.h"
#include "loopback_helpers.h"
#include "test_folders.h"

using namespace tavsrv;
using namespace tavsrv::testing_support;

namespace {

// One case: the bytes sent, plus the text expected in the log.
struct LongDatagram {
  const char* name;
  std::string sent;
  std::string logged;  // the line's text between its "[Client] " tag and "  (from ...)"
};

std::string repeat(const std::string& unit, size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// The bytes a cut or invalid sequence is logged as.
const std::string kReplacement = "\xEF\xBF\xBD";
// The bytes a newline inside the kept part is logged as.
const std::string kReturnSymbol = "\xE2\x8F\x8E";
constexpr size_t kRead = 8192;
constexpr size_t kLargestUdpPayload = 65507;

// Worked example for the line-break case: 8000 'a', then a newline, then 191 'b' fill the 8192
// bytes (kRead - 8001 = 191). In the tag case, the datagram's own 9-byte "[Client] " counts toward
// the 8192 bytes and is not repeated in the log, which leaves 8183 'c'.
std::vector<LongDatagram> cases() {
  const std::string a(kRead, 'a');
  return {
      {"one byte over", a + "b", a},
      {"9000 bytes", a + std::string(9000 - kRead, 'b'), a},
      {"the largest datagram", a + std::string(kLargestUdpPayload - kRead, 'b'), a},
      {"a newline just past the cut", a + "\nb", a},
      {"a line break before the cut", std::string(8000, 'a') + "\n" + std::string(5000, 'b'),
       std::string(8000, 'a') + kReturnSymbol + std::string(kRead - 8001, 'b')},
      {"cut inside a two-byte character", std::string(kRead - 1, 'a') + "\xC3\xA9" + "tail",
       std::string(kRead - 1, 'a') + kReplacement},
      {"cut inside a four-byte character", std::string(kRead - 2, 'a') + "\xF0\x9F\x98\x80" + "tail",
       std::string(kRead - 2, 'a') + kReplacement},
      {"two-byte characters throughout", repeat("\xC3\xA9", 5000), repeat("\xC3\xA9", kRead / 2)},
      {"invalid bytes throughout", std::string(20000, '\xFF'), repeat(kReplacement, kRead)},
      {"control characters throughout", std::string(20000, '\x1b'), repeat("\\x1b", kRead)},
      {"its own client tag", "[Client] " + std::string(20000, 'c'), std::string(kRead - 9, 'c')},
  };
}

TEST(ClientLog, DatagramsLongerThanTheReadAreLoggedAsTheirFirst8192BytesEscaped) {
  TempHome home;
  discovery::publish_client_address(net::IpAddress::v4_loopback());
  auto client = client_socket();
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    // A receiver of its own for each case: one long line overdraws the byte budget for seconds.
    auto receiver = clientlog::spawn_receiver();
    ASSERT_TRUE(receiver.listening());
    // The datagram is sent whole, even when it is as large as 65,507 bytes.
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(c.sent.data()), c.sent.size());
    const auto sent = client.send_to(bytes, loopback(protocol::kClientLogPort));
    ASSERT_TRUE(sent.ok() && *sent == c.sent.size());
    // The test waits for exactly one line, so the tail beyond the cut must not produce a second
    // line.
    ASSERT_TRUE(eventually([&] { return receiver.lines_logged() == 1; }));
    // The leading space follows whatever the log writes before the tag.
    const std::string expected = " [Client] " + c.logged + "  (from 127.0.0.1)\n";
    EXPECT_NE(home.server_log().find(expected), std::string::npos);
    receiver.stop();
  }
}

}  // namespace
