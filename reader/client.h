#pragma once

// The program's side of the reader process: opening the file (a regular one only, never
// blocking on a pipe), handing it to a reader, waiting for its reply within a time limit, and
// reading the reply. One reader a request; the next is started as soon as one is taken, so that
// its start-up is not waited for.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image/image.h"
#include "reader/protocol.h"
#include "reader/reply_reader.h"

namespace reader {

struct ReaderSettings {
  // The reader program; empty: beside the running program, or where the package installs it.
  std::filesystem::path program;
  int timeoutMilliseconds = 60000;  // for one request, from the moment it is sent
};

// For the tests: another reader (a stand-in that crashes or hangs), another limit. Readers
// started before keep theirs.
void SetReaderSettings(const ReaderSettings& settings);
ReaderSettings CurrentReaderSettings();

image::LoadResult ReadImage(const std::filesystem::path& path);

// solve-field's WCS file and matches table; kNotSolved where there is no WCS file.
SolutionReading ReadSolutionFiles(const std::filesystem::path& wcs,
                                  const std::filesystem::path& matches);

// Each index file's quads' sizes in arcminutes (NaN for one that is no index), in order; nothing
// when no reader could read them, and then `why` says what became of the reader.
std::optional<std::vector<QuadSizes>> ReadIndexScales(
    const std::vector<std::filesystem::path>& paths, std::string* why = nullptr);

}  // namespace reader
