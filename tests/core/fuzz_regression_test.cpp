// Every fuzz target over its seed corpus and over every input that once found a fault
// (tests/fixtures/fuzz-regressions/<target>/). Each target runs in a child process, so that an
// input that crashes again fails this test with its file name instead of ending the run.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "fuzz/fuzz_targets.h"
#include "support/bytes.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = fs::path(VELMO_FIXTURES_DIR).parent_path().parent_path();

std::vector<fs::path> FilesUnder(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().filename() != "README.md") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class FuzzRegressions : public ::testing::TestWithParam<velmo::fuzz::Target> {};

TEST_P(FuzzRegressions, SeedsAndKeptInputsRunCleanly) {
  const velmo::fuzz::Target& target = GetParam();
  std::vector<fs::path> inputs =
      FilesUnder(kSourceDir / "tests/fixtures/fuzz-regressions" / std::string(target.name));
  for (auto seed : target.seeds) {
    auto more = FilesUnder(kSourceDir / seed);
    ASSERT_FALSE(more.empty()) << "no seeds in " << seed;
    inputs.insert(inputs.end(), more.begin(), more.end());
  }

  // The child names the input it is on in shared memory before running it.
  constexpr size_t kNameSize = 4096;
  void* mem = ::mmap(nullptr, kNameSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  auto* current = static_cast<char*>(mem);
  current[0] = '\0';
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (const auto& path : inputs) {
      std::strncpy(current, path.c_str(), kNameSize - 1);
      const std::string bytes = velmo::test::ReadFile(path);
      target.run(bytes);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << target.name << " failed on " << current << " (status " << status << ")";
  ::munmap(mem, kNameSize);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressions, ::testing::ValuesIn(velmo::fuzz::Targets()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
