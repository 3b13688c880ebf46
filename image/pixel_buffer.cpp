#include "image/pixel_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "image/detail/huge_pages.h"

namespace image {

PixelBuffer::~PixelBuffer() { Release(); }

PixelBuffer::PixelBuffer(PixelBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mappedBytes_(std::exchange(other.mappedBytes_, 0)),
      file_(std::exchange(other.file_, -1)),
      fileOffset_(std::exchange(other.fileOffset_, 0)),
      fromHeap_(std::exchange(other.fromHeap_, false)) {}

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mappedBytes_ = std::exchange(other.mappedBytes_, 0);
    file_ = std::exchange(other.file_, -1);
    fileOffset_ = std::exchange(other.fileOffset_, 0);
    fromHeap_ = std::exchange(other.fromHeap_, false);
  }
  return *this;
}

PixelBuffer::PixelBuffer(const PixelBuffer& other) {
  resize(other.size_);
  if (size_ > 0) std::memcpy(data_, other.data_, size_ * sizeof(float));
}

PixelBuffer& PixelBuffer::operator=(const PixelBuffer& other) {
  if (this != &other) *this = PixelBuffer(other);
  return *this;
}

void PixelBuffer::resize(std::size_t count) {
  if (count == size_) return;
  if (count == 0) return Release();
  if (count > SIZE_MAX / sizeof(float)) throw std::bad_alloc();
  const std::size_t bytes = count * sizeof(float);
  // A large frame's buffer has pages of its own, so that it can be in huge pages and goes back to
  // the system whole when the frame is closed. A smaller one comes from the heap, which keeps a
  // closed frame's pages for the next one: faulting in fresh pages would cost more than reading
  // the frame.
  const bool fromHeap = bytes < kHugePagesWorthIt;
  void* pages =
      fromHeap ? std::malloc(bytes)
               : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == nullptr || pages == MAP_FAILED) throw std::bad_alloc();
  AskForHugePages(pages, bytes);
  auto* values = static_cast<float*>(pages);
  if (size_ > 0) std::memcpy(values, data_, std::min(size_, count) * sizeof(float));
  Release();
  data_ = values;
  size_ = count;
  mapping_ = pages;
  mappedBytes_ = bytes;
  fromHeap_ = fromHeap;
}

PixelBuffer PixelBuffer::Adopt(void* mapping, std::size_t bytes, float* values, std::size_t count) {
  PixelBuffer buffer;
  buffer.data_ = values;
  buffer.size_ = count;
  buffer.mapping_ = mapping;
  buffer.mappedBytes_ = bytes;
  return buffer;
}

PixelBuffer PixelBuffer::InFile(int descriptor, std::size_t offset, std::size_t count) {
  const std::size_t bytes = std::max<std::size_t>(count, 1) * sizeof(float);
  if (ftruncate(descriptor, static_cast<off_t>(offset + bytes)) != 0) throw std::bad_alloc();
  void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor,
                      static_cast<off_t>(offset));
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  PixelBuffer buffer = Adopt(mapped, bytes, static_cast<float*>(mapped), count);
  buffer.file_ = descriptor;
  buffer.fileOffset_ = offset;
  return buffer;
}

void PixelBuffer::MakeReady() {
  // A memory file's pages, had in one call, then mapped in: the writing threads then take no
  // fault at all, which halves their time (24 MP of raw values: 14 ms to 8). Where the kernel
  // refuses either, the pages come as they are written.
  if (file_ >= 0) {
    (void)fallocate(file_, 0, static_cast<off_t>(fileOffset_), static_cast<off_t>(mappedBytes_));
#ifdef MADV_POPULATE_WRITE
    (void)madvise(mapping_, mappedBytes_, MADV_POPULATE_WRITE);
#endif
  }
}

void PixelBuffer::Release() {
  if (fromHeap_) {
    std::free(mapping_);
  } else if (mapping_) {
    munmap(mapping_, mappedBytes_);
  }
  fromHeap_ = false;
  data_ = nullptr;
  size_ = 0;
  mapping_ = nullptr;
  mappedBytes_ = 0;
  file_ = -1;
  fileOffset_ = 0;
}

}  // namespace image
