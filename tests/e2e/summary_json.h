// Numbers from headset-sim's summary JSON, found by a path of keys.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qv_e2e {

// The number after the last key of path, each key searched after the
// previous one ({"video", "frames"} finds "frames" inside "video").
std::optional<double> NumberAt(const std::string& json, const std::vector<std::string>& path);
// The first integer after "key=" in text (log lines); nullopt when absent.
std::optional<long long> ValueAfter(const std::string& text, const std::string& key);

}  // namespace qv_e2e
