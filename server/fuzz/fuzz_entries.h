// One entry per parser of datagrams and stream records from the headset.
// The fuzz targets call them, and so does the replay test of found inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavsrv::fuzz {

void connect(const uint8_t* data, size_t size);
void tracking(const uint8_t* data, size_t size);
// What passes the tracking value filter stays finite through sampling and prediction.
void tracking_filter(const uint8_t* data, size_t size);
void hand_packet(const uint8_t* data, size_t size);
void idr_request(const uint8_t* data, size_t size);
void capture_header(const uint8_t* data, size_t size);
void client_log(const uint8_t* data, size_t size);

// The entry for a target name ("connect", "tracking", ...), or null.
using Entry = void (*)(const uint8_t*, size_t);
Entry entry_for(std::string_view target);

}  // namespace tavsrv::fuzz
