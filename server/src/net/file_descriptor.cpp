/*
 * Move assignment closes the descriptor it holds before taking the other's. release gives up
 * ownership by leaving -1 behind, so the destructor closes nothing.
 */
#include "net/file_descriptor.h"

#include <unistd.h>

namespace tavsrv::net {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int FileDescriptor::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void FileDescriptor::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace tavsrv::net
