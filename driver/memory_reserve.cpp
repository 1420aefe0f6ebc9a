#include "driver/memory_reserve.h"

#include <cstdlib>
#include <new>

namespace {

// Not new (std::nothrow): it throws inside, and with no memory left for
// the exception that ends in terminate.
void* gReserve = nullptr;

void OnOutOfMemory() {
    std::free(gReserve);
    gReserve = nullptr;
    std::set_new_handler(nullptr);
    throw std::bad_alloc();
}

}  // namespace

bool HoldMemoryReserve(std::size_t bytes) {
    if (gReserve == nullptr) gReserve = std::malloc(bytes);  // left untouched, so it costs no memory
    if (gReserve == nullptr) return false;
    std::set_new_handler(OnOutOfMemory);
    return true;
}
