// What a start does beside Qt's own, as main() does it (the benchmarks start the same way): made
// before the QApplication, told once it exists.
#pragma once

#include <thread>

namespace velmo::app {

class Startup {
 public:
  // Starts looking for the keyring, which the configuration's first read asks for, while Qt
  // starts.
  Startup();
  ~Startup();
  Startup(const Startup&) = delete;
  Startup& operator=(const Startup&) = delete;

  // The QApplication exists: the fonts are read on a worker while the window is built.
  void QtReady();

 private:
  std::thread keyring_;
};

}  // namespace velmo::app
