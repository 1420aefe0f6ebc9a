// Saves a record of one repeated byte, for tests that kill a save midway:
//   driver_file_helper NAME BYTE
// The exit status is the save's error number.
#include <cstdlib>
#include <cstring>

#include "driver/driver_file.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    DriverRecord record;
    std::memset(&record, std::atoi(argv[2]), sizeof record);
    return SaveDriver(record, argv[1]).Number;
}
