#pragma once
// Content digests as the resource list and the scripts write them.
#include <cstddef>
#include <string>

// The MD5 of the bytes as 32 lower-case hex digits.
std::string Md5Hex(const void* data, std::size_t size);
