/*
 * Passes the arguments after the program name, with the standard streams, to Run and returns its
 * exit code.
 */
#include <iostream>

#include "cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return velmo::cli::Run(args, std::cout, std::cerr);
}
