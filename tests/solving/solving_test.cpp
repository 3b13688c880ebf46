// The plate-solving library without solve-field: the star list it is given, the arguments, the
// index files, reading its outputs (small files written here), and the scale read off a WCS.
#include <fitsio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "calculation/arcseconds_per_radian.h"
#include "calculation/sky_distance.h"
#include "catalogue_field.h"
#include "image/star_list.h"
#include "solving/index_files.h"
#include "solving/plate_scale.h"
#include "solving/solution.h"
#include "solving/solve_field_arguments.h"
#include "solving/xylist.h"
#include "tests/image/synthetic_star.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a directory of its own under the system's temporary folder, named from the run's
// seed and the test's name. The same seed and test give the same name again, so a path alone does
// not mean that the folder is new.
class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() /
        ("focale-solving-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Files left by a run that died before TearDown must go first: fits_create_diskfile refuses a
    // path that already exists, and the tests for absent files need an empty folder.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  // Runs even when an ASSERT fails, since that only returns from the test's body.
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

// A FITS file of one binary table: `columns` named, of `form`, filled row-major from `values`.
int WriteTable(const fs::path& path, const std::vector<std::string>& columns, const char* form,
               const std::vector<double>& values, bool withPrimaryWcs = false) {
  // Each cfitsio call does nothing once status is nonzero, so the calls need no checks between
  // them and the first error is what the caller gets. fits_close_file still closes the file in
  // that case.
  fitsfile* file = nullptr;
  int status = 0;
  fits_create_diskfile(&file, path.c_str(), &status);
  if (withPrimaryWcs) {
    fits_create_img(file, 8, 0, nullptr, &status);
  }
  // cfitsio wants arrays of non-const char pointers. They point into the caller's strings, so the
  // loop must take each name by reference; a copy would be gone before fits_create_tbl reads it.
  std::vector<char*> names, forms;
  for (const std::string& c : columns) {
    names.push_back(const_cast<char*>(c.c_str()));
    forms.push_back(const_cast<char*>(form));
  }
  // Fourteen values over seven columns make two rows. With no columns the count is 0 rather than a
  // division by zero.
  const long rows = columns.empty() ? 0 : static_cast<long>(values.size() / columns.size());
  // A table cannot be a file's first HDU. On a file that is still empty cfitsio writes an empty
  // primary array before it, so the table is HDU 2 either way.
  fits_create_tbl(file, BINARY_TBL, rows, static_cast<int>(columns.size()), names.data(),
                  forms.data(), nullptr, nullptr, &status);
  // cfitsio writes a column at a time, so the row-major values are gathered with a stride: with
  // seven columns, the third field of the second row is values[1 * 7 + 2], the tenth value.
  for (std::size_t c = 0; c < columns.size() && rows > 0; ++c) {
    std::vector<double> column;
    for (long r = 0; r < rows; ++r) column.push_back(values[r * columns.size() + c]);
    // Columns, rows and elements count from 1. The last count is of elements, not rows: in a "2D"
    // column two values fill the first row's pair and the second row gets none.
    fits_write_col(file, TDOUBLE, static_cast<int>(c + 1), 1, 1, rows, column.data(), &status);
  }
  fits_close_file(file, &status);
  return status;
}

TEST_F(Folder, TheStarListHoldsXYAndFluxInOrderWithTheImageSize) {
  const std::vector<image::ListedStar> stars = {{10.25, 20.5, 900, 3, false},
                                                {1.0, 1.0, 400, 2.5, true}};
  const fs::path path = folder_ / "stars.xyls";
  ASSERT_EQ(solving::WriteXylist(path, stars, 3000, 2000), 0);
  fitsfile* file = nullptr;
  int status = 0, type = 0, w = 0, h = 0;
  fits_open_diskfile(&file, path.c_str(), READONLY, &status);
  // HDU 1 is the primary array; the stars are in the first extension.
  fits_movabs_hdu(file, 2, &type, &status);
  fits_read_key(file, TINT, "IMAGEW", &w, nullptr, &status);
  fits_read_key(file, TINT, "IMAGEH", &h, nullptr, &status);
  long rows = 0;
  fits_get_num_rows(file, &rows, &status);
  double x[2], y[2], flux[2];
  // Columns are looked up by name, so the test does not depend on their order in the table.
  int column = 0;
  fits_get_colnum(file, CASESEN, const_cast<char*>("X"), &column, &status);
  fits_read_col(file, TDOUBLE, column, 1, 1, 2, nullptr, x, nullptr, &status);
  fits_get_colnum(file, CASESEN, const_cast<char*>("Y"), &column, &status);
  fits_read_col(file, TDOUBLE, column, 1, 1, 2, nullptr, y, nullptr, &status);
  fits_get_colnum(file, CASESEN, const_cast<char*>("FLUX"), &column, &status);
  fits_read_col(file, TDOUBLE, column, 1, 1, 2, nullptr, flux, nullptr, &status);
  fits_close_file(file, &status);
  // One check covers all the reads above, because status keeps the first failure. It has to stop
  // the test: after a failed read the arrays hold nothing that can be compared.
  ASSERT_EQ(status, 0);
  EXPECT_EQ(type, BINARY_TBL);
  EXPECT_EQ(w, 3000);
  EXPECT_EQ(h, 2000);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(x[0], 10.25);  // the image's own coordinates, not shifted to count from 0
  EXPECT_EQ(y[0], 20.5);
  // The second star's flux in the second row shows that the rows keep the order of the list.
  EXPECT_EQ(flux[1], 400);
}

TEST_F(Folder, AStarListThatCannotBeWrittenLeavesNothing) {
  const fs::path existing = folder_ / "taken.xyls";
  // The temporary stream closes at the end of this statement, so the four bytes are on disk before
  // WriteXylist meets the file.
  std::ofstream(existing) << "mine";
  EXPECT_NE(solving::WriteXylist(existing, {{1, 1, 1, 1, false}}, 10, 10), 0);
  EXPECT_EQ(fs::file_size(existing), 4u);  // someone else's file is not overwritten
  EXPECT_NE(solving::WriteXylist(folder_ / "missing" / "stars.xyls", {}, 10, 10), 0);
  // A name that cfitsio's own syntax would read as "overwrite" or a filter is just a name.
  EXPECT_EQ(solving::WriteXylist(folder_ / "!odd[1].xyls", {{1, 1, 1, 1, false}}, 10, 10), 0);
  EXPECT_TRUE(fs::exists(folder_ / "!odd[1].xyls"));
}

// What matters of solve-field's arguments: nothing written anywhere but the private folder, the
// hints given, and the star list last, after "--".
TEST(SolveFieldArguments, WriteOnlyInThePrivateFolderAndGiveTheHints) {
  solving::SolveRequest request;
  request.directory = "/tmp/private";
  // The file's own name starts with a dash, the case that the "--" checked below is for.
  request.xylist = "/tmp/private/-stars.xyls";
  request.width = 3000;
  request.height = 2000;
  request.scale = solving::ScaleBoundsFor(0.0054, 800);
  request.position = solving::PositionHint{83.8, -5.4, 6.6};
  request.config = "/tmp/private/astrometry.cfg";
  const std::vector<std::string> a = solving::SolveFieldArguments(request);
  // Gives the word that follows an option's first occurrence, or nothing when the option is absent
  // or is the last word, so a missing value fails a check instead of reading past the end.
  auto after = [&](const std::string& option) -> std::optional<std::string> {
    const auto at = std::find(a.begin(), a.end(), option);
    if (at == a.end() || at + 1 == a.end()) return std::nullopt;
    return *(at + 1);
  };
  // Every file solve-field can write is in the folder or not written at all.
  for (const char* output : {"--dir", "--temp-dir", "--wcs", "--corr", "--new-fits", "--index-xyls",
                             "--rdls", "--match", "--solved", "--cancel"}) {
    const std::optional<std::string> where = after(output);
    ASSERT_TRUE(where) << output;
    EXPECT_TRUE(*where == "none" || where->starts_with("/tmp/private")) << output << " " << *where;
  }
  EXPECT_NE(std::find(a.begin(), a.end(), "--no-plots"), a.end());
  EXPECT_NE(std::find(a.begin(), a.end(), "--temp-axy"), a.end());
  // Looks at every argument with a slash in it, so a path given to an option that the list above
  // does not name is caught too.
  for (const std::string& word : a) {
    if (word.find('/') != std::string::npos) {
      EXPECT_TRUE(word.starts_with("/tmp/private/") || word == "/tmp/private") << word;
    }
  }
  // The hints, each to its last bit.
  EXPECT_EQ(std::stod(*after("--scale-low")), request.scale->low);
  EXPECT_EQ(std::stod(*after("--scale-high")), request.scale->high);
  EXPECT_EQ(std::stod(*after("--ra")), 83.8);
  EXPECT_EQ(std::stod(*after("--dec")), -5.4);
  EXPECT_EQ(std::stod(*after("--radius")), 6.6);
  EXPECT_EQ(after("--config"), request.config);
  // The list last, after "--", so that a name starting with "-" is not an option.
  ASSERT_GE(a.size(), 2u);
  EXPECT_EQ(a[a.size() - 2], "--");
  EXPECT_EQ(a.back(), request.xylist);

  // Without hints the options must be absent altogether, not present with an empty or zero value.
  // The same request is used again, so only the hints differ.
  request.scale.reset();
  request.position.reset();
  const std::vector<std::string> blind = solving::SolveFieldArguments(request);
  for (const char* hint : {"--scale-low", "--ra", "--dec", "--radius"}) {
    EXPECT_EQ(std::find(blind.begin(), blind.end(), hint), blind.end()) << hint;
  }
}

TEST(ScaleBounds, AreTheScaleOfThePixelAtTheFocalLengthWidened) {
  const auto bounds = solving::ScaleBoundsFor(0.0054, 800, 0.2);
  ASSERT_TRUE(bounds);
  // 5.4 micrometres at 800 mm is 206.265 * 5.4 / 800 = 1.392 arcseconds a pixel, so a fraction of
  // 0.2 gives bounds of about 1.114 and 1.671.
  EXPECT_NEAR(bounds->low, kArcsecondsPerRadian / 1000 * 5.4 / 800 * 0.8, 1e-9);
  EXPECT_NEAR(bounds->high, kArcsecondsPerRadian / 1000 * 5.4 / 800 * 1.2, 1e-9);
  // An infinite focal length is positive but would make the scale 0, and NAN compares false with
  // everything, so a plain test for values of zero or less would let both through.
  for (const auto& [pixel, focal] : std::vector<std::pair<double, double>>{
           {0, 800}, {0.0054, 0}, {-1, 800}, {NAN, 800}, {0.0054, INFINITY}}) {
    EXPECT_FALSE(solving::ScaleBoundsFor(pixel, focal)) << pixel << " " << focal;
  }
}

TEST(IndexFolders, AreTheAddPathLinesOfTheConfiguration) {
  // Each line is a case: a commented add_path, another keyword, leading blanks with a tab, a
  // trailing comment and a carriage return, a longer word that begins with add_path, one without a
  // folder, and a last line with no newline.
  const std::vector<fs::path> folders = solving::IndexFolders(
      "# add_path /commented\ncpulimit 300\nadd_path /usr/share/astrometry\n"
      "  add_path\t/data/indexes  # mine\r\nadd_pathology /not\nadd_path\ninparallel\n"
      "add_path /last");
  EXPECT_EQ(folders, (std::vector<fs::path>{"/usr/share/astrometry", "/data/indexes", "/last"}));

  // A solve's configuration: the user's folders added where missing, never a second line from one
  // name.
  EXPECT_EQ(solving::ConfigWithFolders("inparallel\nadd_path /data/indexes",
                                       {"/data/indexes", "/home/me/idx", "/bad\nadd_path /x"}),
            "inparallel\nadd_path /data/indexes\nadd_path /home/me/idx\nautoindex\n");
}

TEST(IndexFolders, AreLookedForWhereTheEnvironmentSays) {
  // Puts a variable back as it was: a null value means it was not set, which differs from being
  // set to nothing.
  const auto restore = [](const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  };
  // The values are copied into strings because setenv may invalidate what getenv returned. The old
  // pointers serve afterwards only to tell whether a variable was set.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const std::string savedData = dataHome ? dataHome : "";
  const char* config = std::getenv(solving::kConfigVariable);
  const std::string savedConfig = config ? config : "";

  // With XDG_DATA_HOME unset, the user's data folder falls back to .local/share under HOME, which
  // the first expected path shows.
  setenv("HOME", "/home/astro", 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv(solving::kConfigVariable);
  solving::SearchPlaces places = solving::SearchPlacesFromEnvironment();
  EXPECT_EQ(places.config, solving::kConfigFile);
  EXPECT_EQ(solving::UserIndexFolders(places),
            (std::vector<fs::path>{"/home/astro/.local/share/kstars/astrometry",
                                   "/home/astro/.var/app/org.kde.kstars/data/kstars/astrometry"}));
  setenv("XDG_DATA_HOME", "/data", 1);
  setenv(solving::kConfigVariable, "/home/astro/mine.cfg", 1);
  places = solving::SearchPlacesFromEnvironment();
  EXPECT_EQ(places.config, "/home/astro/mine.cfg");
  EXPECT_EQ(solving::UserIndexFolders(places).front(), "/data/kstars/astrometry");

  // The environment belongs to the whole process, so later tests would see these values. The
  // checks above are EXPECTs, which let the test go on to here after a failure.
  restore("HOME", home.empty() ? nullptr : home.c_str());
  restore("XDG_DATA_HOME", dataHome ? savedData.c_str() : nullptr);
  restore(solving::kConfigVariable, config ? savedConfig.c_str() : nullptr);
}

TEST_F(Folder, IndexFilesAreFoundWithTheirQuadSizes) {
  // An index's header gives its quads' sizes in radians.
  for (const auto& [name, low, high] : std::vector<std::tuple<std::string, double, double>>{
           {"index-4110.fits", 0.0174532925199, 0.0247254977366},
           {"index-broken.fits", 0, 0},
           {"notes.fits", 0.01, 0.02}}) {
    fitsfile* file = nullptr;
    int status = 0;
    fits_create_diskfile(&file, (folder_ / name).c_str(), &status);
    fits_create_img(file, 8, 0, nullptr, &status);
    // cfitsio takes a non-const pointer to the value, and the loop's names are const, hence the
    // copies.
    double l = low, h = high;
    fits_update_key(file, TDOUBLE, "SCALE_L", &l, nullptr, &status);
    fits_update_key(file, TDOUBLE, "SCALE_U", &h, nullptr, &status);
    fits_close_file(file, &status);
    ASSERT_EQ(status, 0);
  }
  std::ofstream(folder_ / "index-text.fits") << "not FITS";
  // Three of the four files must be passed over: one with quad sizes of zero, one whose name does
  // not start with "index-", and one that is not FITS. The folder that does not exist must not end
  // the search.
  const std::vector<solving::IndexFile> found = solving::FindIndexFiles({folder_, "/nowhere"});
  // Only entries from this test's folder are considered, so an index found elsewhere cannot change
  // the result.
  const auto mine = std::find_if(found.begin(), found.end(), [&](const solving::IndexFile& f) {
    return f.path.parent_path() == folder_;
  });
  ASSERT_NE(mine, found.end());
  EXPECT_EQ(mine->path.filename(), "index-4110.fits");
  // 0.01745 radians is 1 degree, or 60 arcminutes, and 0.02473 radians is 85: the sizes are
  // converted from the header's radians to arcminutes.
  EXPECT_NEAR(mine->quads.low, 60, 1e-6);
  EXPECT_NEAR(mine->quads.high, 85, 1e-6);
  EXPECT_EQ(
      std::count_if(found.begin(), found.end(),
                    [&](const solving::IndexFile& f) { return f.path.parent_path() == folder_; }),
      1);
  // A field of 300' by 200' has room for quads of 60' to 85'. One of 30' by 20' is only about 36'
  // from corner to corner, so no quad of this index fits in it.
  EXPECT_TRUE(solving::Covers({*mine}, solving::QuadsForField(300, 200)));
  EXPECT_FALSE(solving::Covers({*mine}, solving::QuadsForField(30, 20)));
}

TEST(DebianPackages, ServeFieldsFromAboutAFewTenthsOfADegreeUp) {
  struct Case {
    double width, height;  // arcminutes
    std::vector<std::string> packages;
  };
  // Both ends of the range of quads move with the field: going from 20' to 40' adds packages of
  // larger quads, while at 2400' the packages of small quads drop out.
  for (const Case& c :
       std::vector<Case>{{10, 7, {}},  // quads up to 12': smaller than any Tycho-2 index
                         {20, 14, {"astrometry-data-tycho2-07"}},
                         {40,
                          27,
                          {"astrometry-data-tycho2-07", "astrometry-data-tycho2-08",
                           "astrometry-data-tycho2-09"}},
                         {330,
                          220,
                          {"astrometry-data-tycho2-07", "astrometry-data-tycho2-08",
                           "astrometry-data-tycho2-09", "astrometry-data-tycho2-10-19"}},
                         {2400, 2400, {"astrometry-data-tycho2-10-19"}}}) {
    EXPECT_EQ(solving::PackagesFor(solving::QuadsForField(c.width, c.height)), c.packages)
        << c.width << "' x " << c.height << "'";
  }
}

// Adds to the temporary folder the two paths that ReadSolution takes, and a pointing from which
// the tests make their WCS. The folder's removal is inherited.
class Solution : public Folder {
 protected:
  catalogue::Pointing pointing_;
  fs::path wcs_ = folder_ / "solution.wcs";
  fs::path corr_ = folder_ / "solution.corr";
  void SetUp() override {
    // The base must run first, since it sets folder_. The members' initialisers ran at
    // construction, when folder_ was still empty, so both paths are set again after it.
    Folder::SetUp();
    wcs_ = folder_ / "solution.wcs";
    corr_ = folder_ / "solution.corr";
  }
};

// The order matters to the tests: WriteTable takes its values row by row, so each row of seven
// numbers below follows this order.
const std::vector<std::string> kCorrColumns = {"field_x",  "field_y",   "field_ra",    "field_dec",
                                               "index_ra", "index_dec", "match_weight"};

TEST_F(Solution, IsTheWcsAndTheMatchedCatalogueStars) {
  ASSERT_EQ(catalogue::WriteHeaderFile(wcs_, catalogue::TanHeader(pointing_)), 0);
  // The field_ra and field_dec values differ slightly from index_ra and index_dec, so the checks
  // below can tell which pair was read.
  ASSERT_EQ(WriteTable(corr_, kCorrColumns, "1D",
                       {1539.474, 1305.424, 83.8465, -4.8383, 83.846481, -4.838351, 0.99,  //
                        1452.813, 674.912, 83.7612, -6.0020, 83.761177, -6.002016, 0.98}),
            0);
  const solving::SolutionResult read = solving::ReadSolution(wcs_, corr_);
  ASSERT_EQ(read.error, solving::SolutionError::kNone);
  ASSERT_EQ(read.solution->matches.size(), 2u);
  EXPECT_EQ(read.solution->matches[1].x, 1452.813);
  EXPECT_EQ(read.solution->matches[1].ra, 83.761177);  // the catalogue's, not the projection's
  EXPECT_EQ(read.solution->matches[1].dec, -6.002016);
  // FITS pixels count from 1 with whole numbers at their centres, so the middle of 3000 by 2000
  // pixels is (1500.5, 1000.5).
  const auto centre = read.solution->world.PixelToSky(1500.5, 1000.5);
  ASSERT_TRUE(centre);
  EXPECT_NEAR(centre->ra, 83.8, 1e-9);

  // Within reach of a matched star, that star; beyond, nothing.
  const auto near = solving::NearestMatch(*read.solution, 1540.9, 1304.1, 3);
  ASSERT_TRUE(near);
  EXPECT_EQ(near->dec, -4.838351);
  // The first point is about 1.9 pixels from the first star, inside the reach of 3; this one is
  // about 5.5 pixels away.
  EXPECT_FALSE(solving::NearestMatch(*read.solution, 1545, 1305.4, 3));
}

TEST_F(Solution, ThatIsMissingOrMalformedIsAnError) {
  using solving::SolutionError;
  const std::string tan = catalogue::TanHeader(pointing_);
  // A valid row of matches. The cases with a bad WCS use it so that the error can come only from
  // the WCS.
  const std::vector<double> row = {10, 20, 83.8, -5.4, 83.8, -5.4, 1};
  struct Case {
    const char* what;
    std::function<void()> write;
    SolutionError error;
  };
  // Each case spoils one thing and leaves the rest valid, so the expected error names the file at
  // fault. Having no files at all is a result of its own, kNotSolved, and not a malformed one.
  const std::vector<Case> cases = {
      {"no files: not solved", [] {}, SolutionError::kNotSolved},
      {"a WCS without celestial axes",
       [&] {
         catalogue::WriteHeaderFile(
             wcs_, catalogue::Card("CTYPE1", "'LINEAR'") + catalogue::Card("CRPIX1", "1"));
         WriteTable(corr_, kCorrColumns, "1D", row);
       },
       SolutionError::kMalformedWcs},
      {"a WCS that is not FITS",
       [&] {
         std::ofstream(wcs_) << "SIMPLE = T but not really";
         WriteTable(corr_, kCorrColumns, "1D", row);
       },
       SolutionError::kMalformedWcs},
      {"no matches file", [&] { catalogue::WriteHeaderFile(wcs_, tan); },
       SolutionError::kMalformedMatches},
      {"matches without the catalogue's columns",
       [&] {
         catalogue::WriteHeaderFile(wcs_, tan);
         WriteTable(corr_, {"field_x", "field_y", "field_ra", "field_dec"}, "1D",
                    {10, 20, 83.8, -5.4});
       },
       SolutionError::kMalformedMatches},
      {"a declination beyond the pole",
       [&] {
         catalogue::WriteHeaderFile(wcs_, tan);
         WriteTable(corr_, kCorrColumns, "1D", {10, 20, 83.8, -5.4, 83.8, -95, 1});
       },
       SolutionError::kMalformedMatches},
      {"a position that is not a number",
       [&] {
         catalogue::WriteHeaderFile(wcs_, tan);
         WriteTable(corr_, kCorrColumns, "1D", {NAN, 20, 83.8, -5.4, 83.8, -5.4, 1});
       },
       SolutionError::kMalformedMatches},
      {"vector columns",
       [&] {
         catalogue::WriteHeaderFile(wcs_, tan);
         // Two values to a cell: the fourteen numbers are the pairs of seven columns. The names
         // are all right, so only the columns' shape can be refused.
         WriteTable(corr_, kCorrColumns, "2D", {10, 11, 20, 21, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
       },
       SolutionError::kMalformedMatches},
      {"matches cut short",
       [&] {
         catalogue::WriteHeaderFile(wcs_, tan);
         std::vector<double> many;
         for (int i = 0; i < 200; ++i) many.insert(many.end(), row.begin(), row.end());
         WriteTable(corr_, kCorrColumns, "1D", many);
         // A row is seven doubles, 56 bytes, so 200 rows take 11200. The cut keeps the two header
         // blocks of 2880 bytes and 1000 bytes of data: 17 whole rows and part of the next, while
         // the header still promises 200.
         fs::resize_file(corr_, 2880 * 2 + 1000);
       },
       SolutionError::kMalformedMatches},
  };
  for (const Case& c : cases) {
    // The previous case's files must go, or they would be read again and cfitsio would refuse to
    // create new ones. Removing a file that is not there is no error.
    fs::remove(wcs_);
    fs::remove(corr_);
    c.write();
    const solving::SolutionResult read = solving::ReadSolution(wcs_, corr_);
    EXPECT_EQ(read.error, c.error) << c.what;
    EXPECT_FALSE(read.solution) << c.what;
  }
}

TEST_F(Solution, WhoseTableHeaderCrashesCfitsioIsMalformed) {
  // Found by a fuzzer: a column name running over two cards makes cfitsio copy it past its
  // buffer as it moves into the table. The reader process dies of it; the matches are refused.
  // The file's first byte was the fuzzer's own.
  std::ifstream in(std::string(FOCALE_SOLUTION_CORPUS) + "/table-header-overflow.bin",
                   std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Stops here if the corpus file could not be opened: bytes would be empty, and substr(1) would
  // throw.
  ASSERT_GT(bytes.size(), 2880u);
  std::ofstream(corr_, std::ios::binary) << bytes.substr(1);
  // A valid WCS, so the error expected below can come only from the table.
  ASSERT_EQ(catalogue::WriteHeaderFile(wcs_, catalogue::TanHeader(pointing_)), 0);
  const solving::SolutionResult read = solving::ReadSolution(wcs_, corr_);
  EXPECT_EQ(read.error, solving::SolutionError::kMalformedMatches);
}

// The solution's scale is known as well as its matched stars sit on their catalogue positions,
// over how far apart they are.
TEST(ScaleRelativeError, IsTheResidualOverTheStarsSpread) {
  catalogue::Pointing p;
  const auto world = image::WorldCoordinates::FromHeader(catalogue::TanHeader(p));
  ASSERT_TRUE(world);
  // A fixed seed, so that every run draws the same stars and the tolerance below does not fail by
  // chance.
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> across(50, 2950), down(50, 1950);
  std::normal_distribution<double> off(0, 0.3 / 3600);  // 0.3" a coordinate
  solving::Solution solution{*image::WorldCoordinates::FromHeader(catalogue::TanHeader(p)), {}};
  double sumX = 0, sumY = 0;
  for (int i = 0; i < 200; ++i) {
    const double x = across(random), y = down(random);
    const auto sky = world->PixelToSky(x, y);
    // A degree of right ascension spans less sky away from the equator, by cos(dec). Dividing by
    // it makes the offset 0.3" on the sky in both directions.
    solution.matches.push_back(
        {x, y, sky->ra + off(random) / std::cos(sky->dec * M_PI / 180), sky->dec + off(random)});
    sumX += x;
    sumY += y;
  }
  double spread = 0;  // pixels squared, about the stars' centroid
  for (const auto& s : solution.matches) {
    spread += std::pow(s.x - sumX / 200, 2) + std::pow(s.y - sumY / 200, 2);
  }
  // The error of a fitted scale is one coordinate's error over the root of the summed squared
  // distances from the centroid. Here that root is about 14000 pixels, or 93000" at 6.6" a pixel,
  // so about 3 parts in a million.
  const double expected = 0.3 / (std::sqrt(spread) * p.scale);
  const std::optional<double> error = solving::ScaleRelativeError(solution);
  ASSERT_TRUE(error);
  EXPECT_NEAR(*error / expected, 1, 0.2);
  // Three matches are too few for an estimate, so there is no value rather than a doubtful one.
  solution.matches.resize(3);
  EXPECT_FALSE(solving::ScaleRelativeError(solution));
}

TEST(PlateScale, IsReadLocallyAtAPointAndAlongABaseline) {
  // A turn of each sign and none at all; past 90 degrees, an angle taken without regard to its
  // quadrant would come out wrong.
  for (const double rotation : {0.0, 12.0, -135.0}) {
    catalogue::Pointing p;
    p.rotation = rotation;
    const auto world = image::WorldCoordinates::FromHeader(catalogue::TanHeader(p));
    ASSERT_TRUE(world);
    const auto geometry = solving::DescribeField(*world, p.width, p.height);
    ASSERT_TRUE(geometry);
    EXPECT_NEAR(geometry->scale, 6.6, 6.6e-7);  // a tangent projection is true at its centre
    EXPECT_NEAR(geometry->rotation, rotation, 1e-4);
    EXPECT_FALSE(geometry->mirrored);
    EXPECT_NEAR(geometry->widthDeg, 6.6 * 3000 / 3600, 1e-6);
    // Off the centre the pixels of a tangent plane cover less sky: cos^2 of the angle out.
    const auto corner = solving::LocalScale(*world, 1, 1);
    const auto cornerSky = world->PixelToSky(1, 1);
    const double out = GreatCircleArcseconds(p.ra, p.dec, cornerSky->ra, cornerSky->dec) / 3600 *
                       std::numbers::pi / 180;
    // On a tangent plane the scale falls as cos^2 along the radius and as cos across it; the
    // geometric mean of the two is cos^1.5. At this corner, about 3.3 degrees out, that is 0.9975,
    // or 6.584" a pixel.
    EXPECT_NEAR(*corner / 6.6, std::pow(std::cos(out), 1.5), 2e-5);
    // Along a baseline: the stars' distance on the sky over their distance in pixels.
    const auto a = world->PixelToSky(400, 300), b = world->PixelToSky(2600, 1700);
    EXPECT_DOUBLE_EQ(
        *solving::ScaleAlong(*world, 400, 300, 2600, 1700),
        GreatCircleArcseconds(a->ra, a->dec, b->ra, b->dec) / std::hypot(2200.0, 1400.0));
  }
  // Both ends on one point leave no baseline to divide by, so there is no scale.
  EXPECT_FALSE(solving::ScaleAlong(*image::WorldCoordinates::FromHeader(catalogue::TanHeader({})),
                                   5, 5, 5, 5));
}

TEST(PlateScale, TellsAMirroredImage) {
  catalogue::Pointing p;
  // Without rotation the CD matrix is diagonal, so changing the sign of CD1_1 alone mirrors the
  // image. The card is replaced by another over its 80 characters, which keeps the later cards in
  // line.
  p.rotation = 0;
  std::string header = catalogue::TanHeader(p);
  // East to the right of north: the first axis turned round.
  header.replace(header.find("CD1_1"), 80, catalogue::Card("CD1_1", catalogue::Number(6.6 / 3600)));
  const auto world = image::WorldCoordinates::FromHeader(header);
  ASSERT_TRUE(world);
  EXPECT_TRUE(solving::DescribeField(*world, p.width, p.height)->mirrored);
}

TEST(PlateScale, DescribesAPictureWhoseRowsRunDownAsItsFitsTwin) {
  for (const double rotation : {12.0, -135.0}) {
    catalogue::Pointing p;
    p.rotation = rotation;
    const std::string fits = catalogue::TanHeader(p);
    // The same sky with its rows the other way up: row r of the picture is FITS row h + 1 - r.
    std::string raster = fits;
    // The space after the key keeps a longer keyword with the same beginning from matching.
    const auto card = [&](const char* key) { return raster.find(std::string(key) + " "); };
    const auto negated = [&](const char* key) {
      const std::size_t at = card(key);
      // A card's value starts after the eight characters of the keyword and "= ", hence the 10.
      // stod skips the blanks before the number and stops where it ends.
      const double value = std::stod(raster.substr(at + 10, 70));
      raster.replace(at, 80, catalogue::Card(key, catalogue::Number(-value)));
    };
    // Turning the rows over reverses the second pixel axis, so the matrix's second column changes
    // sign in both sky coordinates.
    negated("CD1_2");
    negated("CD2_2");
    // The reference row turns over too. It is the middle one, so it stays where it was: with 2000
    // rows, 2001 - 1000.5 = 1000.5.
    raster.replace(
        card("CRPIX2"), 80,
        catalogue::Card("CRPIX2", catalogue::Number(p.height + 1 - (p.height + 1) / 2.0)));
    const auto a = solving::DescribeField(*image::WorldCoordinates::FromHeader(fits), p.width,
                                          p.height, image::PixelConvention::kFits);
    const auto b = solving::DescribeField(*image::WorldCoordinates::FromHeader(raster), p.width,
                                          p.height, image::PixelConvention::kRaster);
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(b->rotation, a->rotation, 1e-6) << rotation;
    EXPECT_EQ(b->mirrored, a->mirrored) << rotation;
    // Checked apart from the comparison, which would also pass if both were called mirrored. The
    // raster's matrix has the opposite handedness, so the right answer depends on the pixel
    // convention passed in.
    EXPECT_FALSE(b->mirrored);
  }
}

}  // namespace
