#include "encoding/FileSink.h"

#include <cerrno>
#include <cstring>

namespace zonda {

bool TFileSink::Open(const std::string& path, std::string* error) {
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    if (error) *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  size_ = 0;
  failed_ = false;
  return true;
}

bool TFileSink::Write(const uint8_t* data, size_t bytes) {
  if (!file_ || failed_) return false;
  if (bytes == 0) return true;
  if (std::fwrite(data, 1, bytes, file_) != bytes) return !(failed_ = true);
  size_ += static_cast<int64_t>(bytes);
  return true;
}

bool TFileSink::WriteAt(int64_t offset, const uint8_t* data, size_t bytes) {
  if (!file_ || failed_ || offset < 0 || offset + static_cast<int64_t>(bytes) > size_) return false;
  if (bytes == 0) return true;
  // Back to the end afterwards, where Write appends.
  const bool ok = std::fseek(file_, static_cast<long>(offset), SEEK_SET) == 0 &&
                  std::fwrite(data, 1, bytes, file_) == bytes;
  if (std::fseek(file_, 0, SEEK_END) != 0 || !ok) return !(failed_ = true);
  return true;
}

bool TFileSink::Flush() {
  if (!file_ || failed_) return false;
  if (std::fflush(file_) != 0) return !(failed_ = true);
  return true;
}

bool TFileSink::Close() {
  if (!file_) return true;
  const bool ok = !failed_ && std::fflush(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return ok && closed;
}

}  // namespace zonda
