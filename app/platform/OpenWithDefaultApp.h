#pragma once

#include <string>

namespace tvp
{

// Hands a folder, file or web address to the desktop's default application: starts
// `program` (xdg-open) with the target as its one argument, through an argument list and
// never a shell, and does not wait for it. German error text, empty on success.
std::string openWithDefaultApp (const std::string& target, const std::string& program = "xdg-open");

} // namespace tvp
