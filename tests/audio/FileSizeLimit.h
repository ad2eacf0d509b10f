#pragma once

#include <csignal>
#include <sys/resource.h>

namespace tvp::test
{

// Stands in for a full disk: while it lives, no file of this process grows beyond `bytes`,
// and a write past that fails with EFBIG instead of raising SIGXFSZ.
struct FileSizeLimit
{
    explicit FileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &saved);
        savedHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &small);
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, savedHandler);
    }

    FileSizeLimit (const FileSizeLimit&) = delete;
    FileSizeLimit& operator= (const FileSizeLimit&) = delete;

    rlimit saved {};
    void (*savedHandler) (int) = nullptr;
};

} // namespace tvp::test
