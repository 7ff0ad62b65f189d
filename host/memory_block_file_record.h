// What block_file.cpp needs to tell a memory block file from a POSIX one
// when it answers blockFileSize() and blockFileName().
#pragma once

#include "duvoz_oza.h"

#include <cstdint>
#include <string>

namespace duvoz::host {

bool isMemoryBlockFile(const VwBlockFile *file);
uint64_t memoryBlockFileSize(const VwBlockFile *file);
const std::string &memoryBlockFileName(const VwBlockFile *file);

}  // namespace duvoz::host
