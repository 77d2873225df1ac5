#pragma once

namespace kelvora::test {

// Makes Qt's default connection one that refuses every statement and fails
// the running test. The programs work only on the data module's connection,
// so a window that reads through the default one (a box filled from it, say)
// shows nothing in the program; under test it fails loudly instead of
// finding no connection and going on with an empty list.
void InstallRefusingDefaultConnection();

} // namespace kelvora::test
