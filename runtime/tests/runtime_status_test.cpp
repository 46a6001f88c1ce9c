/*
 * Tests RuntimeStatus, which keeps a status snapshot in memory and writes it as a JSON document to
 * the path Config gives. The format tests call the static helpers directly. The file tests drive
 * the setters, SetStreaming and SetIdle, then read the file back. They check that each write shows
 * up whole, because it goes to a per-process temporary file that is then renamed over the target,
 * and that a failed write leaves both the old file and the in-memory state untouched.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config/config.h"
#include "config/runtime_status.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The device type comes from the client name. For example "Meta Quest 3" gives quest, "web viewer"
// gives simulator and "something" gives unknown, while an empty name gives an empty type, not
// unknown.
TEST(RuntimeStatusFormat, DeviceTypeTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"Quorvane client", "vision_pro"}, {"Meta Quest 3", "quest"},  {"PICO 4", "pico"},
      {"Apple Vision", "vision_pro"},    {"Headset Simulator", "simulator"}, {"web viewer", "simulator"},
      {"something", "unknown"},          {"", ""},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(RuntimeStatus::DeviceTypeForClient(name), type) << name;
}

TEST(RuntimeStatusFormat, EscapesStrings) {
  EXPECT_EQ(RuntimeStatus::EscapeJsonString("a\"b\\c"), "a\\\"b\\\\c");
  EXPECT_EQ(RuntimeStatus::EscapeJsonString("\b\t\n\f\r"), "\\b\\t\\n\\f\\r");
  EXPECT_EQ(RuntimeStatus::EscapeJsonString(std::string("\x01\x1f", 2)), "\\u0001\\u001f");
  EXPECT_EQ(RuntimeStatus::EscapeJsonString("Grüße"), "Grüße");
}

TEST(RuntimeStatusFormat, DocumentMembersInOrder) {
  RuntimeStatus::Snapshot status;
  status.state = "streaming";
  status.transport = "udp";
  status.client_name = "Quorvane client";
  status.client_ip = "127.0.0.1";
  status.application_name = "App \"One\"";
  status.encoder = "libavcodec-x265";
  // The members come in a fixed order with a two-space indent. device_type is derived from
  // client_name, the process id and timestamp are bare numbers, the last member has no comma, and
  // the document ends with a newline.
  EXPECT_EQ(RuntimeStatus::Document(status, 42, 1700000000123),
            "{\n"
            "  \"state\": \"streaming\",\n"
            "  \"transport\": \"udp\",\n"
            "  \"device_type\": \"vision_pro\",\n"
            "  \"client_name\": \"Quorvane client\",\n"
            "  \"client_ip\": \"127.0.0.1\",\n"
            "  \"application_name\": \"App \\\"One\\\"\",\n"
            "  \"encoder\": \"libavcodec-x265\",\n"
            "  \"process_id\": 42,\n"
            "  \"updated_at_unix_ms\": 1700000000123\n"
            "}\n");
}

class RuntimeStatusFile : public ::testing::Test {
 protected:
  // The path comes from Config::Get(), so these tests share the process-wide configuration and
  // status snapshot.
  fs::path StatusPath() const { return Config::Get().StatusFilePath(); }
};

// The client address and application name survive SetStreaming and SetIdle. SetIdle blanks the
// transport and client name but keeps the application name, and no temporary file is left next to
// the status file.
TEST_F(RuntimeStatusFile, TransitionsRewriteTheFile) {
  RuntimeStatus::SetClientIp("10.0.0.7");
  RuntimeStatus::SetApplicationName("My \"VR\" App");
  std::string text = ReadAll(StatusPath());
  EXPECT_NE(text.find("\"state\": \"idle\""), std::string::npos);
  EXPECT_NE(text.find("\"application_name\": \"My \\\"VR\\\" App\""), std::string::npos);
  EXPECT_NE(text.find("\"client_ip\": \"10.0.0.7\""), std::string::npos) << "the address survives";
  EXPECT_NE(text.find("\"process_id\": " + std::to_string(getpid()) + ","), std::string::npos);

  RuntimeStatus::SetStreaming("udp", "Line\nBreak Vision");
  text = ReadAll(StatusPath());
  EXPECT_NE(text.find("\"state\": \"streaming\""), std::string::npos);
  EXPECT_NE(text.find("\"client_name\": \"Line\\nBreak Vision\""), std::string::npos);
  EXPECT_NE(text.find("\"device_type\": \"vision_pro\""), std::string::npos);

  RuntimeStatus::SetIdle();
  text = ReadAll(StatusPath());
  EXPECT_NE(text.find("\"transport\": \"\""), std::string::npos);
  EXPECT_NE(text.find("\"client_name\": \"\""), std::string::npos);
  EXPECT_NE(text.find("\"application_name\": \"My"), std::string::npos);

  RuntimeStatus::ClearApplicationName();
  text = ReadAll(StatusPath());
  EXPECT_NE(text.find("\"application_name\": \"\""), std::string::npos);
  EXPECT_FALSE(fs::exists(RuntimeStatus::TemporaryPathFor(StatusPath().string())));
}

// SetEncoder writes only when the value changes; removing the file first proves that the repeated
// call wrote nothing. SetIdle keeps the last encoder.
TEST_F(RuntimeStatusFile, TheEncoderIsWrittenWhenItChangesOnly) {
  RuntimeStatus::SetEncoder("vaapi");
  EXPECT_NE(ReadAll(StatusPath()).find("\"encoder\": \"vaapi\","), std::string::npos);
  fs::remove(StatusPath());
  RuntimeStatus::SetEncoder("vaapi");
  EXPECT_FALSE(fs::exists(StatusPath())) << "the same encoder again rewrites nothing";
  RuntimeStatus::SetEncoder("x265");
  EXPECT_NE(ReadAll(StatusPath()).find("\"encoder\": \"x265\","), std::string::npos);
  RuntimeStatus::SetIdle();
  EXPECT_NE(ReadAll(StatusPath()).find("\"encoder\": \"x265\","), std::string::npos) << "the last one opened";
}

TEST_F(RuntimeStatusFile, ReplacementIsAtomic) {
  // A reader holding the old file keeps reading the old complete content:
  // the new file arrives by rename, never by rewriting in place.
  RuntimeStatus::SetApplicationName("first");
  // The stream opened here stays attached to the first file even after the rename puts a new one
  // at the path.
  std::ifstream old_reader(StatusPath());
  ASSERT_TRUE(old_reader.good());
  RuntimeStatus::SetApplicationName("second");
  std::string old_text((std::istreambuf_iterator<char>(old_reader)), std::istreambuf_iterator<char>());
  EXPECT_NE(old_text.find("\"application_name\": \"first\""), std::string::npos);
  EXPECT_NE(ReadAll(StatusPath()).find("\"application_name\": \"second\""), std::string::npos);
}

TEST_F(RuntimeStatusFile, FailedTemporaryWriteNeverReplacesTheFile) {
  fs::path dir = fs::path(QV_TEST_HOME) / "status-atomic";
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::path target = dir / "runtime_status.json";
  std::ofstream(target) << "previous";
  // The temporary path is a folder, so it cannot be written.
  const fs::path temporary = RuntimeStatus::TemporaryPathFor(target.string());
  // The temporary name is the target name followed by "." plus the process id plus ".tmp", so two
  // processes never write the same temporary file.
  EXPECT_EQ(temporary.filename().string(), "runtime_status.json." + std::to_string(getpid()) + ".tmp");
  fs::create_directories(temporary);
  // The write fails before any rename, so the target still holds "previous"; once the folder is
  // removed, the same call succeeds.
  EXPECT_FALSE(RuntimeStatus::WriteFileAtomically(target.string(), "new"));
  EXPECT_EQ(ReadAll(target), "previous");
  fs::remove_all(temporary);
  EXPECT_TRUE(RuntimeStatus::WriteFileAtomically(target.string(), "new"));
  EXPECT_EQ(ReadAll(target), "new");
}

// Two forked children each write their own document 200 times while the parent keeps reading.
// Every read must equal one whole document, and no temporary file may remain once both children
// have finished.
TEST_F(RuntimeStatusFile, TwoProcessesWritingNeverPublishAPartialFile) {
  fs::path dir = fs::path(QV_TEST_HOME) / "status-two-processes";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string target = (dir / "runtime_status.json").string();
  // Large documents widen the window in which a shared temporary file would
  // be renamed while the other process is still writing it.
  const std::string documents[2] = {std::string(256 * 1024, 'a') + "\n", std::string(256 * 1024, 'b') + "\n"};
  ASSERT_TRUE(RuntimeStatus::WriteFileAtomically(target, documents[0]));
  pid_t writers[2];
  for (int i = 0; i < 2; ++i) {
    writers[i] = ::fork();
    ASSERT_GE(writers[i], 0);
    if (writers[i] == 0) {
      // The child leaves with _exit, which skips atexit handlers and static destructors in the
      // forked copy of the test process.
      for (int n = 0; n < 200; ++n) RuntimeStatus::WriteFileAtomically(target, documents[i]);
      ::_exit(0);
    }
  }
  int partial = 0, reads = 0;
  // The loop runs until both children have been reaped; a reaped writer is set to -1 so it is not
  // waited on again.
  for (int done = 0; done < 2;) {
    const std::string text = ReadAll(target);
    ++reads;
    if (text != documents[0] && text != documents[1]) ++partial;
    for (pid_t& writer : writers) {
      int status = 0;
      if (writer > 0 && ::waitpid(writer, &status, WNOHANG) == writer) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        writer = -1;
        ++done;
      }
    }
  }
  EXPECT_EQ(partial, 0) << "of " << reads << " reads";
  const std::string last = ReadAll(target);
  EXPECT_TRUE(last == documents[0] || last == documents[1]);
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().filename(), "runtime_status.json") << "a temporary file was left behind";
  }
}

// With a file in place of the state folder the write fails, but Current() still holds the new
// name. After the file is removed, the next transition writes everything, including the kept name
// and the device type quest derived from "Quest 3".
TEST_F(RuntimeStatusFile, UnwritableFolderKeepsStatusInMemoryAndRecovers) {
  fs::path state_root = StatusPath().parent_path();
  fs::remove_all(state_root);
  std::ofstream(state_root) << "a file where the folder should be";
  RuntimeStatus::SetApplicationName("kept");
  EXPECT_EQ(RuntimeStatus::Current().application_name, "kept");
  fs::remove(state_root);
  RuntimeStatus::SetStreaming("udp", "Quest 3");
  std::string text = ReadAll(StatusPath());
  EXPECT_NE(text.find("\"application_name\": \"kept\""), std::string::npos);
  EXPECT_NE(text.find("\"device_type\": \"quest\""), std::string::npos);
}

}  // namespace
}  // namespace tavrel
