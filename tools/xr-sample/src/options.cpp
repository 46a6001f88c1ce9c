/*
 * Fills Options from the command line one flag at a time, and prints the usage text that main
 * shows when parsing fails.
 */
#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace xr_sample {

void PrintUsage(const char* program) {
  std::printf(
      "usage: %s [options]\n"
      "  --frames N     submit N frames, then request exit (default 300)\n"
      "  --seconds S    request exit after S seconds (whichever comes first)\n"
      "  --depth        also render a depth image and chain it on each projection view\n"
      "                 (enables XR_KHR_composition_layer_depth through KEST_ENABLE_DEPTH_EXT=1)\n"
      "  --size WxH     per-eye image size (default: the runtime's recommended size)\n"
      "  --check        verify the session state walk and the frame index in the pixels;\n"
      "                 exit status 1 when either is wrong\n"
      "  --quiet        print only the summary\n"
      "  --fixed-fov-seconds S\n"
      "                 for the first S seconds submit a fixed 0.8 rad field of view\n"
      "                 instead of the located one\n"
      "  --quad         also show a 512x256 panel as a quad layer 1.5 m in front of the head,\n"
      "                 tilted 20 degrees, half-transparent at its edge\n"
      "  --cylinder     the same panel as a cylinder layer (XR_KHR_composition_layer_cylinder)\n"
      "  --version      print the version and exit\n"
      "The frame index is drawn as a row of 32 black/white blocks (most significant bit\n"
      "first) in the top 32 rows of every eye image.\n",
      program);
}

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Moves i onto the value after a flag; at the end of argv it returns null, so a flag missing
    // its value fails the whole parse.
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (std::strcmp(arg, "--frames") == 0) {
      const char* value = next();
      if (value == nullptr) return false;
      // Read as base 10; the value replaces the default of 300.
      options->frames = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
    } else if (std::strcmp(arg, "--seconds") == 0) {
      const char* value = next();
      if (value == nullptr) return false;
      options->seconds = std::strtod(value, nullptr);
    } else if (std::strcmp(arg, "--size") == 0) {
      const char* value = next();
      // Both numbers are required in the form WxH, such as 1920x1080; anything else fails.
      if (value == nullptr || std::sscanf(value, "%ux%u", &options->width, &options->height) != 2) return false;
    } else if (std::strcmp(arg, "--depth") == 0) {
      options->depth = true;
    } else if (std::strcmp(arg, "--quad") == 0) {
      options->quad = true;
    } else if (std::strcmp(arg, "--cylinder") == 0) {
      options->cylinder = true;
    } else if (std::strcmp(arg, "--check") == 0) {
      options->check = true;
    } else if (std::strcmp(arg, "--version") == 0) {
      options->version = true;
    } else if (std::strcmp(arg, "--quiet") == 0) {
      options->quiet = true;
    } else if (std::strcmp(arg, "--fixed-fov-seconds") == 0) {
      const char* value = next();
      if (value == nullptr) return false;
      char* end = nullptr;
      options->fixed_fov_seconds = std::strtod(value, &end);
      // Rejects an empty number, trailing text such as "2s", and negative values.
      if (end == value || *end != '\0' || options->fixed_fov_seconds < 0.0) return false;
    } else {
      // Any unknown argument, --help included, fails the parse.
      return false;
    }
  }
  // At least one stop condition must remain; with the default of 300 frames, this fails only after
  // --frames 0 without a positive --seconds.
  return options->frames > 0 || options->seconds > 0.0;
}

}  // namespace xr_sample
