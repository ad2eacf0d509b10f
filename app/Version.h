#pragma once

namespace tvp
{

// The program's version text ("1.0.1"): the project version of the top-level
// CMakeLists.txt, the one place it is written.
const char* programVersion();

} // namespace tvp
