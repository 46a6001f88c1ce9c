// The production wiring of the streaming bridge: the tav_stream_* service,
// and the TrackingReceiver over tav_tracking_*. The depth read-back is not
// wired yet: depth items are counted as failures and nothing is sent.
#include "input/tracking_receiver.h"
#include "streaming/streaming_server.h"

namespace tavrel {

void RegisterStreamingServerFactory() {
  SetStreamingBridgeFactory([](const GraphicsContext& context) -> std::unique_ptr<StreamingBridge> {
    return std::make_unique<StreamingServer>(
        context, MakeTavStreamService(), [] { return std::make_unique<TrackingReceiver>(); },
        StreamingServer::DepthReader{});
  });
}

}  // namespace tavrel
