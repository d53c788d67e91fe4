// The application's entry point.
#pragma once

namespace app {

// Runs the whole application: finishes a staged restore, repairs the migration checksums, wires
// the shell and runs its event loop until the window closes. Returns the process's exit status.
int main();

}  // namespace app
