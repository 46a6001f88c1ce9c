// xr-sample: a stereo OpenXR application on the GPU stand-in. It renders a
// moving pattern with its frame index readable in the pixels, submits
// projection layers (and depth when asked) and exits through
// xrRequestExitSession after a number of frames or seconds.
#include <cstdio>

#include "options.h"
#include "quorvane_version.h"
#include "xr_app.h"

int main(int argc, char** argv) {
  xr_sample::Options options;
  if (!xr_sample::ParseOptions(argc, argv, &options)) {
    xr_sample::PrintUsage(argv[0]);
    return 2;
  }
  if (options.version) {
    std::printf("xr-sample %s\n", QUORVANE_VERSION);
    return 0;
  }
  xr_sample::XrApp app(options);
  return app.Run();
}
