#pragma once

// Where astrometry.net's index files are, which scales they cover, and which Debian packages
// would cover a field that they do not.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace solving {

// The configuration solve-field's engine reads, and Debian's folder for the index packages.
inline constexpr char kConfigFile[] = "/etc/astrometry.cfg";
inline constexpr char kDebianIndexFolder[] = "/usr/share/astrometry";
// The environment's name for a configuration of the user's own, read in place of kConfigFile.
inline constexpr char kConfigVariable[] = "FOCALE_ASTROMETRY_CFG";

// What the environment says of where to look.
struct SearchPlaces {
  std::filesystem::path home;      // HOME
  std::filesystem::path dataHome;  // XDG_DATA_HOME, or HOME/.local/share
  std::filesystem::path config;    // kConfigVariable's file, or kConfigFile
};
SearchPlaces SearchPlacesFromEnvironment();

// The folders where the user's capture and planetarium programs keep index files: KStars's and
// Ekos's (installed, and as a Flatpak).
std::vector<std::filesystem::path> UserIndexFolders(const SearchPlaces& places);

// The folders of a configuration's add_path lines, in order.
std::vector<std::filesystem::path> IndexFolders(std::string_view config);

// The configuration a solve is run with: `config` as it is, with add_path lines for the folders
// of `more` that it lacks, and autoindex so that every index file in them is used. A folder whose
// name holds a line break, which would make it more than one line, is left out.
std::string ConfigWithFolders(std::string_view config,
                              const std::vector<std::filesystem::path>& more);

// The sizes of quads, arcminutes, that an index holds or that a field can use.
struct QuadRange {
  double low, high;
};

struct IndexFile {
  std::filesystem::path path;
  QuadRange quads;
};

// Every index file in the folders (and Debian's), with its quads' sizes from its header.
// Folders that do not exist and files that are not index files are passed over. When the headers
// could not be read at all (the reader failed), none is found and `unread` says why: that is not
// the same as having no index.
std::vector<IndexFile> FindIndexFiles(const std::vector<std::filesystem::path>& folders,
                                      std::string* unread = nullptr);

// The quads a solver looks for on a field of this size, arcminutes: from a tenth of its shorter
// side to its diagonal.
QuadRange QuadsForField(double widthArcmin, double heightArcmin);

bool Covers(const std::vector<IndexFile>& indexes, QuadRange wanted);

// Debian's index packages whose quads serve the field; empty when none does (the field is
// smaller or larger than the Tycho-2 indexes serve).
std::vector<std::string> PackagesFor(QuadRange wanted);

// The quads' sizes that Debian's index packages hold between them, arcminutes: fields whose
// diagonal lies in this range are the ones they serve.
QuadRange PackagedQuads();

}  // namespace solving
