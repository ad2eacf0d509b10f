// Backup files chosen by the user: AppState::restoreBackup, then what the program does
// with a restored setting later: the model takes it, the cloud sync reads every item.
#include "RestoreChecks.h"

using namespace tvp;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& world = fuzz::World::get();
    world.reset();
    const auto file = fuzz::writeScratchFile ("backup.tvpbackup", data, size);
    const auto error = world.state->restoreBackup (file);
    fuzz::checkAfterRestore (world, error);
    return 0;
}
