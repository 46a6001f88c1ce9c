// Opens the encoder a session's request asks for. A hardware encoder
// that cannot open never fails the session: auto passes over it, and a
// named one gives way to x265 with its error in the note.
#pragma once

#include <memory>
#include <string>

#include "hevc_encoder.h"
#include "qv/video/compression_properties.h"
#include "qv/video/encoder_request.h"

namespace qv::video {

struct EncoderSelection {
  std::unique_ptr<HevcEncoder> encoder;  // null only when x265 itself refused
  VideoStatus status = VideoStatus::kOk;
  // One line: the encoder chosen and why, with the error of every encoder
  // passed over. A named encoder that could not open starts it with "ERROR".
  std::string note;
};

EncoderSelection OpenHevcEncoder(const EncoderRequest& request, const CompressionProperties& properties);

}  // namespace qv::video
