/*
 * Cuts the command line tail at its bars, by field number from 1, into one record for the run.
 */
#include "app/command_fields.h"

#include "setup/text/str_helpers.h"

CommandFields ReadCommandFields(const CString& tail) {
    CommandFields fields;
    fields.sourceDir = StrField(tail, "|", 1);
    fields.adminDir = StrField(tail, "|", 2);
    fields.iniPath = StrField(tail, "|", 3);
    fields.options = StrField(tail, "|", 4);
    return fields;
}
