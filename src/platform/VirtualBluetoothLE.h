#pragma once

#include <memory>

#include "platform/BluetoothLE.h"

// The virtual backend of the Bluetooth LE manager: its devices are the peers listening on the Unix
// stream sockets "<identifier>.sock" of the folder $NVREADER_VIRTUAL_BLE, spoken to in the messages
// of VirtualBleWire.h. A scan connects to every peer whose socket it sees and keeps that connection
// for discovery and GATT use; a connection the peer closes is link loss, after which the next scan
// or Connect connects again. One device object stands for one socket in the whole process.
std::unique_ptr<TBluetoothLE> CreateVirtualBluetoothLE();
