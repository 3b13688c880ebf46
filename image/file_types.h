#pragma once

// The camera raw types that the program opens, by the names their files carry: the file dialog's
// filter, the desktop entry's types and the words of a refusal all come from here. What a file
// is, is still told by its content.

#include <string_view>

namespace image {

struct CameraRawType {
  std::string_view extension;  // lower case, without the dot
  std::string_view mimeType;   // as shared-mime-info names it
};

inline constexpr CameraRawType kCameraRawTypes[] = {
    {"cr2", "image/x-canon-cr2"},   {"cr3", "image/x-canon-cr3"},  {"nef", "image/x-nikon-nef"},
    {"arw", "image/x-sony-arw"},    {"dng", "image/x-adobe-dng"},  {"raf", "image/x-fuji-raf"},
    {"orf", "image/x-olympus-orf"}, {"pef", "image/x-pentax-pef"}, {"rw2", "image/x-panasonic-rw2"},
};

// Whether `extension` (with its dot, any case) is one of theirs.
inline bool IsCameraRawExtension(std::string_view extension) {
  if (extension.size() < 2 || extension[0] != '.') return false;
  for (const CameraRawType& type : kCameraRawTypes) {
    if (type.extension.size() != extension.size() - 1) continue;
    bool same = true;
    for (std::size_t i = 0; i < type.extension.size(); ++i) {
      const char c = extension[i + 1];
      same &= (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == type.extension[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace image
