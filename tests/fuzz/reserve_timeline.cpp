// A line of a kept reserve timeline (a recording replayed by the tests): parse takes
// only what format writes, and what it takes formats back to itself.
#include "FuzzSupport.h"

#include "engine/dsp/ReserveTimeline.h"

#include <cmath>

using namespace tvp;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto line = fuzz::bytesOf (data, size);
    const auto entry = ReserveTimeline::parse (line);
    if (! entry)
        return 0;
    for (const double v : { entry->at, entry->a, entry->b, entry->c, entry->d, entry->e })
        TVP_FUZZ_CHECK (std::isfinite (v), fuzz::shown (line));
    // written and read again, it stays what it was written as
    const auto written = ReserveTimeline::format (*entry);
    const auto again = ReserveTimeline::parse (written);
    TVP_FUZZ_CHECK (again.has_value(), fuzz::shown (line) + " -> " + fuzz::shown (written));
    TVP_FUZZ_CHECK (ReserveTimeline::format (*again) == written, fuzz::shown (written));
    return 0;
}
