// The reader process: it takes one request from the program on descriptor 3, decodes the file
// that came with it, writes the reply into the memory file that came too, and ends. It runs with
// the few rights a decoder needs, so that a file made to break a decoder breaks no more than
// this process.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/detail/fits_format.h"
#include "reader/channel.h"
#include "reader/fits_decoder.h"
#include "reader/raster_decoder.h"
#include "reader/raw_decoder.h"
#include "reader/reply_writer.h"
#include "reader/sandbox.h"
#include "reader/solution_decoder.h"

namespace {

constexpr int kSocket = 3;

// FITS by its first card or its gzip signature; PNG and JPEG as Qt reads them; then what LibRaw
// takes for a camera's raw file, before TIFF, which most raw files are built on; anything else is
// offered to cfitsio, whose refusal says it is not FITS.
reader::Decoded DecodeImage(int file, const reader::PixelPlace& place) {
  char start[9] = {};
  const ssize_t got = pread(file, start, 8, 0);
  const bool fits = got == 8 && std::strncmp(start, "SIMPLE  ", 8) == 0;
  const bool gzip = got >= 2 && static_cast<unsigned char>(start[0]) == 0x1F &&
                    static_cast<unsigned char>(start[1]) == 0x8B;
  if (fits || gzip) return reader::DecodeFits(file, place);
  const bool tiff =
      got >= 4 && (std::memcmp(start, "II*\0", 4) == 0 || std::memcmp(start, "MM\0*", 4) == 0);
  // Qt's look at a file costs a few milliseconds (its plugins load): a TIFF is offered to LibRaw
  // first.
  if (!tiff && reader::IsRaster(file)) return reader::DecodeRaster(file, place);
  if (std::optional<reader::Decoded> raw = reader::DecodeCameraRaw(file, place)) {
    return std::move(*raw);
  }
  if (tiff && reader::IsRaster(file)) return reader::DecodeRaster(file, place);
  return reader::DecodeFits(file, place);
}

// A spare reader waits for its request with its decoders already run once on a small frame of
// its own: their first run (cfitsio's drivers set up, wcslib's parser, the code paged in) costs
// about a millisecond, which is then not spent while the user waits.
void WarmUp() {
  std::string frame;
  for (std::string card :
       {"SIMPLE  = T", "BITPIX  = 16", "NAXIS   = 2", "NAXIS1  = 2", "NAXIS2  = 2",
        "CTYPE1  = 'RA---TAN'", "CTYPE2  = 'DEC--TAN'", "CRPIX1  = 1", "CRPIX2  = 1",
        "CRVAL1  = 10", "CRVAL2  = 20", "CDELT1  = -0.001", "CDELT2  = 0.001", "END"}) {
    card.resize(80, ' ');
    frame += card;
  }
  frame.resize(2 * image::fits::kBlockBytes, '\0');
  reader::DecodeFitsInMemory(frame.data(), frame.size());
}

std::vector<std::string> Paths(const std::string& payload) {
  std::vector<std::string> paths;
  for (std::size_t at = 0; at < payload.size();) {
    const std::size_t end = payload.find('\0', at);
    if (end == std::string::npos) break;
    paths.push_back(payload.substr(at, end - at));
    at = end + 1;
  }
  return paths;
}

bool Serve(const reader::Request& request) {
  const std::vector<int>& files = request.files;
  switch (request.kind) {
    case reader::RequestKind::kImage: {
      if (files.size() != 2) return false;
      // The frame's pixels are written where the program maps them.
      bool placed = false;
      const reader::PixelPlace inReply = [&](std::size_t count) {
        placed = true;
        return image::PixelBuffer::InFile(files[1], reader::kPixelsOffset, count);
      };
      // Never destroyed: the process ends with _exit once it has replied, and unmapping a large
      // frame's pages before the reply is signalled kept the program waiting (15 ms for 24 MP).
      static reader::Decoded decoded;
      decoded = DecodeImage(files[0], inReply);
      return reader::WriteImageReply(files[1], decoded, placed);
    }
    case reader::RequestKind::kSolutionWcs:
      return files.size() == 2 &&
             reader::WriteSolutionReply(files[1], reader::DecodeSolutionWcs(files[0]));
    case reader::RequestKind::kSolutionMatches:
      return files.size() == 2 &&
             reader::WriteSolutionReply(files[1], reader::DecodeSolutionMatches(files[0]));
    case reader::RequestKind::kIndexScales:
      return files.size() == 1 &&
             reader::WriteIndexReply(files[0], reader::DecodeIndexScales(Paths(request.payload)));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--sandbox-check") {
    // For the tests: what this kernel let the reader give up, and whether a file can be written
    // in the folder named or a network socket made once it has.
    std::printf("sandbox: %s\n", reader::Describe(reader::EnterSandbox()).c_str());
    const std::string probe = std::string(argv[2]) + "/written-by-the-reader";
    const int written = open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    std::printf("write: %s\n", written < 0 ? "refused" : "allowed");
    const int network = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::printf("socket: %s\n", network < 0 ? "refused" : "allowed");
    std::fflush(stdout);
    return 0;
  }
  reader::EnterSandbox();
  WarmUp();
  if (!reader::SendByte(kSocket, reader::kReadyByte)) return 2;
  const std::optional<reader::Request> request = reader::ReceiveRequest(kSocket);
  if (!request) return 2;  // the program went away, or sent something else
  if (!Serve(*request)) return 1;
  // Ends at once: the reply is whole, and the libraries' own clean-up would only keep the program
  // waiting.
  std::fflush(nullptr);
  _exit(reader::SendByte(kSocket, reader::kDoneByte) ? 0 : 1);
}
