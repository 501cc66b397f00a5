#pragma once

namespace shell {

// Registers the program's images (resources/quillmoor.qrc) once. The shell's
// controllers call it when made; main() and tests that only need images may
// call it themselves. Safe to call again.
void initResources();

} // namespace shell
