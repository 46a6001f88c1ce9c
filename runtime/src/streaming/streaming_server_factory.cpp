// The production wiring of the streaming bridge: the tav_stream_* service,
// the TrackingReceiver over tav_tracking_*, and the depth read-back on the
// GPU stand-in.
#include "input/tracking_receiver.h"
#include "streaming/streaming_server.h"

namespace tavrel {

bool ReadDepthOnGpu(const GraphicsContext& context, const FrameImageSource& depth, uint32_t size,
                    StreamingServer::DepthMap* map) {
  if (!depth.HasPicture()) return false;
  // A Vulkan session has no stand-in device of its own; its snapshot
  // textures live on the process's default device.
  qv::gpu::Device* device = context.metal_device != nullptr ? context.metal_device : depth.texture->GetDevice();
  return kest::DepthReadbackU16(device, depth.texture.get(), static_cast<uint16_t>(size),
                                static_cast<uint16_t>(size), &map->bytes, &map->center, &map->pixel_format,
                                &map->diag);
}

void RegisterStreamingServerFactory() {
  SetStreamingBridgeFactory([](const GraphicsContext& context) -> std::unique_ptr<StreamingBridge> {
    return std::make_unique<StreamingServer>(
        context, MakeTavStreamService(), [] { return std::make_unique<TrackingReceiver>(); }, &ReadDepthOnGpu);
  });
}

}  // namespace tavrel
