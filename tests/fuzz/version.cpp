// Version texts (from a manifest, the server, the settings): parseVersion and the order
// of two versions. The input holds both, split at its first line feed.
#include "FuzzSupport.h"

#include "online/Version.h"

using namespace tvp;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto input = fuzz::bytesOf (data, size);
    const auto split = std::min (input.find ('\n'), input.size());
    const auto a = input.substr (0, split);
    const auto b = split < input.size() ? input.substr (split + 1) : std::string ("1.0.0");

    // Parsed fields are five non-negative numbers with a kind of 0..3.
    const auto fields = account::parseVersion (a);
    TVP_FUZZ_CHECK (fields.size() == 5 || fields == std::vector<std::int64_t> { -1 }, fuzz::shown (a));
    if (fields.size() == 5)
    {
        for (const auto field : fields)
            TVP_FUZZ_CHECK (field >= 0, fuzz::shown (a));
        TVP_FUZZ_CHECK (fields[3] <= 3 && (fields[3] < 3 || fields[4] == 0), fuzz::shown (a));
    }
    // The one spelling a publisher writes is what its fields spell back.
    const bool canonical = fields.size() == 5 && fuzz::versionSpelling (fields) == a;
    TVP_FUZZ_CHECK (account::isCanonicalVersion (a) == canonical, fuzz::shown (a));

    // An order: reflexive for valid texts, antisymmetric, equal only for equal fields.
    const auto ab = account::compareVersions (a, b);
    TVP_FUZZ_CHECK (ab == -account::compareVersions (b, a), fuzz::shown (a) + " / " + fuzz::shown (b));
    TVP_FUZZ_CHECK (account::compareVersions (a, a) == 0, fuzz::shown (a));
    TVP_FUZZ_CHECK ((ab == 0) == (account::parseVersion (a) == account::parseVersion (b)), fuzz::shown (a) + " / " + fuzz::shown (b));
    return 0;
}
