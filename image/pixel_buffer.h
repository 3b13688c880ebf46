#pragma once

// A frame's pixels: values (floats, or the 16-bit words of a frame held as words) in memory of
// the buffer's own (the heap's, or pages of its own for a large frame), or in a mapping of the
// reader's memory file that the buffer takes over. Either way the buffer frees it; copying copies
// the values.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>

namespace image {

template <typename T>
class ValueBuffer {
 public:
  ValueBuffer() = default;
  ~ValueBuffer();
  ValueBuffer(ValueBuffer&& other) noexcept;
  ValueBuffer& operator=(ValueBuffer&& other) noexcept;
  ValueBuffer(const ValueBuffer& other);
  ValueBuffer& operator=(const ValueBuffer& other);

  // Room for `count` values: new ones are not initialised, since a frame's values are written
  // once by its reader and zeroing a hundred megabytes would cost as much as reading them. The
  // values already there are kept up to the smaller size. Throws std::bad_alloc.
  void resize(std::size_t count);
  template <typename Iterator>
  void assign(Iterator first, Iterator last) {
    resize(static_cast<std::size_t>(std::distance(first, last)));
    for (T* to = data_; first != last; ++first) *to++ = static_cast<T>(*first);
  }

  // Takes over `bytes` mapped at `mapping` (unmapped with the buffer), whose `count` values
  // start at `values`.
  static ValueBuffer Adopt(void* mapping, std::size_t bytes, T* values, std::size_t count);
  // `count` values in the file `descriptor` from `offset` (a multiple of the page size), mapped
  // shared: what is written goes into the file. Throws std::bad_alloc.
  static ValueBuffer InFile(int descriptor, std::size_t offset, std::size_t count);

  // What has a memory file's pages made and mapped (InFile's): a task that holds the file and the
  // mapping, not the buffer, so that a reader can run it on another thread while it unpacks and
  // even while it writes the values, since the task only brings pages in and never writes one.
  // Faulted in one at a time by several threads writing, the pages contend for the file's lock and
  // cost several times as long. Run it while the file is open and the buffer still maps it;
  // empty for other buffers.
  std::function<void()> PageMaker() const;

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  void Release();

  T* data_ = nullptr;
  std::size_t size_ = 0;
  void* mapping_ = nullptr;  // what is unmapped: the values' own pages, or the reader's mapping
  std::size_t mappedBytes_ = 0;
  int file_ = -1;  // the memory file that InFile mapped, not owned
  std::size_t fileOffset_ = 0;
  bool fromHeap_ = false;  // `mapping_` came from malloc, not mmap
};

extern template class ValueBuffer<float>;
extern template class ValueBuffer<std::uint16_t>;
using PixelBuffer = ValueBuffer<float>;
using WordBuffer = ValueBuffer<std::uint16_t>;

}  // namespace image
