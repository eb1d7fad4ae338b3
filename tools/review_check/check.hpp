#pragma once
// The outside judge of a review run's evidence: what the program itself never checks. Every PNG is
// decoded (chunk CRCs, the inflated image data, its size), the result file's verdict and schema id
// are read, every listed file digest is computed again, and text files are searched line by line.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brindlemar::tools::review_check {

struct Size {
  unsigned width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The image size of a sound PNG; otherwise the error text (which chunk, which check).
struct PngReport {
  std::optional<Size> size;
  std::string error;
};
PngReport decode_png(const std::filesystem::path& path);

struct Expectations {
  std::optional<std::size_t> pngs;            // exactly this many PNG files
  std::optional<Size> size;                   // every PNG this size ...
  std::map<std::string, Size> size_of;        // ... unless named here (file name, or without ".png"); must exist
  std::vector<std::string> files;             // must exist (result file, events log)
  std::optional<std::string> result;          // the result file to judge
  std::optional<std::string> verdict;         // its key that must be true
  std::optional<std::string> schema;          // its "schema" value
  std::vector<std::pair<std::string, std::string>> line_has;  // some line of the file holds the text
  std::map<std::string, std::size_t> lines;                   // the file has exactly this many lines
};

// Every finding, one text each; none means the evidence holds.
std::vector<std::string> check_dir(const std::filesystem::path& dir, const Expectations& expect);

// What a run's output must hold: some line with each `has` text, and exactly the given number of
// lines with each `counts` text (an event that must happen so many times and no more).
struct OutputExpectations {
  std::vector<std::string> has;
  std::vector<std::pair<std::string, std::size_t>> counts;
};
std::vector<std::string> check_output(const std::string& output, const OutputExpectations& expect);

}  // namespace brindlemar::tools::review_check
