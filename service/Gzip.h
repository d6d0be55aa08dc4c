#pragma once

#include <string_view>

#include <QByteArray>

struct z_stream_s;

namespace Brannic::App::Sync {

// A gzip stream (RFC 1952) built in memory with zlib at its default level.
// Feed the bytes in pieces with Write, then take the whole stream from
// Finish. Throws std::runtime_error when zlib fails (out of memory). One
// stream per object; not thread-safe.
class GzipWriter {
 public:
  GzipWriter();
  ~GzipWriter();
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;

  void Write(std::string_view bytes);
  // Writes the trailer and returns the stream; the writer is spent afterwards.
  QByteArray Finish();

 private:
  void Deflate(int flush);

  z_stream_s* m_stream = nullptr;
  QByteArray m_out;
};

}  // namespace Brannic::App::Sync
