#pragma once

#include <memory>

#include "platform/BluetoothLE.h"

// The Bluetooth LE manager on Qt Bluetooth (BlueZ over D-Bus on Linux): scans with the low-energy
// method, connects as central with a QLowEnergyController, discovers the services, enables
// notifications by writing the client characteristic configuration descriptor and writes with
// response. Every Qt object of it lives in one thread of its own, where its events come from.
// Without a QCoreApplication (the command-line program) one is made on the calling thread, which
// must be the program's main thread.
std::unique_ptr<TBluetoothLE> CreateQtBluetoothLE();

// Installs it as the program's platform backend (SetBluetoothLEBackend).
void UseQtBluetoothLE();
