#include "app/Version.h"

namespace tvp
{

const char* programVersion()
{
    return TVP_VERSION;   // defined for this file alone by app/CMakeLists.txt
}

} // namespace tvp
