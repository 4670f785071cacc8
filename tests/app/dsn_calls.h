// Expected record lines of the recording ODBC installer's SQLConfigDataSource (see
// odbc_recorder/odbccp32.cpp), for the tests of data sources.
#pragma once

#include "tests/app/tamrock_run.h"

#include <string>

namespace apptest {

// The call tamrock makes: no parent window; attributes are the list's bytes, each
// string with its zero and the empty string that ends the list ("DSN=A\0X=1\0\0").
inline std::string ConfigDataSourceCall(int request, const std::string& driver,
                                        const std::string& attributes, const std::string& wait) {
    return "SQLConfigDataSource parent=null request=" + std::to_string(request) +
           " driver=" + Escape(driver) + " attributes=" + Escape(attributes) + " wait=" + wait;
}

} // namespace apptest
