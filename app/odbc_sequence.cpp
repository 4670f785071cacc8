#include "app/odbc_sequence.h"

void RunOdbcConfiguration(const CommandFields&) {}
