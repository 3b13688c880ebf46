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

// The folders of a configuration's add_path lines, in order.
std::vector<std::filesystem::path> IndexFolders(std::string_view config);

// The sizes of quads, arcminutes, that an index holds or that a field can use.
struct QuadRange {
  double low, high;
};

struct IndexFile {
  std::filesystem::path path;
  QuadRange quads;
};

// Every index file in the folders (and Debian's), with its quads' sizes from its header.
// Folders that do not exist and files that are not index files are passed over.
std::vector<IndexFile> FindIndexFiles(const std::vector<std::filesystem::path>& folders);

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
