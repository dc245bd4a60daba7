#pragma once
// TFileSink: an encoder's sink that is a file. Write appends, WriteAt
// rewrites earlier bytes (headers), Flush hands what is written to the
// system so a crash of the program loses nothing flushed.
//
//   TFileSink file;
//   if (!file.Open("/home/dj/set.flac", &error)) ...
//   encoder->Start(settings, file, &error); ... file.Flush(); ... file.Close();
#include <cstdio>
#include <string>

#include "encoding/AudioEncoder.h"

namespace zonda {

class TFileSink final : public TEncodedSink {
 public:
  TFileSink() = default;
  ~TFileSink() override { Close(); }
  TFileSink(const TFileSink&) = delete;
  TFileSink& operator=(const TFileSink&) = delete;

  // Creates (or truncates) path; false with the reason otherwise.
  bool Open(const std::string& path, std::string* error);
  bool IsOpen() const { return file_ != nullptr; }
  bool Write(const uint8_t* data, size_t bytes) override;
  bool WriteAt(int64_t offset, const uint8_t* data, size_t bytes) override;
  // False when the system refused the buffered bytes (disk full).
  bool Flush();
  // Flushes and closes; false when that failed. Harmless when closed.
  bool Close();
  // Bytes in the file.
  int64_t Size() const { return size_; }

 private:
  std::FILE* file_ = nullptr;
  int64_t size_ = 0;
  bool failed_ = false;
};

}  // namespace zonda
