#include "setup/text/message_pump.h"

// Nothing else may live in this file: a program that defines its own PumpMessages
// must not need this object for another symbol, or the two definitions would clash.
void PumpMessages() {
    DispatchOnePendingMessage();
}
