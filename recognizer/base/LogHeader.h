#pragma once

#include <cstdint>
#include <ostream>

namespace eesen {

// Writes an eesen-family header: prefix, "func():short/file:line) ".
void WriteLogHeader(std::ostream& out, const char* prefix, const char* func, const char* file, int32_t line);

} // namespace eesen
