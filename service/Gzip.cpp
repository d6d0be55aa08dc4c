#include "service/Gzip.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <zlib.h>

namespace Brannic::App::Sync {
namespace {

// Window bits 15 plus 16 select the gzip wrapper (header and CRC-32 trailer)
// instead of the zlib one; qCompress writes neither.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemLevel = 8;  // zlib's default
constexpr qsizetype kChunk = 64 * 1024;

[[noreturn]] void Fail(const char* what, int code) {
  throw std::runtime_error(std::string("gzip compression failed: ") + what + " (zlib " + std::to_string(code) + ")");
}

}  // namespace

GzipWriter::GzipWriter() : m_stream(new z_stream{}) {
  const int rc = deflateInit2(m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemLevel,
                              Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) {
    delete m_stream;
    m_stream = nullptr;
    Fail("deflateInit2", rc);
  }
}

GzipWriter::~GzipWriter() {
  if (m_stream) {
    deflateEnd(m_stream);
    delete m_stream;
  }
}

void GzipWriter::Write(std::string_view bytes) {
  if (!m_stream) throw std::logic_error("GzipWriter::Write after Finish");
  // zlib counts input in 32-bit units; feed very large pieces in parts.
  while (!bytes.empty()) {
    const std::size_t part = std::min<std::size_t>(bytes.size(), 1u << 30);
    m_stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    m_stream->avail_in = static_cast<uInt>(part);
    Deflate(Z_NO_FLUSH);
    bytes.remove_prefix(part);
  }
}

QByteArray GzipWriter::Finish() {
  if (!m_stream) throw std::logic_error("GzipWriter::Finish called twice");
  m_stream->next_in = nullptr;
  m_stream->avail_in = 0;
  Deflate(Z_FINISH);
  deflateEnd(m_stream);
  delete m_stream;
  m_stream = nullptr;
  return std::move(m_out);
}

void GzipWriter::Deflate(int flush) {
  for (;;) {
    const qsizetype used = m_out.size();
    // Grow geometrically: the body of a large upload takes many chunks.
    if (m_out.capacity() < used + kChunk) m_out.reserve(std::max(2 * m_out.capacity(), used + kChunk));
    m_out.resize(used + kChunk);
    m_stream->next_out = reinterpret_cast<Bytef*>(m_out.data() + used);
    m_stream->avail_out = static_cast<uInt>(kChunk);
    const int rc = deflate(m_stream, flush);
    m_out.resize(used + kChunk - static_cast<qsizetype>(m_stream->avail_out));
    if (rc == Z_STREAM_ERROR) Fail("deflate", rc);
    if (flush == Z_FINISH) {
      if (rc == Z_STREAM_END) return;
    } else if (m_stream->avail_in == 0 && m_stream->avail_out != 0) {
      return;
    }
  }
}

}  // namespace Brannic::App::Sync
