// fuzz_seeds <folder>: writes the seed corpus of every fuzz program into
// <folder>/<name>/, one valid message a file.

#include "tests/fuzz/FuzzTargets.h"

#include <filesystem>
#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_seeds <folder>\n";
        return 64;
    }
    for (const auto& target : orbellefuzz::fuzzTargets()) {
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / target.name;
        std::filesystem::create_directories(folder);
        int number = 0;
        for (const std::string& seed : target.seeds()) {
            std::ofstream(folder / ("seed-" + std::to_string(number++)), std::ios::binary) << seed;
        }
    }
    return 0;
}
