/*
 * Clears a record: marks undefined, strings empty, their tails zeroed too.
 */
#include "driver/driver_record.h"

#include <cstring>

void ClearDriver(DriverRecord& record) { std::memset(&record, 0, sizeof record); }
