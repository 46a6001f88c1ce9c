// Points the logs and settings folders of the process at a fresh temporary folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace tavsrv::testing_support {

class TempHome {
 public:
  TempHome() {
    // The process id keeps parallel test processes apart, and remove_all clears anything left over
    // from an earlier process with the same id.
    root_ = std::filesystem::temp_directory_path() / ("qv-server-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    // The server finds its state and config folders through these variables, and they stay set
    // after this object is destroyed.
    setenv("HOME", root_.c_str(), 1);
    setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  ~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::filesystem::path logs() const { return root_ / "state" / "quorvane" / "logs"; }
  std::filesystem::path config_file() const { return root_ / "config" / "quorvane" / "config.json"; }
  void write_config(const std::string& text) const {
    std::filesystem::create_directories(config_file().parent_path());
    std::ofstream(config_file(), std::ios::trunc) << text;
  }
  std::string server_log() const {
    // When server.log does not exist yet, the stream fails and the result is an empty string.
    std::ifstream file(logs() / "server.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  std::filesystem::path root_;
};

}  // namespace tavsrv::testing_support
