// Writes each line of the user-dirs parser's table into a file of its own in the folder given,
// as the seeds of the fuzz corpus.
#include <fstream>
#include <iostream>
#include <string>

#include "user-dirs_cases.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: user_dirs_seeds FOLDER\n";
        return 2;
    }
    for (const mawtest::UserDirsCase& row : mawtest::kUserDirsCases) {
        const std::string path = std::string(argv[1]) + "/" + std::string(row.name);
        std::ofstream seed(path, std::ios::binary);
        seed.write(row.line.data(), static_cast<std::streamsize>(row.line.size()));
        seed.close();
        if (!seed) {
            std::cerr << "cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
