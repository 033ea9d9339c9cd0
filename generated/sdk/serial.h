// The N64 OS library's serial-bus, Controller Pak and Rumble Pak routines, translated.
#pragma once

#include "kravel/kravel.h"

// Serial requests and Controller Pak writes.
KRAVEL_FUNC(__osContPackRequest);
KRAVEL_FUNC(__osContPackRead);
KRAVEL_FUNC(__osContUnpackStatus);
KRAVEL_FUNC(__osPakPackRequest);
KRAVEL_FUNC(__osPakUnpackStatus);
KRAVEL_FUNC(osPakPresent);
KRAVEL_FUNC(__osPakPackWrite);
KRAVEL_FUNC(__osPakWriteBlock);
KRAVEL_FUNC(__osContAddrCrc);
KRAVEL_FUNC(__osContDataCrc);
KRAVEL_FUNC(__osEepPackWrite);
KRAVEL_FUNC(__osEepStatus);

// Serial access, pak status, pak block reads and rumble.
KRAVEL_FUNC(__osSiCreateAccessQueue);
KRAVEL_FUNC(__osSiGetAccess);
KRAVEL_FUNC(__osSiRelAccess);
KRAVEL_FUNC(__osPakPackChannelRequest);
KRAVEL_FUNC(__osPakUnpackChannelStatus);
KRAVEL_FUNC(__osPakGetStatus);
KRAVEL_FUNC(__osPakPackRead);
KRAVEL_FUNC(__osPakReadBlock);
KRAVEL_FUNC(__osPakPackMotor);
KRAVEL_FUNC(osMotorStart);
KRAVEL_FUNC(osMotorStop);

// Controller Pak ID, banks and file-system internals.
KRAVEL_FUNC(__osGetId);
KRAVEL_FUNC(__osPakSelectBank);
KRAVEL_FUNC(__osPakIdChecksum);
KRAVEL_FUNC(__osPakCheckIdCopies);
KRAVEL_FUNC(__osPakRepairId);
