// printf into a std::string, for the hosts' logs and messages.
#pragma once

#include <string>

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
