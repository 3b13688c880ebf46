/*
 * Finds astrometry.net index files and judges whether their quads suit a field of view. The
 * environment gives the places to look, from which come the user's folders and a configuration
 * text that lists them. FindIndexFiles scans folders and has the headers' quad sizes read by the
 * reader process. QuadsForField gives the sizes a field needs, which Covers compares with the
 * files found and PackagesFor with Debian's packages. All sizes are in arcminutes.
 */
#include "solving/index_files.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "reader/client.h"

namespace solving {

namespace {

struct Package {
  const char* name;
  QuadRange quads;  // as the package describes itself, arcminutes
};
// Kept non-empty, as PackagedQuads starts from the first entry.
constexpr Package kDebianPackages[] = {
    {"astrometry-data-tycho2-07", {22, 30}},
    {"astrometry-data-tycho2-08", {30, 44}},
    {"astrometry-data-tycho2-09", {44, 60}},
    {"astrometry-data-tycho2-10-19", {60, 2000}},
};

// Index files are tens of megabytes; a folder of thousands is not one a user keeps them in.
constexpr std::size_t kMaxFiles = 4096;

// Ends count as inside, so 22 to 30 and 30 to 44 overlap at 30.
bool Overlap(QuadRange a, QuadRange b) { return a.low <= b.high && b.low <= a.high; }

}  // namespace

SearchPlaces SearchPlacesFromEnvironment() {
  const auto variable = [](const char* name) -> std::filesystem::path {
    const char* value = std::getenv(name);
    // A variable set to nothing is treated as unset.
    return value && *value ? std::filesystem::path(value) : std::filesystem::path();
  };
  SearchPlaces places;
  places.home = variable("HOME");
  places.dataHome = variable("XDG_DATA_HOME");
  // The XDG default for a missing XDG_DATA_HOME. Without HOME as well, dataHome stays empty and
  // UserIndexFolders leaves it out.
  if (places.dataHome.empty() && !places.home.empty()) {
    places.dataHome = places.home / ".local" / "share";
  }
  places.config = variable(kConfigVariable);
  if (places.config.empty()) places.config = kConfigFile;
  return places;
}

std::vector<std::filesystem::path> UserIndexFolders(const SearchPlaces& places) {
  std::vector<std::filesystem::path> folders;
  if (!places.dataHome.empty()) folders.push_back(places.dataHome / "kstars" / "astrometry");
  // An empty home would make this Flatpak folder a relative path, looked up from wherever the
  // program runs.
  if (!places.home.empty()) {
    folders.push_back(places.home / ".var" / "app" / "org.kde.kstars" / "data" / "kstars" /
                      "astrometry");
  }
  return folders;
}

std::string ConfigWithFolders(std::string_view config,
                              const std::vector<std::filesystem::path>& more) {
  std::string text(config);
  // Without this, the first added line would run on from an unfinished last line of the
  // configuration.
  if (!text.empty() && text.back() != '\n') text += '\n';
  const std::vector<std::filesystem::path> present = IndexFolders(config);
  for (const std::filesystem::path& folder : more) {
    const std::string name = folder.string();
    // A line break in the name would end the add_path line early and leave the rest as a line of
    // its own.
    if (name.empty() || name.find_first_of("\n\r") != std::string::npos) continue;
    if (std::find(present.begin(), present.end(), folder) != present.end()) continue;
    text += "add_path " + name + "\n";
  }
  // autoindex follows the folders because it loads the indexes found in those listed above it.
  return text + "autoindex\n";
}

std::vector<std::filesystem::path> IndexFolders(std::string_view config) {
  std::vector<std::filesystem::path> folders;
  while (!config.empty()) {
    // The last line may have no newline: find then gives npos, which is cut to the size, and the
    // removal below empties the view and ends the loop.
    const std::size_t end = std::min(config.find('\n'), config.size());
    std::string_view line = config.substr(0, end);
    config.remove_prefix(std::min(end + 1, config.size()));
    line = line.substr(0, std::min(line.find('#'), line.size()));
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    line.remove_prefix(first);
    constexpr std::string_view kKey = "add_path";
    // The key must be followed by a blank, so "add_pathology" and a bare "add_path" are both
    // passed over.
    if (!line.starts_with(kKey) || line.size() == kKey.size() ||
        (line[kKey.size()] != ' ' && line[kKey.size()] != '\t')) {
      continue;
    }
    line.remove_prefix(kKey.size());
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    // Spaces inside a folder's name stay and those at the end go, as does the \r of a Windows
    // line. When nothing but blanks is left, npos + 1 is 0 and the line becomes empty.
    line = line.substr(0, line.find_last_not_of(" \t\r") + 1);
    if (!line.empty()) folders.emplace_back(line);
  }
  return folders;
}

std::vector<IndexFile> FindIndexFiles(const std::vector<std::filesystem::path>& folders,
                                      std::string* unread) {
  std::vector<std::filesystem::path> all = folders;
  if (std::find(all.begin(), all.end(), kDebianIndexFolder) == all.end()) {
    all.emplace_back(kDebianIndexFolder);
  }
  std::vector<std::filesystem::path> candidates;
  for (const std::filesystem::path& folder : all) {
    // Each folder its own count, so that a crowded one does not hide Debian's.
    std::size_t looked = 0;
    // A folder that is missing or cannot be read sets the error and is passed over without an
    // exception.
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator() && looked < kMaxFiles;
         entries.increment(error), ++looked) {
      const std::filesystem::path& path = entries->path();
      const std::string name = path.filename().string();
      if (name.starts_with("index-") && (name.ends_with(".fits") || name.ends_with(".fits.fz"))) {
        // Made absolute because DecodeIndexScales opens only paths that start with "/".
        candidates.push_back(std::filesystem::absolute(path, error));
      }
    }
  }
  // unique drops only neighbours that are equal, so the sort has to come first.
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  // Their headers are read in the reader process, like every file's.
  const std::optional<std::vector<reader::QuadSizes>> sizes =
      reader::ReadIndexScales(candidates, unread);
  std::vector<IndexFile> found;
  // Sizes match candidates by position. If the reading failed, `sizes` is empty and so is the
  // result.
  for (std::size_t i = 0; sizes && i < candidates.size(); ++i) {
    const reader::QuadSizes& quads = (*sizes)[i];
    // NaN marks a file whose header gave no usable scale.
    if (std::isfinite(quads.low) && std::isfinite(quads.high)) {
      found.push_back({candidates[i], {quads.low, quads.high}});
    }
  }
  return found;
}

QuadRange QuadsForField(double widthArcmin, double heightArcmin) {
  // From a tenth of the shorter side to the diagonal: a field of 80 by 60 wants quads of 6 to 100.
  return {0.1 * std::min(widthArcmin, heightArcmin), std::hypot(widthArcmin, heightArcmin)};
}

bool Covers(const std::vector<IndexFile>& indexes, QuadRange wanted) {
  // One index that overlaps in part is enough; an empty list covers nothing.
  return std::any_of(indexes.begin(), indexes.end(),
                     [&](const IndexFile& index) { return Overlap(index.quads, wanted); });
}

// The span from the smallest to the largest packaged size, 22 to 2000 with the table above.
QuadRange PackagedQuads() {
  QuadRange all = kDebianPackages[0].quads;
  for (const Package& package : kDebianPackages) {
    all.low = std::min(all.low, package.quads.low);
    all.high = std::max(all.high, package.quads.high);
  }
  return all;
}

std::vector<std::string> PackagesFor(QuadRange wanted) {
  std::vector<std::string> names;
  for (const Package& package : kDebianPackages) {
    // A field of 24 by 18 wants 1.8 to 30, which names the 07 package and also 08, touched at 30.
    if (Overlap(package.quads, wanted)) names.emplace_back(package.name);
  }
  return names;
}

}  // namespace solving
