/*
 * Builds the two kinds of folder tree the tests transfer: a fixed sample archive and a numbered
 * tree of any shape. Small texts go through a stream, while larger files are filled from a
 * pseudo-random generator or left sparse. Both builders do nothing when their result is already
 * there, and each makes the thing it looks for in its last step, so a build that broke off is not
 * taken for a finished one.
 */
#include "support/sample_data.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "support/body_stream.hpp"

namespace quenbar::testing {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

// A file of `size` bytes of a cheap, non-repeating-looking pattern, so transfers of it are checked
// against real content rather than zeros.
void write_pattern(const fs::path& path, std::uint64_t size,
                   std::uint64_t seed = 0x9E3779B97F4A7C15U) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) {
    throw std::system_error(errno, std::generic_category(), path.string());
  }
  // Whole MiB blocks, or one block just large enough for a small file.
  std::vector<std::uint64_t> block(static_cast<std::size_t>(
      (std::min<std::uint64_t>(kMiB, size) + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t)));
  // Two seeds that differ only in their lowest bit give the same content. The state runs on from
  // block to block, so one MiB does not repeat the one before it.
  std::uint64_t state = seed | 1;  // xorshift never leaves zero
  for (std::uint64_t written = 0; written < size;) {
    for (auto& word : block) {
      state ^= state << 13;  // xorshift64
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    // The last block is cut to what is left. For size 13 the block holds 2 words (16 bytes) and n
    // is 13; for size 0 the loop never runs and the file stays empty.
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(block.size() * sizeof(std::uint64_t), size - written));
    if (::write(fd.get(), block.data(), n) != static_cast<ssize_t>(n)) {
      throw std::system_error(errno, std::generic_category(), path.string());
    }
    written += n;
  }
}

// A sparse file: instant to create, reads as zeros at page-cache speed.
void write_sparse(const fs::path& path, std::uint64_t size) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd || ::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) {
    throw std::system_error(errno, std::generic_category(), path.string());
  }
}

}  // namespace

void create_sample_data(const fs::path& folder) {
  if (fs::is_directory(folder / "Upload")) {
    return;
  }
  const fs::path fotos = folder / "Fotos";
  const fs::path musik = folder / "Musik";
  const fs::path videos = folder / "Videos";
  write_text(fotos / "Über uns" / "Team 2024.jpg", "JPEG sample\n");
  write_text(fotos / "Über uns" / "Büro.png", "PNG sample\n");
  write_text(fotos / "Urlaub" / "Strand" / "Möwe.jpg", "JPEG sample\n");
  write_text(musik / "Live 2024" / "01 Intro.flac", "FLAC sample\n");
  write_text(musik / "Live 2024" / "02 Grüße aus Köln.flac", "FLAC sample\n");
  write_text(folder / "Liesmich.txt", "Beispielarchiv des lokalen Testservers.\n");
  // The two writers below open their file without creating parent folders, so this folder must
  // exist first.
  fs::create_directories(videos);
  write_pattern(videos / "Konzert 64 MiB.mp4", 64 * kMiB);
  write_sparse(videos / "Aufnahme 256 MiB.mkv", 256 * kMiB);
  write_sparse(videos / "Archiv 1 GiB.mkv", 1024 * kMiB);
  fs::create_directories(folder / "Leerer Ordner");
  // Link targets are relative and resolve from the folder that holds the link, so they still work
  // when the whole archive is moved.
  fs::create_symlink("Live 2024/01 Intro.flac", musik / "Intro (Verknüpfung).flac");
  fs::create_symlink("Fotos/Über uns", folder / "Über uns (Verknüpfung)");
  fs::create_directories(folder / "Upload");  // last: marks the sample data as complete
}

void create_tree(const fs::path& folder, TreeShape shape) {
  // The shape is not compared: a tree built with one folder stays that way when two are asked for
  // later.
  if (fs::is_directory(folder)) {
    return;
  }
  // Appending to the last path component gives a sibling, "tree.building" for "tree". Leftovers of
  // a broken-off build are removed, or their files would end up in the new tree.
  fs::path building = folder;
  building += ".building";
  fs::remove_all(building);
  for (int d = 0; d < shape.folders; ++d) {
    const fs::path dir = building / ("d" + std::to_string(d));
    fs::create_directories(dir);
    for (int f = 0; f < shape.files; ++f) {
      // Numbers the files across all folders: with 4 files per folder, d2/f3 has index 2 * 4 + 3 =
      // 11. The seed is built from index + 1, as index 0 would otherwise give a seed of zero.
      const auto index = static_cast<std::uint64_t>(d) * static_cast<std::uint64_t>(shape.files) +
                         static_cast<std::uint64_t>(f);
      write_pattern(dir / ("f" + std::to_string(f) + ".bin"), shape.file_size,
                    0x9E3779B97F4A7C15U * (index + 1));
    }
  }
  fs::create_directories(building);  // a tree of no folders is still a tree
  fs::rename(building, folder);
}

}  // namespace quenbar::testing
