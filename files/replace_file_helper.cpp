// Replaces a file with SIZE bytes of one value, for tests that kill a
// replacement midway:
//   replace_file_helper NAME BYTE SIZE
// The exit status is the replacement's error number.
#include <cstdlib>
#include <vector>

#include "files/replace_file.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    std::vector<std::uint8_t> bytes(std::strtoul(argv[3], nullptr, 10), static_cast<std::uint8_t>(std::atoi(argv[2])));
    return ReplaceFile(argv[1], bytes).Error;
}
