#pragma once

#include <string>
#include <string_view>

#include <QString>

namespace Brannic::App {

// Paths as the file system has them (bytes) and as text, converted without
// loss. A POSIX file name is any bytes, and archives copied from older
// systems hold names in Latin-1 and other legacy encodings; QFile::decodeName
// turns every byte of those that is not UTF-8 into U+FFFD, so the text no
// longer names the file. Here well-formed UTF-8 decodes as usual and each
// byte that is not part of a well-formed sequence becomes the lone surrogate
// U+DC80..U+DCFF (the scheme Python calls "surrogateescape"), which Encode
// turns back into that byte: Encode(Decode(bytes)) == bytes for every path.
//
// Texts made this way are for finding and comparing files, not for showing:
// a display takes the bytes as UTF-8 (QString::fromStdString), where such a
// byte shows as U+FFFD. Any thread.
class NativePaths {
 public:
  // The text of a path's bytes; see above.
  static QString Decode(std::string_view bytes);
  // The bytes of a path's text: UTF-8, with U+DC80..U+DCFF standing alone
  // written as the byte they stand for. Other lone surrogates (which Decode
  // never makes) are written as Qt writes them.
  static std::string Encode(const QString& path);
  // The text to show for a path's text: its bytes read as UTF-8, so each
  // byte that is not UTF-8 shows as U+FFFD. Not for finding files.
  static QString Display(const QString& path);
  // The length of the well-formed UTF-8 sequence that starts at `bytes[at]`
  // (no overlong forms, no surrogates, nothing above U+10FFFF), or 0 when the
  // bytes there are none.
  static std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t at);
};

}  // namespace Brannic::App
